# Given as CMAKE_PROJECT_INCLUDE to the VST3 SDK's own build when scripts/steps/validator.sh
# cross-builds Steinberg's validator for Windows; it runs right after the SDK's project().

# The SDK detects its platform before project() has read the toolchain file, and so takes
# the build machine for the target: detect it again now that the target is known.
unset(SMTG_LINUX CACHE)
unset(SMTG_MAC CACHE)
unset(SMTG_WIN CACHE)
smtg_detect_platform()

# The validator starts at wmain, which a MinGW link looks for only with -municode. Added
# after project(), so that CMake's own compiler checks (which start at main) still link.
string(APPEND CMAKE_EXE_LINKER_FLAGS " -municode")
