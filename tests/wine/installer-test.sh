#!/usr/bin/env bash
# The Windows installer under Wine, in a fresh 64-bit Wine prefix: a silent install puts
# everything in place and registers the uninstaller in the 64-bit registry view; the
# installed module loads; reinstalling, upgrading and uninstalling keep the user's name file
# byte for byte; /NAMES installs a checked name file and keeps the one it replaces, given in
# each form a path with spaces and characters outside the ANSI code page is written in, and
# installing the same file on an upgrade keeps the previous names; a downgrade, a second
# uninstall, an install into a read-only bundle, a /NAMES file the plug-in would not read and
# a command line that mentions NAMES in a form the installer cannot read are refused with a
# message and lose nothing.
#
#   installer-test.sh WORK_FOLDER RUN_COMMAND_LINE.exe
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(realpath -m "${1:?usage: installer-test.sh WORK_FOLDER RUN_COMMAND_LINE.exe}")"
run_command_line="$(realpath "${2:?usage: installer-test.sh WORK_FOLDER RUN_COMMAND_LINE.exe}")"
source "$root/scripts/lib/wine-env.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "--- $*"; }

# This version's installer, and one of a newer version to upgrade to.
version="$project_version"
newer="${version%.*}.$((${version##*.} + 1))"
mkdir -p "$work"
"$root/scripts/steps/windows-installer.sh" "$work/Tallyhoard-$version-installer.exe" "$version" >/dev/null
"$root/scripts/steps/windows-installer.sh" "$work/Tallyhoard-$newer-installer.exe" "$newer" >/dev/null

export WINEPREFIX="$work/prefix"       # a fresh prefix, not the tests' shared one
rm -rf "$WINEPREFIX"
trap 'wineserver -k 2>/dev/null || true; writable' EXIT

drive="$WINEPREFIX/drive_c"
bundle="$drive/Program Files/Common Files/VST3/Tallyhoard.vst3"
module_folder="$bundle/Contents/x86_64-win"
programs="$drive/Program Files/Tallyhoard"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tallyhoard'

# Runs a Windows program and waits for every process it started (an uninstaller hands over
# to a copy of itself); prints its exit status.
run() {
    local status=0
    timeout 300 xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" wine "$@" >/dev/null 2>&1 || status=$?
    wineserver -w
    echo "$status"
}
# Runs a command line exactly as a user types it (see RunCommandLine.cpp); prints its exit status.
typed() { run "$run_command_line" "$1"; }
writable() { chattr -i "$module_folder" 2>/dev/null || true; chmod u+w "$module_folder" 2>/dev/null || true; }
registry() {    # the uninstall entry in the 64-bit view, or nothing
    local entry
    if entry="$(wine reg query "$key" /reg:64 2>/dev/null)"; then tr -d '\r' <<< "$entry"; fi
}
value_of() { registry | awk -v name="$1" '$1 == name { $1 = ""; $2 = ""; sub (/^ +/, ""); print }'; }

step "silent install"
[ "$(run "$work/Tallyhoard-$version-installer.exe" /S)" = 0 ] || fail "the silent install failed"
for file in "$module_folder/Tallyhoard.vst3" "$bundle/Contents/Resources/moduleinfo.json" \
            "$programs/tallyhoard-names.exe" "$programs/tallyhoard-inspect.exe" "$programs/LICENSE" \
            "$programs/THIRD-PARTY-NOTICES.txt" "$programs/uninstall.exe" \
            "$drive/users/$(id -un)/AppData/Roaming/REAPER/Scripts/Tallyhoard/Tallyhoard.lua"; do
    [ -f "$file" ] || fail "not installed: ${file#"$drive/"}"
done
[ "$(value_of DisplayName)" = Tallyhoard ] || fail "uninstall entry: $(registry)"
[ "$(value_of DisplayVersion)" = "$version" ] || fail "uninstall entry's version: $(registry)"
[ "$(value_of Publisher)" = Brindlecraft ] || fail "uninstall entry's publisher: $(registry)"
[ "$(value_of EstimatedSize)" != "" ] && [ "$(value_of EstimatedSize)" != 0x0 ] || fail "uninstall entry's size: $(registry)"
if wine reg query "$key" /reg:32 >/dev/null 2>&1; then fail "the uninstall entry is in the 32-bit registry view"; fi

