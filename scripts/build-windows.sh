#!/usr/bin/env bash
# Cross-builds the Windows module, and the Windows builds of the tools and host tests,
# with clang and mingw-w64 (see cmake/clang-mingw-x86_64.cmake): scripts/build.sh with the
# toolchain, in a tree of its own. Fetches what is missing.
#
#   scripts/build-windows.sh [target...]        (no target: everything)
#
# TALLYHOARD_WINDOWS_BUILD_DIR picks another tree (default build-windows/).
# Output: the last line on stdout is the path of the build tree.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

read -r sysroot prefix <<< "$("$root/scripts/windows-deps.sh" | tail -n 1)"

# Only the tests use Steinberg's validator; building everything includes them.
if [ $# -eq 0 ]; then
    "$root/scripts/validator.sh" windows >/dev/null
fi

# The build runs JUCE's VST3 manifest helper, a Windows program, under Wine.
source "$root/scripts/wine-env.sh"

export TALLYHOARD_BUILD_DIR="${TALLYHOARD_WINDOWS_BUILD_DIR:-$root/build-windows}"
export TALLYHOARD_CMAKE_ARGS="-DCMAKE_TOOLCHAIN_FILE=$root/cmake/clang-mingw-x86_64.cmake -DTALLYHOARD_MINGW_SYSROOT=$sysroot -DTALLYHOARD_MINGW_PREFIX=$prefix"
exec "$root/scripts/build.sh" "$@"
