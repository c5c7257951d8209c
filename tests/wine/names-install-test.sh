#!/usr/bin/env bash
# tallyhoard-names --install and --remove, the Windows build under Wine, on the per-machine
# bundle in Common Files as the installer lays it out: the default bundle, the previous file
# kept and restored, a path the ANSI code page cannot spell, and the copy that the elevated
# process makes (--elevated REPORT ...). Wine has no UAC and runs every program with an
# elevated token, so the tool never asks for rights here: a folder it cannot write (the
# immutable one below) is refused as on Windows when even an administrator cannot write it.
# The request itself is tried by windows.ElevationRequestPassesItsArguments.
#
#   names-install-test.sh TOOL.exe BUNDLE WORK_FOLDER
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
tool="$(realpath "${1:?usage: names-install-test.sh TOOL.exe BUNDLE WORK_FOLDER}")"
built_bundle="$(realpath "${2:?}")"
work="$(realpath -m "${3:?}")"
source "$root/scripts/lib/wine-env.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "--- $*"; }

export WINEPREFIX="$work/prefix"       # a fresh prefix, not the tests' shared one
rm -rf "$work"
mkdir -p "$work"
trap 'chattr -i "$module_folder" 2>/dev/null || true; wineserver -k 2>/dev/null || true' EXIT

# Runs the tool; its output (line ends made Unix ones) in $said, its exit status in $status.
names() {
    status=0
    said="$(timeout 120 wine "C:\\Program Files\\Tallyhoard\\tallyhoard-names.exe" "$@" 2>&1)" || status=$?
    said="$(tr -d '\r' <<< "$said")"
}
windows_path() { winepath -w "$1" 2>/dev/null; }

wineboot -i >/dev/null 2>&1
drive="$WINEPREFIX/drive_c"
bundle="$drive/Program Files/Common Files/VST3/Tallyhoard.vst3"
module_folder="$bundle/Contents/x86_64-win"
mkdir -p "$drive/Program Files/Common Files/VST3" "$drive/Program Files/Tallyhoard"
cp -r "$built_bundle" "$bundle"
cp "$tool" "$drive/Program Files/Tallyhoard/"
same() { cmp -s "$1" "$2" || fail "$3: $(od -c "$2" 2>&1 | head -3)"; }

printf 'First\r\n' > "$work/first.csv"
printf '\xEF\xBB\xBFSecond\r\nPan\tleft\r\n' > "$work/second.csv"
printf 'Third\n' > "$work/Grüße ₂.csv"
printf 'Fourth\n' > "$work/fourth.csv"
names_file="$module_folder/TallyhoardConfig.csv"
previous="$module_folder/TallyhoardConfig.previous.csv"

step "--install into the default bundle, and again: the first is kept as the previous file"
names --install "$(windows_path "$work/first.csv")"
[ "$status" = 0 ] || fail "first install: $said"
grep -q 'C:\\Program Files\\Common Files\\VST3\\Tallyhoard.vst3\\Contents\\x86_64-win\\TallyhoardConfig.csv' <<< "$said" \
    || fail "not installed into the default bundle: $said"
same "$work/first.csv" "$names_file" "the first name file"
names --install "$(windows_path "$work/second.csv")"
[ "$status" = 0 ] || fail "second install: $said"
same "$work/second.csv" "$names_file" "the second name file"
same "$work/first.csv" "$previous" "the previous file"

step "the elevated process's own copy, from a path the ANSI code page cannot spell"
names --elevated 'C:\report.txt' --install "$(windows_path "$work/Grüße ₂.csv")" 'C:\Program Files\Common Files\VST3\Tallyhoard.vst3'
[ "$status" = 0 ] || fail "the elevated copy: $(cat "$drive/report.txt" 2>/dev/null)"
[ -z "$said" ] || fail "the elevated copy wrote to its console: $said"
grep -q "Installed as" "$drive/report.txt" || fail "the elevated copy's report: $(cat "$drive/report.txt")"
same "$work/Grüße ₂.csv" "$names_file" "the name file from the elevated copy"
same "$work/second.csv" "$previous" "the previous file after the elevated copy"

step "a folder the tool cannot write, even as an administrator: it says so and changes nothing"
chattr +i "$module_folder" 2>/dev/null || true
if touch "$module_folder/probe" 2>/dev/null; then
    rm -f "$module_folder/probe"
    fail "cannot make a read-only folder here to test with"
fi
names --install "$(windows_path "$work/fourth.csv")"
[ "$status" != 0 ] || fail "an install into a read-only folder reported success: $said"
grep -qF 'cannot write to C:\Program Files\Common Files\VST3\Tallyhoard.vst3\Contents\x86_64-win: nothing was changed' <<< "$said" \
    || fail "the refusal does not say what could not be written and that nothing changed: $said"
chattr -i "$module_folder"
same "$work/Grüße ₂.csv" "$names_file" "the name file after the refused install"
same "$work/second.csv" "$previous" "the previous file after the refused install"
[ -z "$(find "$module_folder" -name '*.new')" ] || fail "temporary files were left: $(ls "$module_folder")"

step "--remove keeps the name file as the previous one; installing that restores it"
names --remove
[ "$status" = 0 ] || fail "remove: $said"
[ ! -e "$names_file" ] || fail "the name file is still there"
same "$work/Grüße ₂.csv" "$previous" "the previous file after --remove"
names --install "$(windows_path "$previous")"
[ "$status" = 0 ] || fail "restoring the previous file: $said"
same "$work/Grüße ₂.csv" "$names_file" "the restored name file"

echo "tallyhoard-names installed, kept and removed name files as it should under Wine"
