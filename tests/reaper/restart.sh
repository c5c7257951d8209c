#!/usr/bin/env bash
# Saves values in one run of the REAPER-shaped host and restores them in a second, with
# only the state file (REAPER's settings and the saved project) carried between the two.
#
#   restart.sh HOST BUNDLE KIT
set -euo pipefail
host="$1" bundle="$2" kit="$3"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
state="$(mktemp)"
trap 'rm -f "$state"' EXIT

"$host" --preload --kit "$kit" --state "$state" "$bundle" "$here/save.lua"
grep -q '^tallyhoard1 ' "$state" || { echo "the first run saved nothing" >&2; exit 1; }
"$host" --preload --kit "$kit" --state "$state" "$bundle" "$here/restore.lua"
