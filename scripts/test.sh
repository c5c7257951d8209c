#!/usr/bin/env bash
# Builds everything and runs the whole test suite through ctest.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$("$root/scripts/build.sh" | tail -n 1)"

cd "$build"
ctest --output-on-failure "$@"