step "the installed module loads, with its installed inspector"
inspected="$(timeout 120 xvfb-run -a wine "C:\\Program Files\\Tallyhoard\\tallyhoard-inspect.exe" \
             "C:\\Program Files\\Common Files\\VST3\\Tallyhoard.vst3" 2>/dev/null | tr -d '\r')"
grep -q 'Audio Module Class .*SDK "VST 3.8.0"' <<< "$inspected" || fail "inspect: $inspected"
grep -q '^Parameters: 2049$' <<< "$inspected" || fail "inspect: $inspected"

step "reinstall and upgrade keep the name file"
printf '\xEF\xBB\xBFMaster Gain\r\nPan,left\r\n\xFF' > "$work/names.csv"
cp "$work/names.csv" "$module_folder/TallyhoardConfig.csv"
[ "$(run "$work/Tallyhoard-$version-installer.exe" /S)" = 0 ] || fail "reinstalling failed"
cmp -s "$work/names.csv" "$module_folder/TallyhoardConfig.csv" || fail "reinstalling changed the name file"
[ "$(run "$work/Tallyhoard-$newer-installer.exe" /S)" = 0 ] || fail "upgrading failed"
cmp -s "$work/names.csv" "$module_folder/TallyhoardConfig.csv" || fail "upgrading changed the name file"
[ "$(value_of DisplayVersion)" = "$newer" ] || fail "after the upgrade: $(registry)"

step "a downgrade is refused"
[ "$(run "$work/Tallyhoard-$version-installer.exe" /S)" != 0 ] || fail "a downgrade was installed silently"
[ "$(value_of DisplayVersion)" = "$newer" ] || fail "after the refused downgrade: $(registry)"
cmp -s "$work/names.csv" "$module_folder/TallyhoardConfig.csv" || fail "the refused downgrade changed the name file"

step "an install into a read-only bundle is refused"
# Root writes through a folder's permissions; the immutable attribute stops it too.
chmod a-w "$module_folder"
if touch "$module_folder/probe" 2>/dev/null; then
    rm -f "$module_folder/probe"
    chattr +i "$module_folder" 2>/dev/null || true
    ! touch "$module_folder/probe" 2>/dev/null || fail "cannot make a read-only folder here to test with"
fi
[ "$(run "$work/Tallyhoard-$newer-installer.exe" /S)" != 0 ] || fail "an install into a read-only bundle reported success"
writable
cmp -s "$work/names.csv" "$module_folder/TallyhoardConfig.csv" || fail "the refused install changed the name file"
[ -f "$module_folder/Tallyhoard.vst3" ] || fail "the refused install lost the module"

step "/NAMES= installs a checked name file, in each form a path is written in, and keeps the one it replaces"
# A user's folder with a space and characters outside the ANSI code page; the forms cmd,
# PowerShell and shortcuts produce for it, and a path without spaces as typed.
mkdir -p "$drive/Jo Smith" "$drive/Grüße"
printf 'Studio Gain\r\nStudio Pan\r\n' > "$drive/Jo Smith/Grüße a.csv"
printf 'Desk Gain\r\n' > "$drive/Jo Smith/Grüße b.csv"
printf 'Stage Gain\n' > "$drive/Grüße/c.csv"
installer="\"$(winepath -w "$work/Tallyhoard-$newer-installer.exe")\" /S"
file_of() { case "$1" in a|b) echo "$drive/Jo Smith/Grüße $1.csv" ;; c) echo "$drive/Grüße/c.csv" ;; *) echo "$work/$1" ;; esac; }
for form in "\"/NAMES=C:\\Jo Smith\\Grüße a.csv\"|a|names.csv" \
            "/NAMES=\"C:\\Jo Smith\\Grüße b.csv\"|b|a" \
            "/NAMES=C:\\Grüße\\c.csv|c|b" \
            "/NAMES=C:\\Grüße\\c.csv|c|b"; do
    IFS='|' read -r names installed kept <<< "$form"
    [ "$(typed "$installer $names")" = 0 ] || fail "installing with $names failed"
    cmp -s "$(file_of "$installed")" "$module_folder/TallyhoardConfig.csv" || fail "$names did not install the name file"
    cmp -s "$(file_of "$kept")" "$module_folder/TallyhoardConfig.previous.csv" || fail "after $names, the previous names are not $kept's"
