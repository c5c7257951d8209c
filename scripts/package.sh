#!/usr/bin/env bash
# Builds both modules from nothing and makes the files users download, in OUTPUT (default
# dist/):
#   Tallyhoard-VERSION-windows-x86_64.zip     Tallyhoard.vst3, tallyhoard-names.exe, tallyhoard-inspect.exe, reaper/
#   Tallyhoard-VERSION-linux-x86_64.tar.gz    Tallyhoard.vst3, tallyhoard-names, tallyhoard-inspect, reaper/
#   Tallyhoard-VERSION-windows-x86_64-installer.exe   the same as the zip, installed in one step
#   SHA256SUMS                                 the SHA-256 of all three
# Each carries LICENSE and THIRD-PARTY-NOTICES.txt. The Windows module is cross-built with
# clang and mingw-w64 and tested under Wine.
#
# The files depend only on the commit, so anyone can rebuild them and compare (docs/release.md):
# fresh build trees (TALLYHOARD_RELEASE_DIR, default build-release/), the commit's time for
# every time stamp, sorted archives without owners, and links without time stamps.
#
#   scripts/package.sh [OUTPUT]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

version="$project_version"
dist="$(realpath -m "${1:-$root/dist}")"
release_trees="$(realpath -m "${TALLYHOARD_RELEASE_DIR:-$root/build-release}")"
SOURCE_DATE_EPOCH="$(release_epoch)"
export SOURCE_DATE_EPOCH

# Trees of their own, made afresh: an older tree keeps objects built with another
# SOURCE_DATE_EPOCH, which the build does not see as a change.
rm -rf "$release_trees"
export TALLYHOARD_BUILD_DIR="$release_trees/linux" TALLYHOARD_WINDOWS_BUILD_DIR="$release_trees/windows"
linux="$("$root/scripts/build.sh" Tallyhoard_VST3 tallyhoard-inspect tallyhoard-names | tail -n 1)"
windows="$("$root/scripts/build-windows.sh" Tallyhoard_VST3 tallyhoard-inspect tallyhoard-names | tail -n 1)"

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT

rm -rf "$dist"
mkdir -p "$dist"

# zip keeps local times: in UTC they are the same everywhere. -X leaves out owners.
windows_name="Tallyhoard-$version-windows-x86_64"
stage_release "$windows" "$stage/$windows_name" windows
(cd "$stage" && find "$windows_name" | LC_ALL=C sort | TZ=UTC zip -q -X -@ "$dist/$windows_name.zip")

linux_name="Tallyhoard-$version-linux-x86_64"
stage_release "$linux" "$stage/$linux_name" linux
tar -C "$stage" --sort=name --format=gnu --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
    -cf - "$linux_name" | gzip -9 -n > "$dist/$linux_name.tar.gz"

"$steps/windows-installer.sh" "$dist/$windows_name-installer.exe" "$version" >/dev/null

(cd "$dist" && sha256sum "$windows_name.zip" "$windows_name-installer.exe" "$linux_name.tar.gz" > SHA256SUMS)
cat "$dist/SHA256SUMS"
