#!/usr/bin/env bash
# Applies the project's JUCE patch series (patches/juce/series, in order) to a JUCE tree.
# Each patch fixes a framework fault that a host or a user can reach; its header says which.
#
#   scripts/apply-juce-patches.sh JUCE_TREE
#
# Stops at the first patch that does not apply exactly, naming it; the tree may then be
# partly patched and should be unpacked afresh.
set -euo pipefail

patches="$(cd "$(dirname "${BASH_SOURCE[0]}")/../patches/juce" && pwd)"
tree="${1:?usage: apply-juce-patches.sh JUCE_TREE}"
[ -d "$tree/modules/juce_core" ] || { echo "tallyhoard: $tree is not a JUCE tree" >&2; exit 1; }

while read -r name; do
    [ -n "$name" ] || continue
    if ! patch -d "$tree" -p1 --forward --batch --fuzz=0 --no-backup-if-mismatch --reject-file=- --quiet \
               < "$patches/$name" >&2; then
        echo "tallyhoard: error: JUCE patch $name does not apply to $tree" >&2
        exit 1
    fi
    echo "tallyhoard: applied JUCE patch $name" >&2
done < "$patches/series"
