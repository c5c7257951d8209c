#!/usr/bin/env bash
# Builds the plug-in, its tools and tests, and runs the tests through ctest: all of them, or
# those a ctest selection picks. The Windows cross-build is a test of its own that every
# Windows test needs, so `scripts/test.sh -LE windows` fetches and cross-builds nothing for
# Windows. Three tests run at a time: the builds and the installer's test beside the other
# tests, which take turns (tests/CMakeLists.txt says which).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

# The tree stays this run's while its tests use what was built, and so does the commit's time
# it was built with: the release files' test builds in it again, and a commit meanwhile must
# not make it build anew under the tests.
lock_build_tree
SOURCE_DATE_EPOCH="$(release_epoch)"
export SOURCE_DATE_EPOCH
"$root/scripts/build.sh"
cd "$build_dir"
ctest --output-on-failure --parallel 3 "$@" 6>&- 7>&-
