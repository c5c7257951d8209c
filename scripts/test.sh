#!/usr/bin/env bash
# Builds what the chosen tests need and runs them through ctest: all of them, or those a
# ctest selection picks (`scripts/test.sh -LE windows` leaves out the Windows checks, and then
# fetches and cross-builds nothing for Windows).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

build="$("$root/scripts/build.sh" | tail -n 1)"

# The Windows module is cross-built only when a selected test (label "windows") runs it.
if ctest --test-dir "$build" --show-only=json-v1 "$@" | tr -d ' \n' | grep -q '"name":"LABELS","value":\[[^]]*"windows"'; then
    "$root/scripts/build-windows.sh" >/dev/null
fi

cd "$build"
ctest --output-on-failure "$@"
