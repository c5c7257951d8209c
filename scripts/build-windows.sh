#!/usr/bin/env bash
# Cross-builds the Windows module (and, with no target named, the Windows builds of the tools,
# the host tests and Steinberg's validator) with clang and mingw-w64: scripts/build.sh with
# cmake/clang-mingw-x86_64.cmake, in a tree of its own. Fetches what is missing.
#
#   scripts/build-windows.sh [target...]
#
# TALLYHOARD_WINDOWS_BUILD_DIR picks another tree (default build-windows/: common.sh's
# windows_build_dir); the Linux tree's tests look for it there too.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

"$steps/windows-deps.sh"
if [ $# -eq 0 ]; then
    "$steps/validator.sh" windows
fi

# The build runs JUCE's VST3 manifest helper, a Windows program, under Wine.
source "$lib/wine-env.sh"
use_build_wine_prefix

export TALLYHOARD_BUILD_DIR="$windows_build_dir"
export TALLYHOARD_CMAKE_ARGS="-DCMAKE_TOOLCHAIN_FILE=$root/cmake/clang-mingw-x86_64.cmake -DTALLYHOARD_MINGW_SYSROOT=$mingw_sysroot -DTALLYHOARD_MINGW_PREFIX=$mingw_prefix"
exec "$root/scripts/build.sh" "$@"
