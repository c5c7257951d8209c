#!/usr/bin/env bash
# Makes the Windows installer (packaging/Tallyhoard.nsi, with Debian's NSIS) from the Windows
# cross-build: the bundle, the two tools, the REAPER script kit, LICENSE and the third-party
# notices, as stage_release puts them together (or as they are staged already: --staged).
# VERSION defaults to the project's; the tests give another to try an upgrade. With a
# certificate, the uninstaller inside and the installer are signed (scripts/steps/sign.sh).
#
#   scripts/steps/windows-installer.sh [--staged FOLDER] OUTPUT.exe [VERSION]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"

usage="usage: windows-installer.sh [--staged FOLDER] OUTPUT.exe [VERSION]"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if [ "${1:-}" = --staged ]; then
    stage="$(realpath "${2:?$usage}")"
    shift 2
else
    "$root/scripts/build-windows.sh" Tallyhoard_VST3 tallyhoard-inspect tallyhoard-names
    stage="$work/stage"
    stage_release "$windows_build_dir" "$stage" windows      # NSIS keeps each file's time, which is the commit's
fi
output="$(realpath -m "${1:?$usage}")"
version="${2:-$project_version}"

# Every file the installer puts in place, and the folders it makes, so that the uninstaller
# removes exactly those (deepest first) and nothing a user added, such as the name file.
# Each file is "staged path|destination folder". Listed in byte order, whatever the locale
# collates: the lists are in the installer and its uninstaller.
to_windows() { tr / '\\' <<< "$1"; }
files=()
for file in LICENSE THIRD-PARTY-NOTICES.txt tallyhoard-names.exe tallyhoard-inspect.exe; do
    files+=("$file|\$INSTDIR")
done
while read -r file; do
    files+=("$file|\$VST3Folder\\$(to_windows "$(dirname "$file")")")
done < <(cd "$stage" && find Tallyhoard.vst3 -type f | LC_ALL=C sort)
while read -r file; do                   # into REAPER, and a copy for any other REAPER
    files+=("$file|\$KitFolder" "$file|\$INSTDIR\\reaper")
done < <(cd "$stage" && find reaper -name '*.lua' | LC_ALL=C sort)
{
    echo '!macro InstallFiles'
    for entry in "${files[@]}"; do
        echo "    SetOutPath \"${entry#*|}\""
        echo "    File \"$stage/${entry%%|*}\""
    done
    echo '!macroend'

    echo '!macro UninstallFiles'
    for entry in "${files[@]}"; do
        echo "    Delete \"${entry#*|}\\$(basename "${entry%%|*}")\""
    done
    (cd "$stage" && find Tallyhoard.vst3 -type d | LC_ALL=C sort -r) | while read -r folder; do
        echo "    RMDir \"\$VST3Folder\\$(to_windows "$folder")\""
    done
    echo '    RMDir "$KitFolder"'
    echo '    RMDir "$INSTDIR\reaper"'
    echo '!macroend'
} > "$work/files.nsh"

# By the files' sizes alone, not the blocks or the folder sizes a file system gives them, so
# that it is the same everywhere.
size_kb="$(find "$stage" -type f -printf '%s\n' | awk '{ bytes += $1 } END { print int((bytes + 1023) / 1024) }')"
options=(-V2 -DVERSION="$version" -DSTAGE="$stage" -DFILES="$work/files.nsh" -DSIZE_KB="$size_kb" -DOUTFILE="$output")
if signing; then
    options+=(-DSIGN_UNINSTALLER="\"$steps/sign.sh\" uninstall.exe")
fi
makensis "${options[@]}" "$root/packaging/Tallyhoard.nsi" >&2
if signing; then
    "$steps/sign.sh" installer.exe "$output"
fi
