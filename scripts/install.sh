#!/usr/bin/env bash
# Builds the plug-in and installs it for this user, with its tools and the REAPER script kit,
# then shows what a host sees of it: the bundle into ~/.vst3, tallyhoard-inspect and
# tallyhoard-names into ~/.local/bin, the kit into REAPER's Scripts/Tallyhoard folder.
# Every file of the installed bundle's names goes into the new one (tallyhoard-names
# --replace-bundle); a first install beside a Tallyhoard installed for the whole system
# starts with that one's name file. Installs only the packages the plug-in and its tools need.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
# The tree stays this run's until its bundle and tools are copied out of it.
lock_build_tree
"$root/scripts/build.sh" Tallyhoard_VST3 tallyhoard-inspect tallyhoard-names
build="$build_dir"

target="$HOME/.vst3/Tallyhoard.vst3"
staging="$HOME/.vst3/.Tallyhoard.vst3.staging"
replaced="$HOME/.vst3/.Tallyhoard.vst3.replaced"

names_tool="$build/tools/tallyhoard-names"

# The new bundle is staged beside the old one, which is moved aside before the new one takes
# its place, so that at every moment the user's names are in one of them. One run at a time;
# tallyhoard-names carries the names over and swaps the two while no change to them can run.
mkdir -p "$HOME/.vst3"
exec 8>"$HOME/.vst3/.Tallyhoard.vst3.lock"
flock -w 60 8 || fail "another scripts/install.sh is installing into $HOME/.vst3"
if [ ! -e "$target" ] && [ -d "$replaced" ]; then
    mv "$replaced" "$target"        # a run cut short between the two moves of the swap
    say "put back $target, which an earlier run had moved aside"
fi
if { [ -L "$target" ] || [ -e "$target" ]; } && [ ! -d "$target" ]; then
    fail "$target is not a bundle folder (a file, or a link to none): move it away and run this again"
fi
rm -rf "$staging" "$replaced"
copy_built_bundle "$build" "$staging"
if [ -d "$target" ]; then
    "$names_tool" --replace-bundle "$staging" "$target" "$replaced" >&2
elif installed="$("$names_tool" --where 2>/dev/null)"; then
    # Installed for the whole system, which hosts look in after this folder: that bundle stays,
    # and this one starts with its names.
    "$names_tool" --backup "$(dirname "$("$names_tool" --where "$staging")")/$(basename "$installed")" >&2
    mv "$staging" "$target"
else
    mv "$staging" "$target"
fi
rm -rf "$replaced"
exec 8>&-

tools="$HOME/.local/bin"
mkdir -p "$tools"
install -m 755 "$build/tools/tallyhoard-inspect" "$build/tools/tallyhoard-names" "$tools/"

# REAPER's resource folder on Linux.
kit="${XDG_CONFIG_HOME:-$HOME/.config}/REAPER/Scripts/Tallyhoard"
mkdir -p "$kit"
install -m 644 "$build"/reaper/*.lua "$kit/"
exec 7>&-

say "installed $target, tallyhoard-inspect and tallyhoard-names in $tools, and the REAPER script kit in $kit"
"$tools/tallyhoard-inspect" "$target"
