#!/usr/bin/env bash
# Builds the plug-in, installs the bundle into ~/.vst3 and the tools (tallyhoard-inspect,
# tallyhoard-names) into ~/.local/bin, and shows what a host sees of the plug-in.
# A TallyhoardConfig.csv already inside the installed bundle is kept.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/build.sh" Tallyhoard_VST3 tallyhoard-inspect tallyhoard-names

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

tools="$HOME/.local/bin"
mkdir -p "$tools"
install -m 755 "$root/build/tools/tallyhoard-inspect" "$root/build/tools/tallyhoard-names" "$tools/"

echo "tallyhoard: installed $target, and tallyhoard-inspect and tallyhoard-names in $tools" >&2
"$tools/tallyhoard-inspect" "$target"
