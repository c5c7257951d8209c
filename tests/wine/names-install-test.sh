#!/usr/bin/env bash
# tallyhoard-names --install and --remove, the Windows build under Wine, on the per-machine
# bundle in Common Files as the installer lays it out, with a second architecture's module
# beside this machine's (x86_64-win and arm64ec-win): the default bundle, the previous file
# kept and restored, the same file installed again, a read-only name file or previous file,
# two runs at once, a path the ANSI code page cannot spell, and the copy that the elevated
# process makes (--elevated REPORT --sha256 HASH ...), which refuses a report file or a bundle
# reached through a link and a file to install that changed after it was checked. Wine has no
# UAC and runs every program with an elevated token, so the tool never asks for rights here:
# a folder it cannot write (the immutable one below) is refused as on Windows when even an
# administrator cannot write it. The request itself is tried by
# windows.ElevationRequestPassesItsArguments.
#
#   names-install-test.sh TOOL.exe BUNDLE WORK_FOLDER HOLD_FILE.exe
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
tool="$(realpath "${1:?usage: names-install-test.sh TOOL.exe BUNDLE WORK_FOLDER HOLD_FILE.exe}")"
built_bundle="$(realpath "${2:?}")"
work="$(realpath -m "${3:?}")"
hold_file="$(realpath "${4:?}")"
source "$root/scripts/lib/wine-env.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "--- $*"; }

export WINEPREFIX="$work/prefix"       # a fresh prefix, not the tests' shared one
rm -rf "$work"
mkdir -p "$work"
trap 'chattr -i "$module_folder" 2>/dev/null || true; wineserver -k 2>/dev/null || true' EXIT

# Runs the tool; its output (line ends made Unix ones) in $said, its exit status in $status.
# The output goes through a file: the Wine server that a run starts, and the programs it
# starts with it, keep that run's standard error open until they end, three seconds after the
# last run, and a pipe would wait for them, so that each run would take three seconds more.
names() {
    local output="$work/said-$BASHPID.txt"
    status=0
    timeout 120 wine "C:\\Program Files\\Tallyhoard\\tallyhoard-names.exe" "$@" >"$output" 2>&1 || status=$?
    said="$(tr -d '\r' < "$output")"
}

new_wine_prefix "$WINEPREFIX"
drive="$WINEPREFIX/drive_c"
bundle="$drive/Program Files/Common Files/VST3/Tallyhoard.vst3"
bundle_path='C:\Program Files\Common Files\VST3\Tallyhoard.vst3'
module_folder="$bundle/Contents/x86_64-win"
mkdir -p "$drive/Program Files/Common Files/VST3" "$drive/Program Files/Tallyhoard"
cp -r "$built_bundle" "$bundle"
cp "$tool" "$drive/Program Files/Tallyhoard/"
same() { cmp -s "$1" "$2" || fail "$3: $(od -c "$2" 2>&1 | head -3)"; }
sha256() { sha256sum "$1" | cut -d ' ' -f 1; }
no_leftovers() {
    local left
    left="$(cd "$module_folder" && find . -name 'TallyhoardConfig*' ! -name TallyhoardConfig.csv ! -name TallyhoardConfig.previous.csv)"
    [ -z "$left" ] || fail "$1 left: $left"
}

# A module for another architecture beside this machine's, with a name file of its own that
# nothing here may touch.
other_folder="$bundle/Contents/arm64ec-win"
mkdir -p "$other_folder"
cp "$module_folder/Tallyhoard.vst3" "$other_folder/"
printf 'Arm64EC\r\n' > "$work/arm64ec.csv"
cp "$work/arm64ec.csv" "$other_folder/TallyhoardConfig.csv"

printf 'First\r\n' > "$work/first.csv"
printf '\xEF\xBB\xBFSecond\r\nPan\tleft\r\n' > "$work/second.csv"
printf 'Third\n' > "$work/Grüße ₂.csv"
printf 'Fourth\n' > "$work/fourth.csv"
printf 'Fifth\n' > "$work/fifth.csv"
names_file="$module_folder/TallyhoardConfig.csv"
previous="$module_folder/TallyhoardConfig.previous.csv"

step "--where names this machine's module folder, not the other architecture's"
names --where
[ "$status" = 0 ] && [ "$said" = "$bundle_path\\Contents\\x86_64-win\\TallyhoardConfig.csv" ] || fail "--where: $said"

