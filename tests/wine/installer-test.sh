#!/usr/bin/env bash
# The Windows installer under Wine, in a fresh 64-bit Wine prefix, in both its modes.
#
# For all users (what a silent install with administrator rights does): everything in place
# and the uninstaller registered in the 64-bit registry view of HKLM; the installed module
# loads; reinstalling, upgrading and uninstalling keep the user's name file byte for byte;
# /NAMES installs a checked name file and keeps the one it replaces, given in each form a path
# with spaces and characters outside the ANSI code page is written in, and installing the same
# file on an upgrade keeps the previous names; a downgrade, a second uninstall, an install into
# a read-only bundle, a /NAMES file the plug-in would not read and a command line that mentions
# NAMES in a form the installer cannot read are refused with a message and lose nothing.
#
# Just for me (what a silent install without administrator rights does): the same in the
# user's own folders, registered in HKCU, installed, upgraded and uninstalled with a standard
# user's token; tallyhoard-names --install changes the per-user bundle's names without asking
# for rights; each mode finds its own install, and refuses the other mode beside it; an
# install for all users without rights is refused; the kit is uninstalled from the profile it
# was installed into, even when the uninstaller runs in another.
#
# Wine runs every program with a full administrator's token and has one user and no UAC: a
# standard user is a token without administrator rights (tallyhoard_run_command_line
# --standard-user), which shows what the installer and the tool decide, but Wine enforces no
# folder's permissions, shows no prompt, and another account's profile is a folder named so.
#
#   [TALLYHOARD_WINDOWS_BUILD_DIR=TREE] installer-test.sh WORK_FOLDER RUN_COMMAND_LINE.exe
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(realpath -m "${1:?usage: installer-test.sh WORK_FOLDER RUN_COMMAND_LINE.exe}")"
run_command_line="$(realpath "${2:?usage: installer-test.sh WORK_FOLDER RUN_COMMAND_LINE.exe}")"
source "$root/scripts/lib/wine-env.sh"
# A failure shows what the last Windows program run printed, and its exit status.
fail() {
    echo "FAIL: $*" >&2
    if [ -s "$work/last-run.txt" ]; then echo "The last program run printed:" >&2; tail -n 20 "$work/last-run.txt" >&2; fi
    exit 1
}
step() { echo "--- $*"; }

# This version's installer, and one of a newer version to upgrade to.
version="$project_version"
newer="${version%.*}.$((${version##*.} + 1))"
# Made from the Windows cross-build as it is: this test runs beside others that use that tree.
rm -rf "$work/stage"
mkdir -p "$work"
rm -f "$work/last-run.txt"
stage_release "$windows_build_dir" "$work/stage" windows
"$root/scripts/steps/windows-installer.sh" --staged "$work/stage" "$work/Tallyhoard-$version-installer.exe" "$version" >/dev/null
"$root/scripts/steps/windows-installer.sh" --staged "$work/stage" "$work/Tallyhoard-$newer-installer.exe" "$newer" >/dev/null

export WINEPREFIX="$work/prefix"       # a fresh prefix, not the tests' shared one
new_wine_prefix "$WINEPREFIX"
trap 'wineserver -k 2>/dev/null || true; writable' EXIT

drive="$WINEPREFIX/drive_c"
profile="$drive/users/$(id -un)"
uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\Tallyhoard'
# The places of the mode under test: for all users first.
all_users() {
    hive=HKLM
    bundle="$drive/Program Files/Common Files/VST3/Tallyhoard.vst3"
    programs="$drive/Program Files/Tallyhoard"
    kit="$profile/AppData/Roaming/REAPER/Scripts/Tallyhoard"
    module_folder="$bundle/Contents/x86_64-win"
}
just_for_me() {
    hive=HKCU
    bundle="$profile/AppData/Local/Programs/Common/VST3/Tallyhoard.vst3"
    programs="$profile/AppData/Local/Programs/Tallyhoard"
    kit="$profile/AppData/Roaming/REAPER/Scripts/Tallyhoard"
    module_folder="$bundle/Contents/x86_64-win"
}
all_users

