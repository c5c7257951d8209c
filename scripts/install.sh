#!/usr/bin/env bash
# Builds the plug-in, installs the bundle into ~/.vst3, the tools (tallyhoard-inspect,
# tallyhoard-names) into ~/.local/bin and the REAPER script kit into REAPER's Scripts/Tallyhoard
# folder, and shows what a host sees of the plug-in.
# A TallyhoardConfig.csv already inside the installed bundle is kept.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$("$root/scripts/build.sh" Tallyhoard_VST3 tallyhoard-inspect tallyhoard-names | tail -n 1)"

built="$build/Tallyhoard_artefacts/Release/VST3/Tallyhoard.vst3"
target="$HOME/.vst3/Tallyhoard.vst3"

# The name file lies beside the module, in the one folder of Contents that is not Resources.
for folder in "$built"/Contents/*/; do
    [ "$(basename "$folder")" = Resources ] || module_folder="Contents/$(basename "$folder")"
done
names="$target/$module_folder/TallyhoardConfig.csv"

# The new bundle is staged beside the old one, so a failure never loses the user's names.
staging="$HOME/.vst3/.Tallyhoard.vst3.staging"
mkdir -p "$HOME/.vst3"
rm -rf "$staging"
cp -r "$built" "$staging"
if [ -f "$names" ]; then
    cp -p "$names" "$staging/$module_folder/"
    echo "tallyhoard: kept your TallyhoardConfig.csv" >&2
fi
rm -rf "$target"
mv "$staging" "$target"

tools="$HOME/.local/bin"
mkdir -p "$tools"
install -m 755 "$build/tools/tallyhoard-inspect" "$build/tools/tallyhoard-names" "$tools/"

# REAPER's resource folder on Linux.
kit="${XDG_CONFIG_HOME:-$HOME/.config}/REAPER/Scripts/Tallyhoard"
mkdir -p "$kit"
install -m 644 "$root"/reaper/*.lua "$kit/"

echo "tallyhoard: installed $target, tallyhoard-inspect and tallyhoard-names in $tools, and the REAPER script kit in $kit" >&2
"$tools/tallyhoard-inspect" "$target"