step "--install into the default bundle, and again: the first is kept as the previous file"
names --install "$(windows_path "$work/first.csv")"
[ "$status" = 0 ] || fail "first install: $said"
grep -qF "$bundle_path\\Contents\\x86_64-win\\TallyhoardConfig.csv" <<< "$said" || fail "not installed into the default bundle: $said"
same "$work/first.csv" "$names_file" "the first name file"
names --install "$(windows_path "$work/second.csv")"
[ "$status" = 0 ] || fail "second install: $said"
same "$work/second.csv" "$names_file" "the second name file"
same "$work/first.csv" "$previous" "the previous file"

step "the same file again changes nothing: the previous file keeps the last names that differed"
names --install "$(windows_path "$work/second.csv")"
[ "$status" = 0 ] && grep -q "These names are already installed as" <<< "$said" || fail "installing the same file again: $status $said"
same "$work/second.csv" "$names_file" "the name file after the same file again"
same "$work/first.csv" "$previous" "the previous file after the same file again"

step "the elevated process's own copy, from a path the ANSI code page cannot spell"
: > "$drive/report.txt"
names --elevated 'C:\report.txt' --sha256 "$(sha256 "$work/Grüße ₂.csv")" --install "$(windows_path "$work/Grüße ₂.csv")" "$bundle_path"
[ "$status" = 0 ] || fail "the elevated copy ($status): $(cat "$drive/report.txt" 2>/dev/null)"
[ -z "$said" ] || fail "the elevated copy wrote to its console: $said"
grep -q "Installed as" "$drive/report.txt" || fail "the elevated copy's report: $(cat "$drive/report.txt")"
same "$work/Grüße ₂.csv" "$names_file" "the name file from the elevated copy"
same "$work/second.csv" "$previous" "the previous file after the elevated copy"

step "the elevated copy writes no report through a link, and installs nothing then"
printf 'not the report\n' > "$work/protected.txt"
for link in symbolic hard; do
    cp "$work/protected.txt" "$drive/protected-from-$link.txt"
    ln $([ $link = symbolic ] && echo -s) "$drive/protected-from-$link.txt" "$drive/$link-report.txt"
    names --elevated "C:\\$link-report.txt" --sha256 "$(sha256 "$work/fourth.csv")" --install "$(windows_path "$work/fourth.csv")" "$bundle_path"
    [ "$status" = 3 ] || fail "the elevated copy took a $link link as its report ($status): $said"
    same "$work/protected.txt" "$drive/protected-from-$link.txt" "the file that the $link link names"
done
same "$work/Grüße ₂.csv" "$names_file" "the name file after refused reports"

step "the elevated copy installs only the bytes that were checked"
printf 'Changed\n' > "$drive/checked.csv"
: > "$drive/report.txt"
names --elevated 'C:\report.txt' --sha256 "$(sha256 "$work/fourth.csv")" --install 'C:\checked.csv' "$bundle_path"
[ "$status" = 1 ] && grep -q "is not the file that was checked: it changed after tallyhoard-names checked it: nothing was changed" "$drive/report.txt" \
    || fail "a changed file was not refused ($status): $(cat "$drive/report.txt")"
: > "$drive/report.txt"
names --elevated 'C:\report.txt' --install 'C:\checked.csv' "$bundle_path"
[ "$status" = 1 ] || fail "the elevated copy installed without a SHA-256 to check: $(cat "$drive/report.txt")"
same "$work/Grüße ₂.csv" "$names_file" "the name file after refused elevated installs"

step "the elevated copy writes into no bundle reached through a link"
ln -s "$bundle" "$drive/Linked.vst3"
: > "$drive/report.txt"
names --elevated 'C:\report.txt' --sha256 "$(sha256 "$work/fourth.csv")" --install "$(windows_path "$work/fourth.csv")" 'C:\Linked.vst3'
[ "$status" = 1 ] && grep -q "is reached through a link or junction" "$drive/report.txt" \
    || fail "a linked bundle was not refused ($status): $(cat "$drive/report.txt")"
same "$work/Grüße ₂.csv" "$names_file" "the name file after a refused linked bundle"
no_leftovers "the refused elevated copies"