# Runs a Windows program and waits for every process it started (an uninstaller hands over
# to a copy of itself); prints its exit status. Its X servers take display numbers from 200
# up, which no other test's reach: this test runs beside the others.
xvfb_run=(xvfb-run -n 200 -a -s "-screen 0 1024x768x24 -nolisten tcp")
run() {
    local status=0
    timeout 300 "${xvfb_run[@]}" wine "$@" >"$work/last-run.txt" 2>&1 || status=$?
    wineserver -w
    echo "exit status $status" >> "$work/last-run.txt"
    echo "$status"
}
# Runs a command line exactly as a user types it (see RunCommandLine.cpp), or as a standard
# user; prints its exit status.
typed() { run "$run_command_line" "$1"; }
as_standard_user() { run "$run_command_line" --standard-user "$1"; }
writable() { chattr -i "$module_folder" 2>/dev/null || true; chmod u+w "$module_folder" 2>/dev/null || true; }
registry() {    # the uninstall entry in the 64-bit view of a hive (the mode's by default), or nothing
    local entry
    if entry="$(wine reg query "${1:-$hive}\\$uninstall_key" /reg:64 2>/dev/null)"; then tr -d '\r' <<< "$entry"; fi
}
value_of() { registry | awk -v name="$1" '$1 == name { $1 = ""; $2 = ""; sub (/^ +/, ""); print }'; }
other_hive() { [ "$hive" = HKLM ] && echo HKCU || echo HKLM; }
installer_command() { echo "\"$(windows_path "$work/Tallyhoard-$1-installer.exe")\" /S${2:+ $2}"; }

# Everything the mode's install puts in place, and its entry, of this version.
installed() {
    local file
    for file in "$module_folder/Tallyhoard.vst3" "$bundle/Contents/Resources/moduleinfo.json" \
                "$programs/tallyhoard-names.exe" "$programs/tallyhoard-inspect.exe" "$programs/LICENSE" \
                "$programs/THIRD-PARTY-NOTICES.txt" "$programs/uninstall.exe" "$kit/Tallyhoard.lua"; do
        [ -f "$file" ] || fail "not installed: ${file#"$drive/"}"
    done
    [ "$(ls "$kit")" = "$(ls "$programs/reaper")" ] && diff -r "$kit" "$programs/reaper" >/dev/null \
        || fail "the program folder's copy of the kit is not the kit: $(ls "$programs/reaper")"
    [ "$(value_of DisplayName)" = Tallyhoard ] || fail "uninstall entry: $(registry)"
    [ "$(value_of DisplayVersion)" = "$1" ] || fail "uninstall entry's version: $(registry)"
    [ "$(value_of Publisher)" = Brindlecraft ] || fail "uninstall entry's publisher: $(registry)"
    [ "$(value_of InstallLocation)" = "$(windows_path "$programs")" ] || fail "uninstall entry's folder: $(registry)"
    [ "$(value_of EstimatedSize)" != "" ] && [ "$(value_of EstimatedSize)" != 0x0 ] || fail "uninstall entry's size: $(registry)"
    [ -z "$(registry "$(other_hive)")" ] || fail "an uninstall entry in $(other_hive) too: $(registry "$(other_hive)")"
    # HKCU\Software is one key for both views; HKLM\Software has a 32-bit view of its own.
    if [ "$hive" = HKLM ] && wine reg query "$hive\\$uninstall_key" /reg:32 >/dev/null 2>&1; then
        fail "the uninstall entry is in the 32-bit registry view"
    fi
}

# The installed module loads, with the installed inspector.
loads() {
    local inspected
    inspected="$(timeout 120 "${xvfb_run[@]}" wine "$(windows_path "$programs")\\tallyhoard-inspect.exe" "$(windows_path "$bundle")" 2>/dev/null | tr -d '\r')"
    grep -q 'Audio Module Class .*SDK "VST 3.8.0"' <<< "$inspected" || fail "inspect: $inspected"
    grep -q '^Parameters: 2049$' <<< "$inspected" || fail "inspect: $inspected"
}

# After an uninstall: the bundle holds only the name files named, the rest is gone.
uninstalled() {
    local left expected=". ./Contents ./Contents/x86_64-win "
    for file in "$@"; do expected+="./Contents/x86_64-win/$file "; done
    left="$(cd "$bundle" && find . | LC_ALL=C sort | tr '\n' ' ')"
    [ "$left" = "$expected" ] || fail "after uninstalling, the bundle holds: $left"
    [ ! -e "$programs" ] || fail "the program folder is still there: $(ls -R "$programs")"
    [ ! -e "$kit" ] || fail "the script kit is still there"
    [ -z "$(registry)" ] || fail "the uninstall entry is still there"
}

