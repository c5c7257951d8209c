#!/usr/bin/env bash
# Fetches what is missing, then configures (once) and builds a Release tree.
#
#   scripts/build.sh [target...]        (no target: everything, tests included)
#
# TALLYHOARD_BUILD_DIR picks another tree (default build/); CC, CXX, CFLAGS, CXXFLAGS and
# LDFLAGS, and TALLYHOARD_CMAKE_ARGS (space-separated), apply when a tree is first configured.
#
# Output: the last line on stdout is the path of the build tree, for the scripts that
# build and then use it. Everything else goes to stderr.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/tallyhoard"
build="${TALLYHOARD_BUILD_DIR:-$root/build}"

paths="$("$root/scripts/deps.sh" | tail -n 2)"
juce_dir="${paths%$'\n'*}" vst3sdk_dir="${paths#*$'\n'}"

# Only the tests use Steinberg's validator; building everything includes them.
if [ $# -eq 0 ]; then
    "$root/scripts/validator.sh" >/dev/null
fi

# JUCE takes minutes to compile from nothing; ccache keeps the objects between clones.
export CCACHE_DIR="$cache/ccache"
export CMAKE_C_COMPILER_LAUNCHER=ccache
export CMAKE_CXX_COMPILER_LAUNCHER=ccache

# A tree is configured once, and again when the dependencies it was configured with moved.
if [ ! -f "$build/build.ninja" ] \
   || ! grep -qxF "TALLYHOARD_VST3_SDK_DIR:PATH=$vst3sdk_dir" "$build/CMakeCache.txt"; then
    echo "tallyhoard: configuring $build (builds JUCE's juceaide once)" >&2
    read -ra extra <<< "${TALLYHOARD_CMAKE_ARGS:-}"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
          -DTALLYHOARD_JUCE_DIR="$juce_dir" -DTALLYHOARD_VST3_SDK_DIR="$vst3sdk_dir" "${extra[@]}" >&2
fi

# With CCACHE_BASEDIR, ccache hands the compiler paths under the clone (and any that merely
# begin with its path) as relative ones, so that another clone hits the cache too. Only the
# build gets it: CMake's compiler checks at configure time read the include directories
# from the compiler's output, resolve relative ones against the wrong directory, and would
# then pass the C library's headers as ordinary ones, ahead of the C++ library's.
targets=()
[ $# -gt 0 ] && targets=(--target "$@")
CCACHE_BASEDIR="$root" cmake --build "$build" "${targets[@]}" >&2

echo "$build"
