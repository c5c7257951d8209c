#!/usr/bin/env bash
# Builds the plug-in and installs it for this user, with its tools and the REAPER script kit,
# then shows what a host sees of it: the bundle into ~/.vst3, tallyhoard-inspect and
# tallyhoard-names into ~/.local/bin, the kit into REAPER's Scripts/Tallyhoard folder.
# A TallyhoardConfig.csv already inside the installed bundle is kept, and the names it
# replaced (TallyhoardConfig.previous.csv) too. Installs only the packages the plug-in and
# its tools need.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
"$root/scripts/build.sh" Tallyhoard_VST3 tallyhoard-inspect tallyhoard-names
build="$build_dir"

built="$build/Tallyhoard_artefacts/Release/VST3/Tallyhoard.vst3"
target="$HOME/.vst3/Tallyhoard.vst3"

# The name file lies beside the module, in the one folder of Contents that is not Resources.
for folder in "$built"/Contents/*/; do
    [ "$(basename "$folder")" = Resources ] || module_folder="Contents/$(basename "$folder")"
done

# The new bundle is staged beside the old one, so a failure never loses the user's names.
staging="$HOME/.vst3/.Tallyhoard.vst3.staging"
mkdir -p "$HOME/.vst3"
rm -rf "$staging"
cp -r "$built" "$staging"
for names in TallyhoardConfig.csv TallyhoardConfig.previous.csv; do
    if [ -f "$target/$module_folder/$names" ]; then
        cp -p "$target/$module_folder/$names" "$staging/$module_folder/"
        say "kept your $names"
    fi
done
rm -rf "$target"
mv "$staging" "$target"

tools="$HOME/.local/bin"
mkdir -p "$tools"
install -m 755 "$build/tools/tallyhoard-inspect" "$build/tools/tallyhoard-names" "$tools/"

# REAPER's resource folder on Linux.
kit="${XDG_CONFIG_HOME:-$HOME/.config}/REAPER/Scripts/Tallyhoard"
mkdir -p "$kit"
install -m 644 "$build"/reaper/*.lua "$kit/"

say "installed $target, tallyhoard-inspect and tallyhoard-names in $tools, and the REAPER script kit in $kit"
"$tools/tallyhoard-inspect" "$target"