step "a mode that cannot be used is refused, and nothing is installed: for all users without administrator rights, both switches"
[ "$(as_standard_user "$(installer_command "$version" /ALLUSERS)")" = 8 ] || fail "a standard user's /ALLUSERS install was not refused with status 8"
# With nothing installed, so that only both switches (in any case) can refuse it.
[ "$(typed "$(installer_command "$version" "/ALLUSERS /currentuser")")" = 8 ] || fail "both switches were not refused with status 8"
[ ! -e "$programs" ] && [ ! -e "$bundle" ] && [ -z "$(registry HKLM)$(registry HKCU)" ] || fail "the refused install put something in place"

step "silent install with administrator rights: for all users"
[ "$(run "$work/Tallyhoard-$version-installer.exe" /S)" = 0 ] || fail "the silent install failed"
installed "$version"
[ "$(value_of QuietUninstallString)" = '"C:\Program Files\Tallyhoard\uninstall.exe" /S' ] || fail "QuietUninstallString: $(registry)"
[ "$(value_of ScriptKitLocation)" = "$(windows_path "$kit")" ] || fail "where the kit went: $(registry)"

step "the installed module loads, with its installed inspector"
loads

step "beside it, an install just for me is refused, by an administrator or a standard user"
[ "$(run "$work/Tallyhoard-$version-installer.exe" /S /CURRENTUSER)" = 8 ] || fail "/CURRENTUSER beside an install for all users was not refused with status 8"
[ "$(as_standard_user "$(installer_command "$version")")" = 8 ] || fail "a standard user's install beside one for all users was not refused with status 8"
[ -z "$(registry HKCU)" ] && [ ! -e "$profile/AppData/Local/Programs" ] || fail "the refused install just for me put something in place"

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
installer="\"$(windows_path "$work/Tallyhoard-$newer-installer.exe")\" /S"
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
# A bundle folder is not a name file, though tallyhoard-names shows the one inside it.
mkdir -p "$work/Names.vst3/Contents/x86_64-win"
cp "$drive/Grüße/c.csv" "$work/Names.vst3/Contents/x86_64-win/TallyhoardConfig.csv"
for bad in "$work" "$work/missing.csv" "$work/Names.vst3"; do
    [ "$(run "$work/Tallyhoard-$newer-installer.exe" /S "/NAMES=$(windows_path "$bad")")" = 5 ] \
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

step "a standard user cannot uninstall the install for all users"
# In place (_?=), so that its exit status is its own (see the second uninstall below).
quiet="$(value_of QuietUninstallString)"
[ "$(as_standard_user "$quiet _?=C:\Program Files\Tallyhoard")" = 2 ] || fail "a standard user's uninstall of the install for all users was not refused"
[ -f "$programs/uninstall.exe" ] && [ -n "$(registry)" ] || fail "the refused uninstall removed something"

step "silent uninstall, from the uninstall entry"
cp "$programs/uninstall.exe" "$drive/uninstall-copy.exe"
[ "$(typed "$quiet")" = 0 ] || fail "the silent uninstall failed"
cmp -s "$drive/Grüße/c.csv" "$module_folder/TallyhoardConfig.csv" || fail "uninstalling changed or removed the name file"
cmp -s "$drive/Jo Smith/Grüße b.csv" "$module_folder/TallyhoardConfig.previous.csv" || fail "uninstalling changed or removed the previous names"
uninstalled TallyhoardConfig.csv TallyhoardConfig.previous.csv

step "a second uninstall is refused"
# In place (_?=), so that its exit status is its own; through cmd, so that Wine hands the
# uninstaller its command line as written (_?= must not be quoted).
[ "$(run cmd /c 'C:\uninstall-copy.exe /S _?=C:\Program Files\Tallyhoard')" = 2 ] || fail "a second uninstall did not refuse"
cmp -s "$drive/Grüße/c.csv" "$module_folder/TallyhoardConfig.csv" || fail "the second uninstall changed the name file"

# Just for me, in the same prefix, where the install for all users left only its bundle
# folder with the name files.
just_for_me
left_by_all_users="$drive/Program Files/Common Files/VST3/Tallyhoard.vst3/Contents/x86_64-win"

step "just for me: a standard user's silent install, with no administrator rights"
[ "$(as_standard_user "$(installer_command "$version")")" = 0 ] || fail "a standard user's silent install failed"
installed "$version"
[ "$(value_of QuietUninstallString)" = "\"$(windows_path "$programs")\\uninstall.exe\" /S" ] || fail "QuietUninstallString: $(registry)"
[ ! -e "$drive/Program Files/Tallyhoard" ] || fail "the install just for me wrote into Program Files"
loads

