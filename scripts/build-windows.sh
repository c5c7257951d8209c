#!/usr/bin/env bash
# Cross-builds the Windows module, and the Windows builds of the tools and host tests,
# with clang and mingw-w64 (see cmake/clang-mingw-x86_64.cmake). Fetches what is missing.
#
#   scripts/build-windows.sh [target...]        (no target: everything)
#
# TALLYHOARD_WINDOWS_BUILD_DIR picks another tree (default build-windows/).
# Output: the last line on stdout is the path of the build tree.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/tallyhoard"
build="${TALLYHOARD_WINDOWS_BUILD_DIR:-$root/build-windows}"

juce_dir="$("$root/scripts/deps.sh" | tail -n 1)"
read -r sysroot prefix <<< "$("$root/scripts/windows-deps.sh" | tail -n 1)"

# Only the tests use Steinberg's validator; building everything includes them.
if [ $# -eq 0 ]; then
    "$root/scripts/validator.sh" windows >/dev/null
fi

export CCACHE_DIR="$cache/ccache"
export CCACHE_BASEDIR="$root"
# The build runs JUCE's VST3 manifest helper, a Windows program, under Wine.
export WINEPREFIX="$cache/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

if [ ! -f "$build/build.ninja" ]; then
    echo "tallyhoard: configuring $build (builds JUCE's juceaide for this machine once)" >&2
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
          -DCMAKE_TOOLCHAIN_FILE="$root/cmake/clang-mingw-x86_64.cmake" \
          -DTALLYHOARD_MINGW_SYSROOT="$sysroot" -DTALLYHOARD_MINGW_PREFIX="$prefix" \
          -DTALLYHOARD_JUCE_DIR="$juce_dir" \
          -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >&2
fi

targets=()
[ $# -gt 0 ] && targets=(--target "$@")
cmake --build "$build" "${targets[@]}" >&2

echo "$build"
