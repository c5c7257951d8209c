#!/usr/bin/env bash
# Applies the project's JUCE patch series (patches/juce/series, in order) to a JUCE tree:
# all of it, only the patches an upstream tree needs (--upstream), or only the patches named.
# Each patch's header says what it fixes and why (patches/juce/README.md).
#
#   scripts/apply-juce-patches.sh [--upstream] JUCE_TREE [PATCH...]
#
# Stops at the first patch that does not apply exactly, naming it; the tree may then be
# partly patched and should be unpacked afresh.
set -euo pipefail

patches="$(cd "$(dirname "${BASH_SOURCE[0]}")/../patches/juce" && pwd)"
scope=""
if [ "${1:-}" = --upstream ]; then scope=upstream; shift; fi
tree="${1:?usage: apply-juce-patches.sh [--upstream] JUCE_TREE [PATCH...]}"
shift
[ -d "$tree/modules/juce_core" ] || { echo "tallyhoard: $tree is not a JUCE tree" >&2; exit 1; }

if [ $# -gt 0 ]; then
    selected=("$@")
else
    mapfile -t selected < <(awk -v scope="$scope" '!/^#/ && NF && (scope == "" || $2 == scope) { print $1 }' "$patches/series")
fi

for name in "${selected[@]}"; do
    [ -f "$patches/$name" ] || { echo "tallyhoard: error: there is no JUCE patch $name" >&2; exit 1; }
    if ! patch -d "$tree" -p1 --forward --batch --fuzz=0 --no-backup-if-mismatch --reject-file=- --quiet \
               < "$patches/$name" >&2; then
        echo "tallyhoard: error: JUCE patch $name does not apply to $tree" >&2
        exit 1
    fi
    echo "tallyhoard: applied JUCE patch $name" >&2
done
