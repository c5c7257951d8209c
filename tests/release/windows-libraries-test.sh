#!/usr/bin/env bash
# The Windows libraries that the cache keeps for years (scripts/steps/windows-libraries.sh) are
# linked into the release files, so they must come out the same whenever a machine builds
# them: built twice, as if on two other days (a SOURCE_DATE_EPOCH of 2017, then none at all
# in another time zone), they must match byte for byte.
#
#   windows-libraries-test.sh WORK_FOLDER
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/common.sh"
work="$(realpath -m "${1:?usage: windows-libraries-test.sh WORK_FOLDER}")"
mkdir -p "$work"
rm -rf "$work/first" "$work/libraries" "$work/build.log"

# Both builds go to the same folder, as the cache's is always the same: pkg-config files
# name where they were installed.
build() { env "$@" "$steps/windows-libraries.sh" "$work/libraries" 2>"$work/build.log" \
              || { tail -n 30 "$work/build.log"; exit 1; }; }
build SOURCE_DATE_EPOCH=1500000000 TZ=UTC
mv "$work/libraries" "$work/first"
build -u SOURCE_DATE_EPOCH TZ=Pacific/Kiritimati

if diff -r "$work/first" "$work/libraries"; then
    echo "both builds made the same libraries"
else
    echo "FAIL: the libraries differ with the day they were built"
    exit 1
fi
