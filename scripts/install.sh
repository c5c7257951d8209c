#!/usr/bin/env bash
# Builds the plug-in and installs it for this user, with its tools and the REAPER script kit,
# then shows what a host sees of it: the bundle into ~/.vst3, tallyhoard-inspect and
# tallyhoard-names into ~/.local/bin, the kit into REAPER's Scripts/Tallyhoard folder.
# A TallyhoardConfig.csv already inside the installed bundle is kept, and the names it
# replaced (TallyhoardConfig.previous.csv) too, with whatever else tallyhoard-names left
# there; a first install beside a Tallyhoard installed for the whole system starts with that
# one's names. Installs only the packages the plug-in and its tools need.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
# The tree stays this run's until its bundle and tools are copied out of it.
lock_build_tree
"$root/scripts/build.sh" Tallyhoard_VST3 tallyhoard-inspect tallyhoard-names
build="$build_dir"

built="$build/Tallyhoard_artefacts/Release/VST3/Tallyhoard.vst3"
target="$HOME/.vst3/Tallyhoard.vst3"
staging="$HOME/.vst3/.Tallyhoard.vst3.staging"
replaced="$HOME/.vst3/.Tallyhoard.vst3.replaced"

# Where a bundle's plug-in reads its name file: the tool knows the plug-in's rule.
names_folder() { dirname "$("$build/tools/tallyhoard-names" --where "$1")"; }

# Holds, on descriptor 9, the lock that tallyhoard-names takes on a bundle's names. A run of
# it deletes the lock file as it lets go, so a lock got on a file that no longer has the name
# is no lock: it is taken again, as the tool does.
lock_names() {
    local lock deadline=$((SECONDS + 10))
    lock="$(names_folder "$1")/TallyhoardConfig.lock"
    while :; do
        if [ -L "$lock" ] || ! exec 9>>"$lock"; then
            fail "cannot lock $lock: if no tallyhoard-names is running, delete it and run this again"
        fi
        if flock -w 1 9; then
            [ "$(stat -c %d:%i "$lock" 2>/dev/null)" = "$(stat -L -c %d:%i /dev/fd/9)" ] && return
        elif [ "$SECONDS" -ge "$deadline" ]; then
            fail "tallyhoard-names is changing the names in $1: run this again when it has finished"
        fi
        exec 9>&-
    done
}

# The new bundle is staged beside the old one, which is moved aside before the new one takes
# its place, so that at every moment the user's names are in one of them. One run at a time,
# and no tallyhoard-names --install in the old bundle meanwhile: both hold their locks.
mkdir -p "$HOME/.vst3"
exec 8>"$HOME/.vst3/.Tallyhoard.vst3.lock"
flock -w 60 8 || fail "another scripts/install.sh is installing into $HOME/.vst3"
if [ ! -e "$target" ] && [ -d "$replaced" ]; then
    mv "$replaced" "$target"        # a run cut short between the two moves below
    say "put back $target, which an earlier run had moved aside"
fi
rm -rf "$staging" "$replaced"
cp -r "$built" "$staging"
if [ -d "$target" ]; then
    lock_names "$target"
    # Every file of the names goes along: the name file, the names it replaced, and what a
    # tallyhoard-names that was cut short left (perhaps the only copy of older names, which
    # its next run puts back), links as links. The lock is the old bundle's own.
    old_names="$(names_folder "$target")" new_names="$(names_folder "$staging")"
    for names in "$old_names"/TallyhoardConfig*; do
        if [ "$(basename "$names")" != TallyhoardConfig.lock ] && { [ -f "$names" ] || [ -L "$names" ]; }; then
            cp -pP "$names" "$new_names/"
            say "kept your $(basename "$names")"
        fi
    done
    mv "$target" "$replaced"
elif installed="$("$build/tools/tallyhoard-names" --where 2>/dev/null)"; then
    # Installed for the whole system, which hosts look in after this folder: that bundle stays,
    # and this one starts with its names.
    for names in "$installed" "$(dirname "$installed")/TallyhoardConfig.previous.csv"; do
        if [ -f "$names" ]; then
            cp -p "$names" "$(names_folder "$staging")/"
            say "copied the $(basename "$names") of $(dirname "$installed"), which hosts will now find after this one"
        fi
    done
fi
mv "$staging" "$target"
rm -rf "$replaced"
exec 9>&- 8>&-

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
