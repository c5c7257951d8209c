#!/usr/bin/env bash
# Builds the plug-in, installs the bundle into ~/.vst3 and shows what a host sees of it.
# A TallyhoardConfig.csv already inside the installed bundle is kept.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/build.sh" Tallyhoard_VST3 tallyhoard-inspect

built="$root/build/Tallyhoard_artefacts/Release/VST3/Tallyhoard.vst3"
target="$HOME/.vst3/Tallyhoard.vst3"
names="$target/Contents/x86_64-linux/TallyhoardConfig.csv"

# The new bundle is staged beside the old one, so a failure never loses the user's names.
staging="$HOME/.vst3/.Tallyhoard.vst3.staging"
mkdir -p "$HOME/.vst3"
rm -rf "$staging"
cp -r "$built" "$staging"
if [ -f "$names" ]; then
    cp -p "$names" "$staging/Contents/x86_64-linux/"
    echo "tallyhoard: kept your TallyhoardConfig.csv" >&2
fi
rm -rf "$target"
mv "$staging" "$target"

echo "tallyhoard: installed $target" >&2
"$root/build/tools/tallyhoard-inspect" "$target"
