# Cross-builds the Windows (x86-64) module on Linux with clang in MinGW mode against
# mingw-w64. scripts/steps/windows-deps.sh prepares what it points at and passes:
#   TALLYHOARD_MINGW_SYSROOT    mingw-w64 headers and libraries, with the libstdc++ of
#                               Debian's mingw-w64 g++ (clang has no C++ library of its own here)
#   TALLYHOARD_MINGW_PREFIX     libraries built for the target (libpng, libjpeg, GoogleTest)
# An MSVC or clang-cl build on Windows needs none of this.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(tallyhoard_llvm_suffix "-19" CACHE STRING "Suffix of the LLVM tools (clang-19, lld-19 ...)")
set(CMAKE_C_COMPILER "clang${tallyhoard_llvm_suffix}")
set(CMAKE_CXX_COMPILER "clang++${tallyhoard_llvm_suffix}")
set(CMAKE_RC_COMPILER "llvm-windres${tallyhoard_llvm_suffix}")
set(CMAKE_AR "llvm-ar${tallyhoard_llvm_suffix}" CACHE FILEPATH "")
set(CMAKE_RANLIB "llvm-ranlib${tallyhoard_llvm_suffix}" CACHE FILEPATH "")
set(CMAKE_C_COMPILER_TARGET x86_64-w64-windows-gnu)
set(CMAKE_CXX_COMPILER_TARGET x86_64-w64-windows-gnu)

set(CMAKE_SYSROOT "${TALLYHOARD_MINGW_SYSROOT}")
list(APPEND CMAKE_FIND_ROOT_PATH "${TALLYHOARD_MINGW_SYSROOT}/x86_64-w64-mingw32" "${TALLYHOARD_MINGW_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Target programs that a build runs (JUCE's VST3 manifest helper) run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

# mingw-w64 lacks a few declarations of the Windows SDK that JUCE uses: they come from
# our own headers (cmake/mingw-w64-compat). libstdc++'s call_once needs emulated TLS
# with clang.
# The target and sysroot are in the flags too, for build steps that run the compiler
# themselves with only the flags (libpng's configuration does).
set(tallyhoard_mingw_compat "${CMAKE_CURRENT_LIST_DIR}/mingw-w64-compat")
set(tallyhoard_mingw_flags "--target=x86_64-w64-windows-gnu --sysroot=${TALLYHOARD_MINGW_SYSROOT} -isystem ${tallyhoard_mingw_compat} -include ${tallyhoard_mingw_compat}/tallyhoard-mingw-compat.h -femulated-tls")
set(CMAKE_C_FLAGS_INIT "${tallyhoard_mingw_flags}")
set(CMAKE_CXX_FLAGS_INIT "${tallyhoard_mingw_flags}")
# No link time in the PE headers: a release file must not depend on when it was built.
set(tallyhoard_mingw_link_flags "-fuse-ld=lld -static -femulated-tls -Wl,--no-insert-timestamp")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${tallyhoard_mingw_link_flags}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${tallyhoard_mingw_link_flags}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${tallyhoard_mingw_link_flags}")

# JUCE names the Windows libraries it needs with #pragma comment (lib), which MinGW's
# linker ignores: they are listed here instead.
set(tallyhoard_windows_libraries
    -ld2d1 -ld3d11 -ldcomp -ldxgi -ldxguid -ldwrite -ldbghelp -lshell32 -ladvapi32 -lcomctl32
    -lcomdlg32 -ldwmapi -lgdi32 -limm32 -lkernel32 -lshlwapi -luser32 -lversion -lwininet
    -lwinmm -lwinspool -lws2_32 -lole32 -loleaut32 -luuid -lsapi -lwinpthread)
string(REPLACE ";" " " tallyhoard_windows_libraries "${tallyhoard_windows_libraries}")
# Set in the cache before CMake's Windows platform files set their defaults, which do not
# overwrite it.
set(CMAKE_C_STANDARD_LIBRARIES "${tallyhoard_windows_libraries}" CACHE STRING "Windows libraries every program links")
set(CMAKE_CXX_STANDARD_LIBRARIES "${tallyhoard_windows_libraries}" CACHE STRING "Windows libraries every program links")