step "a read-only previous file is replaced; a read-only name file stops the change, which says so"
chmod a-w "$previous"
names --install "$(windows_path "$work/fourth.csv")"
[ "$status" = 0 ] || fail "an install over a read-only previous file: $said"
same "$work/fourth.csv" "$names_file" "the name file over a read-only previous file"
same "$work/Grüße ₂.csv" "$previous" "the previous file that replaced a read-only one"
# Windows replaces no read-only file (Wine does), so the tool refuses one before it writes.
chmod a-w "$names_file"
names --install "$(windows_path "$work/fifth.csv")"
[ "$status" = 1 ] && grep -qF "$(windows_path "$names_file") is read-only" <<< "$said" \
    && grep -qF "Clear its read-only attribute" <<< "$said" && grep -q "nothing was changed" <<< "$said" \
    || fail "a refused read-only name file ($status): $said"
same "$work/fourth.csv" "$names_file" "the read-only name file"
same "$work/Grüße ₂.csv" "$previous" "the previous file after a refused read-only name file"
names --remove
[ "$status" = 0 ] || fail "removing a read-only name file ($status): $said"
names --install "$(windows_path "$previous")"
[ "$status" = 0 ] || fail "restoring the names a read-only name file held ($status): $said"
same "$work/fourth.csv" "$names_file" "the names restored after removing a read-only name file"
chmod u+w "$names_file" "$previous" 2>/dev/null || true
no_leftovers "read-only files"

step "two runs at once take turns"
( names --install "$(windows_path "$work/first.csv")"; echo "$status $said" > "$work/run1.txt" ) &
( names --install "$(windows_path "$work/second.csv")"; echo "$status $said" > "$work/run2.txt" ) &
wait
for run in run1 run2; do
    grep -q '^0 ' "$work/$run.txt" || fail "$run of two at once: $(cat "$work/$run.txt")"
done
if cmp -s "$work/first.csv" "$names_file"; then last=first; other=second; else last=second; other=first; fi
same "$work/$last.csv" "$names_file" "the name file after two runs at once"
same "$work/$other.csv" "$previous" "the previous file after two runs at once"
no_leftovers "two runs at once"

step "a folder the tool cannot write, even as an administrator: it says so and changes nothing"
chattr +i "$module_folder" 2>/dev/null || true
if touch "$module_folder/probe" 2>/dev/null; then
    rm -f "$module_folder/probe"
    fail "cannot make a read-only folder here to test with"
fi
names --install "$(windows_path "$work/fourth.csv")"
[ "$status" = 1 ] || fail "an install into a read-only folder ($status): $said"
grep -qF "cannot write to $bundle_path\\Contents\\x86_64-win: nothing was changed" <<< "$said" \
    || fail "the refusal does not say what could not be written and that nothing changed: $said"
chattr -i "$module_folder"
same "$work/$last.csv" "$names_file" "the name file after the refused install"
same "$work/$other.csv" "$previous" "the previous file after the refused install"
no_leftovers "the refused install"

step "--remove keeps the name file as the previous one; installing that restores it"
names --remove
[ "$status" = 0 ] || fail "remove: $said"
[ ! -e "$names_file" ] || fail "the name file is still there"
same "$work/$last.csv" "$previous" "the previous file after --remove"
names --install "$(windows_path "$previous")"
[ "$status" = 0 ] || fail "restoring the previous file: $said"
same "$work/$last.csv" "$names_file" "the restored name file"

step "a name file another program holds open is replaced once it is closed"
# Windows replaces no open file, and neither does Wine. ping holds the file as its input until
# the install has written its new file and is trying to move it over the held one; then ping
# is stopped, and the install must go on by itself.
holding=(ping -n 30 127.0.0.1)
(cd "$module_folder" && wine cmd /c "${holding[*]} <TallyhoardConfig.csv >nul") &
holder=$!
held() { [ -n "$(find /proc/[0-9]*/fd -lname "$names_file" 2>/dev/null)" ]; }
while ! held && kill -0 "$holder" 2>/dev/null; do sleep 0.1; done
held || fail "ping did not open the name file"
rm -f "$work/released"
( until [ -n "$(find "$module_folder" -name 'TallyhoardConfig.csv.*.new')" ]; do sleep 0.05; done
  sleep 0.5
  held && pkill -x -f "${holding[*]}" && touch "$work/released" ) &
releaser=$!
names --install "$(windows_path "$work/fifth.csv")"
kill "$releaser" 2>/dev/null || true
pkill -x -f "${holding[*]}" || true
wait "$holder" "$releaser" || true
[ "$status" = 0 ] || fail "an install over a name file held open for a while: $said"
[ -e "$work/released" ] || fail "the install never waited for the name file that was held open"
same "$work/fifth.csv" "$names_file" "the name file that was held open"
same "$work/$last.csv" "$previous" "the previous file after replacing one held open"
no_leftovers "a name file held open"