done

step "a name file the plug-in would not read, or NAMES in a form the installer cannot read, stops it before it changes anything"
rm "$programs/LICENSE"
for bad in "$work" "$work/missing.csv"; do
    [ "$(run "$work/Tallyhoard-$newer-installer.exe" /S "/NAMES=$(winepath -w "$bad")")" = 5 ] \
        || fail "/NAMES=$bad did not stop the install with status 5"
done
for bad in '/NAMES=C:\Jo Smith\Grüße a.csv' '/NAMES C:\Grüße\c.csv' '/names:C:\Grüße\c.csv' '/NAMES=' \
           '/NAMES=C:\Grüße\c.csv /NAMES=C:\Grüße\c.csv'; do
    [ "$(typed "$installer $bad")" = 5 ] || fail "$bad did not stop the install with status 5"
done
[ ! -e "$programs/LICENSE" ] || fail "a refused /NAMES install put files in place"
cmp -s "$drive/Grüße/c.csv" "$module_folder/TallyhoardConfig.csv" || fail "a refused /NAMES install changed the name file"
cmp -s "$drive/Jo Smith/Grüße b.csv" "$module_folder/TallyhoardConfig.previous.csv" || fail "a refused /NAMES install changed the previous names"

step "a name file that cannot be put in place: the plug-in is installed, the names are as they were, status 6"
mv "$module_folder/TallyhoardConfig.previous.csv" "$work/previous.csv"
mkdir "$module_folder/TallyhoardConfig.previous.csv"
[ "$(typed "$installer \"/NAMES=C:\\Jo Smith\\Grüße a.csv\"")" = 6 ] || fail "a name file that could not be installed did not end with status 6"
[ -e "$programs/LICENSE" ] || fail "the plug-in was not installed"
cmp -s "$drive/Grüße/c.csv" "$module_folder/TallyhoardConfig.csv" || fail "a name file that could not be installed changed the name file"
rmdir "$module_folder/TallyhoardConfig.previous.csv"
mv "$work/previous.csv" "$module_folder/TallyhoardConfig.previous.csv"

step "silent uninstall, from the uninstall entry"
cp "$programs/uninstall.exe" "$drive/uninstall-copy.exe"
quiet="$(value_of QuietUninstallString)"
[ "$quiet" = '"C:\Program Files\Tallyhoard\uninstall.exe" /S' ] || fail "QuietUninstallString: $quiet"
[ "$(run "C:\\Program Files\\Tallyhoard\\uninstall.exe" /S)" = 0 ] || fail "the silent uninstall failed"
cmp -s "$drive/Grüße/c.csv" "$module_folder/TallyhoardConfig.csv" || fail "uninstalling changed or removed the name file"
cmp -s "$drive/Jo Smith/Grüße b.csv" "$module_folder/TallyhoardConfig.previous.csv" || fail "uninstalling changed or removed the previous names"
left="$(cd "$bundle" && find . | LC_ALL=C sort | tr '\n' ' ')"
[ "$left" = ". ./Contents ./Contents/x86_64-win ./Contents/x86_64-win/TallyhoardConfig.csv ./Contents/x86_64-win/TallyhoardConfig.previous.csv " ] \
    || fail "after uninstalling, the bundle holds: $left"
[ ! -e "$programs" ] || fail "the program folder is still there: $(ls "$programs")"
[ ! -e "$drive/users/$(id -un)/AppData/Roaming/REAPER/Scripts/Tallyhoard" ] || fail "the script kit is still there"
[ -z "$(registry)" ] || fail "the uninstall entry is still there"

step "a second uninstall is refused"
# In place (_?=), so that its exit status is its own; through cmd, so that Wine hands the
# uninstaller its command line as written (_?= must not be quoted).
[ "$(run cmd /c 'C:\uninstall-copy.exe /S _?=C:\Program Files\Tallyhoard')" = 2 ] || fail "a second uninstall did not refuse"
cmp -s "$drive/Grüße/c.csv" "$module_folder/TallyhoardConfig.csv" || fail "the second uninstall changed the name file"

echo "the installer passed every step"
