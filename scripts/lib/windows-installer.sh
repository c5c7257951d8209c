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
cp -r "$windows/Tallyhoard_artefacts/Release/VST3/Tallyhoard.vst3" "$stage/"
cp "$windows/tools/tallyhoard-names.exe" "$windows/tools/tallyhoard-inspect.exe" "$root/LICENSE" "$stage/"
mkdir "$stage/reaper"
cp "$root"/reaper/*.lua "$stage/reaper/"
"$lib/notices.sh" windows > "$stage/THIRD-PARTY-NOTICES.txt"

# Every file the installer puts in place, and the folders it makes, so that the uninstaller
# removes exactly those (deepest first) and nothing a user added, such as the name file.
to_windows() { tr / '\\' <<< "$1"; }
{
    echo '!macro InstallFiles'
    echo '    SetOutPath "$INSTDIR"'
    for file in LICENSE THIRD-PARTY-NOTICES.txt tallyhoard-names.exe tallyhoard-inspect.exe; do
        echo "    File \"$stage/$file\""
    done
    (cd "$stage" && find Tallyhoard.vst3 -type f | LC_ALL=C sort) | while read -r file; do
        echo "    SetOutPath \"\$COMMONFILES64\\VST3\\$(to_windows "$(dirname "$file")")\""
        echo "    File \"$stage/$file\""
    done
    echo '    SetOutPath "$APPDATA\REAPER\Scripts\Tallyhoard"'
    for file in "$stage"/reaper/*.lua; do echo "    File \"$file\""; done
    echo '!macroend'

    echo '!macro UninstallFiles'
    for file in LICENSE THIRD-PARTY-NOTICES.txt tallyhoard-names.exe tallyhoard-inspect.exe; do
        echo "    Delete \"\$INSTDIR\\$file\""
    done
    (cd "$stage" && find Tallyhoard.vst3 -type f | LC_ALL=C sort) | while read -r file; do
        echo "    Delete \"\$COMMONFILES64\\VST3\\$(to_windows "$file")\""
    done
    (cd "$stage" && find Tallyhoard.vst3 -type d | LC_ALL=C sort -r) | while read -r folder; do
        echo "    RMDir \"\$COMMONFILES64\\VST3\\$(to_windows "$folder")\""
    done
    for file in "$stage"/reaper/*.lua; do echo "    Delete \"\$APPDATA\\REAPER\\Scripts\\Tallyhoard\\$(basename "$file")\""; done
    echo '    RMDir "$APPDATA\REAPER\Scripts\Tallyhoard"'
    echo '!macroend'
} > "$stage/files.nsh"

size_kb="$(du -sk --exclude=files.nsh "$stage" | cut -f1)"
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DFILES="$stage/files.nsh" -DSIZE_KB="$size_kb" \
         -DOUTFILE="$output" "$root/packaging/Tallyhoard.nsi" >&2
echo "$output"
