#!/usr/bin/env bash
# scripts/install.sh into a home folder of its own, over a bundle whose names a cut-short
# tallyhoard-names left half changed (and an older version left a file of): everything of the
# names goes into the new bundle, and the next tallyhoard-names puts the older names back;
# two runs at once, and runs killed at any moment, leave the bundle whole and every name file
# in it. The build is the tree the tests run from (scripts/build.sh stands in for it).
#
#   install-script-test.sh SOURCE_ROOT BUILD_TREE FAULT_INJECTION.so
set -euo pipefail
source_root="$(realpath "${1:?usage: install-script-test.sh SOURCE_ROOT BUILD_TREE FAULT_INJECTION.so}")"
build="$(realpath "${2:?}")"
fault_injection="$(realpath "${3:?}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "--- $*"; }

cp -r "$source_root/scripts" "$source_root/third-party" "$source_root/CMakeLists.txt" "$work/"
# Stands in for the build, which is done: like two builds in one tree, it breaks when another
# one is running.
cat > "$work/scripts/build.sh" <<EOF
#!/bin/sh
exec 3> "$work/build-running"
flock -n 3 || { echo "ninja: error: file truncated: another build is running in this tree" >&2; exit 1; }
sleep 0.3
EOF
# A tree of the test's own with what the suite built, so that it takes turns with no one else.
tree="$work/build"
mkdir -p "$tree/Tallyhoard_artefacts/Release/VST3" "$tree/tools"
cp -r "$build/Tallyhoard_artefacts/Release/VST3/Tallyhoard.vst3" "$tree/Tallyhoard_artefacts/Release/VST3/"
cp "$build/tools/tallyhoard-names" "$build/tools/tallyhoard-inspect" "$tree/tools/"
cp -r "$build/reaper" "$tree/"
export TALLYHOARD_BUILD_DIR="$tree"
unset TALLYHOARD_BUILD_TREES_HELD
export HOME="$work/home"
mkdir -p "$HOME"
install_script() { "$work/scripts/install.sh" > "$work/said.txt" 2>&1; }
names_tool() { "$HOME/.local/bin/tallyhoard-names" "$@" > "$work/said.txt" 2>&1; }
bundle="$HOME/.vst3/Tallyhoard.vst3"
folder="$(dirname "$("$build/tools/tallyhoard-names" --where "$bundle")")"
module="$folder/Tallyhoard.so"
same() { cmp -s "$1" "$2" || fail "$3: $(cat "$2" 2>&1 | head -3)"; }
for set in older current fresh; do echo "$set names" > "$work/$set.csv"; done

step "a first install"
install_script || fail "the first install: $(cat "$work/said.txt")"
[ -f "$module" ] || fail "no module at $module"

step "over names that a cut-short tallyhoard-names left half changed"
names_tool --install "$work/older.csv" && names_tool --install "$work/current.csv" || fail "installing names: $(cat "$work/said.txt")"
# Killed after it has set the previous names aside and put a copy of the current ones in
# their place: the older names are only in the file it set aside.
status=0
LD_PRELOAD="$fault_injection" TALLYHOARD_FAULT=rename:3:kill "$HOME/.local/bin/tallyhoard-names" \
    --install "$work/fresh.csv" > /dev/null 2>&1 || status=$?
[ "$status" = 137 ] || fail "tallyhoard-names was not killed where it should have been ($status)"
echo "replaced names" > "$folder/TallyhoardConfig.previous.csv.new"    # from the older version
install_script || fail "the install over them: $(cat "$work/said.txt")"
grep -q "cut short before it had installed its names; it is undone now" "$work/said.txt" \
    || fail "the install did not settle what was left: $(cat "$work/said.txt")"
[ "$(cd "$folder" && ls TallyhoardConfig*)" = "$(printf '%s\n' TallyhoardConfig.csv TallyhoardConfig.previous.csv \
                                                              TallyhoardConfig.previous.csv.new)" ] \
    || fail "the new bundle holds $(ls "$folder"), not the settled names and the older version's file"
same "$work/current.csv" "$folder/TallyhoardConfig.csv" "the name file"
same "$work/older.csv" "$folder/TallyhoardConfig.previous.csv" "the older names"
[ "$(cat "$folder/TallyhoardConfig.previous.csv.new")" = "replaced names" ] || fail "the older version's file changed"
rm "$folder/TallyhoardConfig.previous.csv.new"

# The bundle is whole, and its names are those installed, after whatever happened.
check() {
    [ -f "$module" ] || fail "$1: no module in $bundle ($(ls -a "$HOME/.vst3"))"
    same "$work/current.csv" "$folder/TallyhoardConfig.csv" "$1: the name file"
    same "$work/older.csv" "$folder/TallyhoardConfig.previous.csv" "$1: the previous names"
}

step "two runs at once, each building first"
"$work/scripts/install.sh" > "$work/one.txt" 2>&1 & one=$!
"$work/scripts/install.sh" > "$work/two.txt" 2>&1 & two=$!
wait "$one" || fail "the first of two runs: $(cat "$work/one.txt")"
wait "$two" || fail "the second of two runs: $(cat "$work/two.txt")"
check "after two runs at once"

