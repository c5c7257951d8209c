#!/usr/bin/env bash
# Builds everything, the Windows cross-build included, and runs the whole test suite
# through ctest (`scripts/test.sh -LE windows` leaves out the Windows checks).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$("$root/scripts/build.sh" | tail -n 1)"
"$root/scripts/build-windows.sh" >/dev/null    # checked under Wine by the tests labelled "windows"

cd "$build"
ctest --output-on-failure "$@"