step "tallyhoard-names --install, as a standard user, changes the per-user bundle's names without asking for rights"
# Runs the per-user tallyhoard-names as a standard user: its output in $said, its status in $status.
names_as_standard_user() {
    status=0
    said="$(timeout 120 wine "$run_command_line" --standard-user "\"$(windows_path "$programs")\\tallyhoard-names.exe\" $1" 2>&1)" || status=$?
    said="$(tr -d '\r' <<< "$said")"
}
asking='asked Windows for their rights'
names_as_standard_user '--install "C:\Jo Smith\Grüße a.csv"'
[ "$status" = 0 ] && grep -qF "Installed as $(windows_path "$module_folder")\TallyhoardConfig.csv" <<< "$said" \
    || fail "installing names into the per-user bundle ($status): $said"
! grep -qF "$asking" <<< "$said" || fail "tallyhoard-names asked for administrator rights for the per-user bundle: $said"
cmp -s "$drive/Jo Smith/Grüße a.csv" "$module_folder/TallyhoardConfig.csv" || fail "the per-user bundle's names were not installed"
cmp -s "$drive/Grüße/c.csv" "$left_by_all_users/TallyhoardConfig.csv" || fail "the names left for all users were changed"
# What the tool does as a standard user where it cannot write: it asks, so the check above can fail.
chattr +i "$module_folder" 2>/dev/null || true
names_as_standard_user '--install "C:\Grüße\c.csv"'
chattr -i "$module_folder" 2>/dev/null || true
grep -qF "$asking" <<< "$said" || fail "as a standard user, tallyhoard-names did not ask for rights where it cannot write ($status): $said"
! grep -qF "tallyhoard-names: tallyhoard-names:" <<< "$said" || fail "the elevated copy's message was named twice: $said"
cmp -s "$drive/Jo Smith/Grüße a.csv" "$module_folder/TallyhoardConfig.csv" || fail "the refused change changed the names"
# With no bundle named it takes the per-user one first, even when both hold the module.
cp "$module_folder/Tallyhoard.vst3" "$left_by_all_users/"
names_as_standard_user --where
rm "$left_by_all_users/Tallyhoard.vst3"
[ "$said" = "$(windows_path "$module_folder")\TallyhoardConfig.csv" ] || fail "--where with both bundles: $said"

step "a standard user's reinstall, and an administrator's upgrade with no switch, find the install just for me"
[ "$(as_standard_user "$(installer_command "$version")")" = 0 ] || fail "reinstalling just for me failed"
cmp -s "$drive/Jo Smith/Grüße a.csv" "$module_folder/TallyhoardConfig.csv" || fail "reinstalling changed the name file"
[ "$(run "$work/Tallyhoard-$newer-installer.exe" /S)" = 0 ] || fail "upgrading failed"
installed "$newer"
cmp -s "$drive/Jo Smith/Grüße a.csv" "$module_folder/TallyhoardConfig.csv" || fail "upgrading changed the name file"

step "beside it, an install for all users and a downgrade are refused"
[ "$(run "$work/Tallyhoard-$newer-installer.exe" /S /ALLUSERS)" = 8 ] || fail "/ALLUSERS beside an install just for me was not refused with status 8"
[ "$(as_standard_user "$(installer_command "$version")")" = 3 ] || fail "a downgrade just for me was not refused with status 3"
installed "$newer"
[ ! -e "$drive/Program Files/Tallyhoard" ] || fail "a refused install wrote into Program Files"
cmp -s "$drive/Jo Smith/Grüße a.csv" "$module_folder/TallyhoardConfig.csv" || fail "a refused install changed the name file"

step "/NAMES= installs into the bundle just for me, and keeps the names it replaces"
[ "$(as_standard_user "$(installer_command "$newer" "\"/NAMES=C:\Jo Smith\Grüße b.csv\"")")" = 0 ] || fail "installing with /NAMES= just for me failed"
cmp -s "$drive/Jo Smith/Grüße b.csv" "$module_folder/TallyhoardConfig.csv" || fail "/NAMES= did not install the name file just for me"
cmp -s "$drive/Jo Smith/Grüße a.csv" "$module_folder/TallyhoardConfig.previous.csv" || fail "/NAMES= did not keep the names it replaced"

