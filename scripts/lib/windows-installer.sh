#!/usr/bin/env bash
# Makes the Windows installer (packaging/Tallyhoard.nsi, with Debian's NSIS) from the Windows
# cross-build: the bundle, the two tools, the REAPER script kit, LICENSE and the third-party
# notices. VERSION defaults to the project's; the tests give another to try an upgrade.
#
#   scripts/lib/windows-installer.sh OUTPUT.exe [VERSION]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

output="$(realpath -m "${1:?usage: windows-installer.sh OUTPUT.exe [VERSION]}")"
version="${2:-$project_version}"

windows="$("$root/scripts/build-windows.sh" Tallyhoard_VST3 tallyhoard-inspect tallyhoard-names | tail -n 1)"

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
stage_release "$windows" "$stage" windows      # NSIS keeps each file's time, which is the commit's

# Every file the installer puts in place, and the folders it makes, so that the uninstaller
# removes exactly those (deepest first) and nothing a user added, such as the name file.
# Each file is "staged path|destination folder".
to_windows() { tr / '\\' <<< "$1"; }
files=()
for file in LICENSE THIRD-PARTY-NOTICES.txt tallyhoard-names.exe tallyhoard-inspect.exe; do
    files+=("$file|\$INSTDIR")
done
while read -r file; do
    files+=("$file|\$VST3Folder\\$(to_windows "$(dirname "$file")")")
done < <(cd "$stage" && find Tallyhoard.vst3 -type f | LC_ALL=C sort)
for file in "$stage"/reaper/*.lua; do     # into REAPER, and a copy for any other REAPER
    files+=("reaper/$(basename "$file")|\$KitFolder" "reaper/$(basename "$file")|\$INSTDIR\\reaper")
done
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
} > "$stage/files.nsh"

# By the files' sizes, not the blocks a file system gives them, so that it is the same everywhere.
size_kb="$(du -s --apparent-size --block-size=1K --exclude=files.nsh "$stage" | cut -f1)"
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DFILES="$stage/files.nsh" -DSIZE_KB="$size_kb" \
         -DOUTFILE="$output" "$root/packaging/Tallyhoard.nsi" >&2
echo "$output"
