#!/usr/bin/env bash
# Builds the release files twice and compares them byte for byte: once from this tree, and
# once from a copy of it in another folder, later, in another time zone and with the
# compiler cache off. On a difference it names the files, and inside an archive the files
# that differ; with diffoscope installed, it also shows where.
#
#   reproducible-test.sh WORK_FOLDER
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/common.sh"
work="$(realpath -m "${1:?usage: reproducible-test.sh WORK_FOLDER}")"

SOURCE_DATE_EPOCH="$(release_epoch)"
export SOURCE_DATE_EPOCH
rm -rf "$work"
mkdir -p "$work/copy"

# The tree as it stands (its tracked files, changed or not, and new ones git does not ignore).
(cd "$root" && git ls-files -z --cached --others --exclude-standard \
    | while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done \
    | xargs -0 cp -P --parents -t "$work/copy")

say "release files, first build (from $root)"
TALLYHOARD_RELEASE_DIR="$work/first-trees" "$root/scripts/package.sh" "$work/first" >/dev/null
say "release files, second build (from $work/copy, no compiler cache, another time zone)"
(cd "$work/copy" && CCACHE_DISABLE=1 TZ=Pacific/Kiritimati scripts/package.sh "$work/second" >/dev/null)

# The files inside an archive, unpacked into FOLDER.
unpack() {
    mkdir -p "$2"
    case "$1" in
        *.zip)    unzip -q "$1" -d "$2" ;;
        *.tar.gz) tar -xzf "$1" -C "$2" ;;
    esac
}

different=0
for file in "$work/first"/*; do
    name="$(basename "$file")"
    cmp -s "$file" "$work/second/$name" && continue
    different=$((different + 1))
    echo "DIFFERS: $name"
    if [[ "$name" == *.zip || "$name" == *.tar.gz ]]; then
        unpack "$file" "$work/unpacked/first/$name"
        unpack "$work/second/$name" "$work/unpacked/second/$name"
        diff -rq "$work/unpacked/first/$name" "$work/unpacked/second/$name" | sed 's/^/  /' || true
    fi
    if command -v diffoscope >/dev/null; then
        diffoscope "$file" "$work/second/$name" | head -n 60 || true
    fi
done
[ "$(ls "$work/first")" = "$(ls "$work/second")" ] || { echo "DIFFERS: the lists of files"; different=$((different + 1)); }

cat "$work/first/SHA256SUMS"
[ "$different" = 0 ] || { echo "FAIL: $different release files differ between the two builds"; exit 1; }
echo "both builds made the same release files"