step "a name file held open for longer than the install waits: nothing changes, and it says what to do"
(cd "$module_folder" && wine cmd /c "${holding[*]} <TallyhoardConfig.csv >nul") &
holder=$!
while ! held && kill -0 "$holder" 2>/dev/null; do sleep 0.1; done
held || fail "ping did not open the name file"
names --install "$(windows_path "$work/fourth.csv")"
pkill -x -f "${holding[*]}" || true
wait "$holder" || true
[ "$status" = 1 ] && grep -qF "is open in another program" <<< "$said" && grep -qF "close it, or wait for it, and run this again" <<< "$said" \
    && grep -q "nothing was changed" <<< "$said" || fail "an install over a name file held open throughout ($status): $said"
same "$work/fifth.csv" "$names_file" "the name file held open throughout"
same "$work/$last.csv" "$previous" "the previous file after a name file held open throughout"
no_leftovers "a name file held open throughout"

step "a name file another program holds without sharing (as a spreadsheet does): waited for, then refused with advice"
# Holds the name file, without sharing it, for SECONDS; returns once it is held.
hold_names() {
    rm -f "$work/holding.txt"
    wine "$hold_file" "$(windows_path "$names_file")" "$1" none > "$work/holding.txt" 2>&1 &
    holder=$!
    for _ in $(seq 300); do grep -q held "$work/holding.txt" 2>/dev/null && return; sleep 0.1; done
    fail "the holder did not hold the name file: $(cat "$work/holding.txt")"
}
hold_names 1
names --install "$(windows_path "$work/fourth.csv")"
wait "$holder" || true
[ "$status" = 0 ] || fail "an install over a name file held for a second ($status): $said"
same "$work/fourth.csv" "$names_file" "the name file held for a second"
hold_names 30
names --install "$(windows_path "$work/fifth.csv")"
kill "$holder" 2>/dev/null || true
wait "$holder" || true
[ "$status" = 1 ] && grep -qF "is open in another program that does not let it be read" <<< "$said" \
    && grep -q "nothing was changed" <<< "$said" || fail "an install over a name file held without sharing ($status): $said"
same "$work/fourth.csv" "$names_file" "the name file held without sharing"
no_leftovers "a name file held without sharing"

step "a link at the lock's name is refused, and what it names is never made, changed or deleted"
# Wine shows a Unix link as the file it names, and one that names nothing as nothing.
ln -s "$work/lock-elsewhere" "$module_folder/TallyhoardConfig.lock"
names --install "$(windows_path "$work/fourth.csv")"
[ ! -e "$work/lock-elsewhere" ] || fail "the tool made the file that a link at the lock's name names ($status): $said"
echo "not a lock" > "$work/lock-elsewhere"
names --install "$(windows_path "$work/fifth.csv")"
[ "$status" = 1 ] && grep -qF "TallyhoardConfig.lock (it is a link)" <<< "$said" && grep -qF "delete it and run this again" <<< "$said" \
    || fail "a link at the lock's name ($status): $said"
[ "$(cat "$work/lock-elsewhere" 2>&1)" = "not a lock" ] || fail "the tool changed or deleted the file the link at the lock's name names"
rm "$module_folder/TallyhoardConfig.lock"
same "$work/fourth.csv" "$names_file" "the name file after a link at the lock's name"
mkdir "$module_folder/TallyhoardConfig.lock"
names --install "$(windows_path "$work/fifth.csv")"
[ "$status" = 1 ] && grep -qF "TallyhoardConfig.lock (it is a folder)" <<< "$said" || fail "a folder at the lock's name ($status): $said"
rmdir "$module_folder/TallyhoardConfig.lock"
names --install "$(windows_path "$work/fifth.csv")"
[ "$status" = 0 ] || fail "an install once the link and the folder were taken away ($status): $said"

same "$work/arm64ec.csv" "$other_folder/TallyhoardConfig.csv" "the other architecture's name file"
[ "$(cd "$other_folder" && ls)" = "$(printf 'Tallyhoard.vst3\nTallyhoardConfig.csv')" ] || fail "the other architecture's folder: $(ls "$other_folder")"
echo "tallyhoard-names installed, kept and removed name files as it should under Wine"