step "runs killed at random moments, each followed by one that finishes"
for attempt in $(seq 1 12); do
    setsid "$work/scripts/install.sh" > /dev/null 2>&1 & run=$!
    sleep "0.$(printf '%03d' $((RANDOM % 600)))"
    kill -9 -- "-$run" 2>/dev/null || true
    wait "$run" 2>/dev/null || true
    install_script || fail "the run after a killed one ($attempt): $(cat "$work/said.txt")"
    check "after a killed run ($attempt)"
done
[ -z "$(ls -A "$HOME/.vst3" | grep -v -e '^Tallyhoard.vst3$' -e '^.Tallyhoard.vst3.lock$')" ] \
    || fail "left in $HOME/.vst3: $(ls -A "$HOME/.vst3")"

step "names in the built bundle are no one's: the install leaves them out and keeps the user's"
built_names="$(dirname "$("$build/tools/tallyhoard-names" --where "$tree/Tallyhoard_artefacts/Release/VST3/Tallyhoard.vst3")")"
echo "a developer's names" > "$built_names/TallyhoardConfig.csv"
install_script || fail "the install from a tree whose bundle holds names: $(cat "$work/said.txt")"
rm "$built_names/TallyhoardConfig.csv"
grep -qF "left out TallyhoardConfig.csv" "$work/said.txt" || fail "the install did not say it left the tree's names out: $(cat "$work/said.txt")"
check "after an install from a tree whose bundle holds names"

step "a bundle that only keeps names, its module taken away, is replaced with them"
rm "$module"
install_script || fail "the install over a bundle without its module: $(cat "$work/said.txt")"
check "after an install over a bundle without its module"

step "a name file that is a link goes into the new bundle as the same link"
mv "$folder/TallyhoardConfig.previous.csv" "$work/linked-previous.csv"
ln -s "../../../../../linked-previous.csv" "$folder/TallyhoardConfig.previous.csv"
[ "$(cat "$folder/TallyhoardConfig.previous.csv")" = "older names" ] || fail "the test's link does not reach its file"
(cd "$work" && install_script) || fail "the install over a linked previous file: $(cat "$work/said.txt")"
[ "$(readlink "$folder/TallyhoardConfig.previous.csv")" = "../../../../../linked-previous.csv" ] \
    || fail "the new bundle's previous file is not the same link: $(ls -l "$folder")"
[ -z "$(find "$work" -maxdepth 1 -type l)" ] || fail "the install made a link where it should not: $(find "$work" -maxdepth 1 -type l)"
rm "$folder/TallyhoardConfig.previous.csv"
mv "$work/linked-previous.csv" "$folder/TallyhoardConfig.previous.csv"
check "after an install over a linked previous file"

step "a first install beside one for the whole system starts with its name file, and leaves that one as it is"
# /usr/lib/vst3 for this run alone: an overlay of /usr/lib in a mount namespace of its own.
system="$work/usr-lib/vst3/Tallyhoard.vst3"
mkdir -p "$(dirname "$system")" "$work/overlay-work" "$work/other-home"
cp -r "$build/Tallyhoard_artefacts/Release/VST3/Tallyhoard.vst3" "$system"
system_names="$(dirname "$("$build/tools/tallyhoard-names" --where "$system")")"
echo "system names" > "$system_names/TallyhoardConfig.csv"
echo "system's previous names" > "$system_names/TallyhoardConfig.previous.csv"
with_system_folder() {   # COMMAND...: run with the test's /usr/lib/vst3, in a mount namespace of its own
    unshare -m sh -ec 'mount -t overlay overlay -o "lowerdir=/usr/lib,upperdir=$1,workdir=$2" /usr/lib
                       shift 2; exec "$@"' - "$work/usr-lib" "$work/overlay-work" "$@"
}
if with_system_folder true 2>/dev/null; then
    HOME="$work/other-home" with_system_folder "$work/scripts/install.sh" \
        > "$work/said.txt" 2>&1 || fail "the install beside one for the whole system: $(cat "$work/said.txt")"
    grep -qF "Copied /usr/lib/vst3/Tallyhoard.vst3/" "$work/said.txt" \
        || fail "the install did not say that it copied the system's names: $(cat "$work/said.txt")"
    own="$(dirname "$("$build/tools/tallyhoard-names" --where "$work/other-home/.vst3/Tallyhoard.vst3")")"
    same "$system_names/TallyhoardConfig.csv" "$own/TallyhoardConfig.csv" "the names the first install started with"
    [ "$(cat "$system_names/TallyhoardConfig.csv")" = "system names" ] || fail "the system's names changed"
    [ "$(cat "$system_names/TallyhoardConfig.previous.csv")" = "system's previous names" ] || fail "the system's previous names changed"
else
    echo "(skipped: no mount namespace with an overlay of /usr/lib here)"
fi

echo "scripts/install.sh kept every name file through every run"