step "a standard user uninstalls it, from the uninstall entry; a second uninstall is refused"
cp "$programs/uninstall.exe" "$drive/uninstall-copy.exe"
[ "$(as_standard_user "$(value_of QuietUninstallString)")" = 0 ] || fail "the standard user's uninstall failed"
cmp -s "$drive/Jo Smith/Grüße b.csv" "$module_folder/TallyhoardConfig.csv" || fail "uninstalling changed or removed the name file"
cmp -s "$drive/Jo Smith/Grüße a.csv" "$module_folder/TallyhoardConfig.previous.csv" || fail "uninstalling changed or removed the previous names"
uninstalled TallyhoardConfig.csv TallyhoardConfig.previous.csv
[ "$(run cmd /c "C:\\uninstall-copy.exe /S _?=$(windows_path "$programs")")" = 2 ] || fail "a second uninstall did not refuse"

step "for all users again, run by an administrator's account with a REAPER of its own"
# That account's profile is a folder of the same prefix: its REAPER is where the shell says.
shell_folders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
wine reg add "$shell_folders" /v AppData /t REG_EXPAND_SZ /d 'C:\users\Administrator\AppData\Roaming' /f >/dev/null 2>&1
all_users
kit="$drive/users/Administrator/AppData/Roaming/REAPER/Scripts/Tallyhoard"
[ "$(run "$work/Tallyhoard-$newer-installer.exe" /S)" = 0 ] || fail "installing for all users again failed"
installed "$newer"
[ ! -e "$profile/AppData/Roaming/REAPER/Scripts/Tallyhoard" ] || fail "the kit went into the user's REAPER, not the installing account's"
[ "$(value_of ScriptKitLocation)" = 'C:\users\Administrator\AppData\Roaming\REAPER\Scripts\Tallyhoard' ] || fail "where the kit went: $(registry)"

step "tallyhoard-names finds the bundle for all users past the per-user folder an uninstall left"
said="$(timeout 120 wine "$(windows_path "$programs")\\tallyhoard-names.exe" --where 2>&1 | tr -d '\r')"
[ "$said" = "$(windows_path "$module_folder")\TallyhoardConfig.csv" ] || fail "--where past a per-user folder with only name files: $said"

step "reinstalled from the user's own account, it updates the kit where it went, and uninstalled, removes it from there"
wine reg add "$shell_folders" /v AppData /t REG_EXPAND_SZ /d '%USERPROFILE%\AppData\Roaming' /f >/dev/null 2>&1
rm "$kit/Tallyhoard.lua"
[ "$(run "$work/Tallyhoard-$newer-installer.exe" /S)" = 0 ] || fail "reinstalling for all users from the user's account failed"
installed "$newer"
[ ! -e "$profile/AppData/Roaming/REAPER/Scripts/Tallyhoard" ] || fail "the reinstall put a second kit into the user's REAPER"
[ "$(typed "$(value_of QuietUninstallString)")" = 0 ] || fail "the uninstall failed"
uninstalled TallyhoardConfig.csv TallyhoardConfig.previous.csv

step "just for me, in a profile folder whose name has a space and a character outside ASCII"
# The installer reads its tallyhoard-names' answers in the ANSI code page: a profile folder's
# name must not reach a path garbled (here a folder of the garbled name, on Windows a refusal).
local_app_data='C:\users\Jürgen Smith\AppData\Local'
mkdir -p "$(unix_path "$local_app_data")"
wine reg add "$shell_folders" /v 'Local AppData' /t REG_EXPAND_SZ /d "$local_app_data" /f >/dev/null 2>&1
profile_folders="$(ls -A "$drive/users")"
just_for_me
bundle="$(unix_path "$local_app_data\\Programs\\Common\\VST3\\Tallyhoard.vst3")"
programs="$(unix_path "$local_app_data\\Programs\\Tallyhoard")"
[ "$(as_standard_user "$(installer_command "$newer")")" = 0 ] || fail "installing just for me into $local_app_data failed"
[ -f "$bundle/Contents/x86_64-win/Tallyhoard.vst3" ] && [ -f "$programs/uninstall.exe" ] || fail "not installed into $local_app_data"
[ "$(ls -A "$drive/users")" = "$profile_folders" ] || fail "the install made a folder beside the profiles: $(ls "$drive/users")"
[ "$(as_standard_user "\"$local_app_data\\Programs\\Tallyhoard\\uninstall.exe\" /S")" = 0 ] || fail "uninstalling from $local_app_data failed"
[ ! -e "$bundle" ] && [ ! -e "$programs" ] && [ -z "$(registry)" ] || fail "uninstalling from $local_app_data left the install"
wine reg add "$shell_folders" /v 'Local AppData' /t REG_EXPAND_SZ /d '%USERPROFILE%\AppData\Local' /f >/dev/null 2>&1

echo "the installer passed every step"
