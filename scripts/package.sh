#!/usr/bin/env bash
# Builds both modules and makes the archives users download, in dist/:
#   Tallyhoard-VERSION-windows-x86_64.zip     Tallyhoard.vst3, tallyhoard-names.exe, tallyhoard-inspect.exe, reaper/
#   Tallyhoard-VERSION-linux-x86_64.tar.gz    Tallyhoard.vst3, tallyhoard-names, tallyhoard-inspect, reaper/
#   Tallyhoard-VERSION-windows-x86_64-installer.exe   the same as the zip, installed in one step
#   SHA256SUMS                                 the SHA-256 of all three
# Each carries LICENSE and THIRD-PARTY-NOTICES.txt.
# The Windows module is cross-built with clang and mingw-w64 and tested under Wine.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

version="$project_version"
dist="$root/dist"

linux="$("$root/scripts/build.sh" Tallyhoard_VST3 tallyhoard-inspect tallyhoard-names | tail -n 1)"
windows="$("$root/scripts/build-windows.sh" Tallyhoard_VST3 tallyhoard-inspect tallyhoard-names | tail -n 1)"

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT

# One folder per archive, named after it, holding the bundle, the two tools, the REAPER
# script kit and the licences.
pack() {
    local tree="$1" name="$2" platform="$3" suffix="$4"
    mkdir -p "$stage/$name/reaper"
    cp -r "$tree/Tallyhoard_artefacts/Release/VST3/Tallyhoard.vst3" "$stage/$name/"
    cp "$tree/tools/tallyhoard-names$suffix" "$tree/tools/tallyhoard-inspect$suffix" "$root/LICENSE" "$stage/$name/"
    cp "$root"/reaper/*.lua "$stage/$name/reaper/"
    "$lib/notices.sh" "$platform" > "$stage/$name/THIRD-PARTY-NOTICES.txt"
}

rm -rf "$dist"
mkdir -p "$dist"

windows_name="Tallyhoard-$version-windows-x86_64"
pack "$windows" "$windows_name" windows .exe
(cd "$stage" && find "$windows_name" | sort | zip -q -X -@ "$dist/$windows_name.zip")

linux_name="Tallyhoard-$version-linux-x86_64"
pack "$linux" "$linux_name" linux ""
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner -czf "$dist/$linux_name.tar.gz" "$linux_name"

"$lib/windows-installer.sh" "$dist/$windows_name-installer.exe" "$version" >/dev/null

(cd "$dist" && sha256sum "$windows_name.zip" "$windows_name-installer.exe" "$linux_name.tar.gz" > SHA256SUMS)
cat "$dist/SHA256SUMS"
