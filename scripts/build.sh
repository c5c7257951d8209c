#!/usr/bin/env bash
# Builds the plug-in (and, with no target named, everything: tools, tests, benchmarks) in a
# Release tree, after fetching what is missing.
#
#   scripts/build.sh [target...]
#
# TALLYHOARD_BUILD_DIR picks another tree (default build/); CC, CXX, CFLAGS, CXXFLAGS and
# LDFLAGS, and TALLYHOARD_CMAKE_ARGS (space-separated), apply when a tree is first configured.
# Naming only targets that need no tests (the plug-in, the tools) installs and configures
# nothing for the tests.
#
# The tree is common.sh's build_dir, which the scripts that build and then use it take too.
# Everything it prints goes to stderr.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

build="$build_dir"
lock_build_tree

# The tests (and what they need) are configured unless only the plug-in and its tools are
# asked for, in a tree that does not have them already.
tests=ON
if [ $# -gt 0 ] && ! grep -qx 'TALLYHOARD_BUILD_TESTS:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
    tests=OFF
    for target in "$@"; do
        case "$target" in Tallyhoard|Tallyhoard_VST3|tallyhoard-inspect|tallyhoard-names) ;; *) tests=ON ;; esac
    done
fi

if [ "$tests" = ON ]; then
    "$steps/deps.sh" --tests
    "$steps/validator.sh"     # the Windows one is built with the Windows tree (build-windows.sh)
else
    "$steps/deps.sh"
fi

export CMAKE_C_COMPILER_LAUNCHER=ccache
export CMAKE_CXX_COMPILER_LAUNCHER=ccache

# Every tree is a release tree, so that the release files are made of what was tested: built
# with the commit's time (which the compilers take for __DATE__ and __TIME__; CMakeLists.txt
# compiles the file that uses them again when this changes), and made anew when the compilers
# or the flags it was configured with change, which the build itself does not notice.
SOURCE_DATE_EPOCH="$(release_epoch)"
export SOURCE_DATE_EPOCH
made_with="$(printf '%s\n' "${CC:-}" "${CXX:-}" "${CFLAGS:-}" "${CXXFLAGS:-}" "${LDFLAGS:-}" "${TALLYHOARD_CMAKE_ARGS:-}"
             for compiler in "${CC:-cc}" "${CXX:-c++}" clang-19; do "$compiler" --version 2>/dev/null | head -n 1; done)"
if [ -f "$build/CMakeCache.txt" ] && [ "$(cat "$build/.tallyhoard-made-with" 2>/dev/null)" != "$made_with" ]; then
    say "building everything in $build anew: its compilers or flags changed"
    make_tree_anew "$build"
fi
mkdir -p "$build"
echo "$made_with" > "$build/.tallyhoard-made-with"
[ "$(cat "$build/source-date-epoch" 2>/dev/null)" = "$SOURCE_DATE_EPOCH" ] || echo "$SOURCE_DATE_EPOCH" > "$build/source-date-epoch"

# A tree is configured once, and again when what it was configured with changed.
settings=(-DTALLYHOARD_JUCE_DIR="$juce_dir" -DTALLYHOARD_VST3_SDK_DIR="$vst3sdk_dir" -DTALLYHOARD_BUILD_TESTS="$tests")
if [ "$tests" = ON ]; then
    settings+=(-DTALLYHOARD_VST3_VALIDATOR="$validator" -DTALLYHOARD_WINDOWS_VST3_VALIDATOR="$windows_validator"
               -DTALLYHOARD_WINDOWS_BUILD_DIR="$windows_build_dir")
fi
configured=true
for setting in "${settings[@]}"; do
    name="${setting#-D}" name="${name%%=*}"
    grep -qx "$name:[A-Z]*=${setting#*=}" "$build/CMakeCache.txt" 2>/dev/null || configured=false
done
if [ ! -f "$build/build.ninja" ] || [ "$configured" = false ]; then
    say "configuring $build (builds JUCE's juceaide once)"
    read -ra extra <<< "${TALLYHOARD_CMAKE_ARGS:-}"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${settings[@]}" "${extra[@]}" >&2 6>&- 7>&-
fi

# With CCACHE_BASEDIR, ccache hands the compiler paths under the clone (and any that merely
# begin with its path) as relative ones, so that another clone hits the cache too. Only the
# build gets it: CMake's compiler checks at configure time read the include directories
# from the compiler's output, resolve relative ones against the wrong directory, and would
# then pass the C library's headers as ordinary ones, ahead of the C++ library's.
targets=()
[ $# -gt 0 ] && targets=(--target "$@")
CCACHE_BASEDIR="$root" cmake --build "$build" "${targets[@]}" >&2 6>&- 7>&-
