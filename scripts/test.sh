#!/usr/bin/env bash
# Builds the plug-in, its tools and tests, and runs the tests through ctest: all of them, or
# those a ctest selection picks. The Windows cross-build is a test of its own that every
# Windows test needs, so `scripts/test.sh -LE windows` fetches and cross-builds nothing for
# Windows. Three tests run at a time: the builds and the installer's test beside the other
# tests, which take turns (tests/CMakeLists.txt says which).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

# The tree stays this run's while its tests use what was built.
lock_build_tree
"$root/scripts/build.sh"
cd "$build_dir"
ctest --output-on-failure --parallel 3 "$@" 6>&- 7>&-
