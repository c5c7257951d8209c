#!/usr/bin/env bash
# Builds the release files twice and compares them byte for byte. The first build is
# scripts/package.sh on the trees the suite has just tested (TALLYHOARD_BUILD_DIR and
# TALLYHOARD_WINDOWS_BUILD_DIR), or the release's own files when scripts/release.sh runs the
# suite (TALLYHOARD_RELEASE_FILES). The second is the rebuild anyone can make from the first
# build's source archive: unpacked in another folder, with an empty cache (but for the build's
# Wine prefix and the compiler cache, which are no inputs), without the network (in a network
# namespace of its own where the machine allows one; else with downloads forbidden), in another
# time zone, locale and umask, and with no SOURCE_DATE_EPOCH given. An object the compiler
# cache hands it was compiled from the same preprocessed sources with the same flags;
# TALLYHOARD_REBUILD_OWN_COMPILER_CACHE=1 (as scripts/release.sh sets) gives the rebuild a
# cache that only such rebuilds fill, so that it compiles what it has not compiled itself. On
# a difference it names the files, and inside an archive the files that differ; with
# diffoscope installed, it also shows where.
#
#   reproducible-test.sh WORK_FOLDER LOCALES
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/wine-env.sh"
work="$(realpath -m "${1:?usage: reproducible-test.sh WORK_FOLDER LOCALES}")"
locales="$(realpath "${2:?usage: reproducible-test.sh WORK_FOLDER LOCALES}")"
mkdir -p "$work"
# The work folder is this test's own: what an older form of it left there goes.
rm -rf "$work/copy" "$work/first-trees"
[ ! -d "$work/first" ] || [ -f "$work/first/$output_marker" ] || rm -rf "$work/first"

if [ -n "${TALLYHOARD_RELEASE_FILES:-}" ]; then
    first="$(realpath "$TALLYHOARD_RELEASE_FILES")"
    say "release files, first build: those in $first"
else
    first="$work/first"
    say "release files, first build (from $root, in $build_dir and $windows_build_dir)"
    "$root/scripts/package.sh" "$first" >/dev/null
    say "first build: $((SECONDS / 60)) min $((SECONDS % 60)) s"
fi

sources=("$first"/Tallyhoard-*-source.tar.gz)
[ ${#sources[@]} = 1 ] && [ -f "${sources[0]}" ] || { echo "FAIL: no single source archive in $first"; exit 1; }
rm -rf "$work/rebuild" "$work/second" "$work/unpacked"
mkdir -p "$work/rebuild"
tar -xzf "${sources[0]}" -C "$work/rebuild"
tree="$(echo "$work/rebuild"/Tallyhoard-*-source)"
# The build's Wine prefix, in which it runs JUCE's manifest helper, is no input of the files:
# the rebuild borrows the machine's instead of making one and keeping it in the tree.
if [ -d "$build_wine_prefix" ]; then
    mkdir -p "$tree/.cache/tallyhoard"
    ln -s "$build_wine_prefix" "$tree/.cache/tallyhoard/wine-build"
fi

# The rebuild's environment: nothing of this build's, and a cache made for it, empty. The
# cache lies inside the unpacked tree, so that the compiler cache finds the rebuilds' objects
# under the same relative paths whichever clone runs this. Another builder: another time
# zone, a German locale (which collates and spells otherwise) and a umask that lets no one else
# read.
compiler_cache="$CCACHE_DIR"
[ -z "${TALLYHOARD_REBUILD_OWN_COMPILER_CACHE:-}" ] || compiler_cache="$cache/ccache-rebuilds"
rebuild_env=(env -u SOURCE_DATE_EPOCH -u TALLYHOARD_BUILD_DIR -u TALLYHOARD_WINDOWS_BUILD_DIR -u TALLYHOARD_BUILD_TREES_HELD
             -u TALLYHOARD_SOURCES -u TALLYHOARD_RELEASE_FILES -u TALLYHOARD_SIGN_PKCS12 -u TALLYHOARD_SIGN_PASSWORD_FILE
             -u TALLYHOARD_SIGN_TIMESTAMP_URL -u TALLYHOARD_SIGNATURES -u CCACHE_DISABLE -u LANGUAGE
             XDG_CACHE_HOME="$tree/.cache" TALLYHOARD_CCACHE_DIR="$compiler_cache" TZ=Pacific/Kiritimati
             LOCPATH="$locales" LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8)
# A signed release is rebuilt with its own signatures attached.
signatures=("$first"/Tallyhoard-*-windows-signatures.tar.gz)
[ ! -f "${signatures[0]}" ] || rebuild_env+=(TALLYHOARD_SIGNATURES="${signatures[0]}")
if unshare -n true 2>/dev/null; then
    offline=(unshare -n --)
    say "release files, second build (from $tree, in a network namespace without a network)"
else
    offline=()
    rebuild_env+=(TALLYHOARD_OFFLINE=1)
    say "release files, second build (from $tree; no network namespace allowed here, so downloads are forbidden instead)"
fi
started=$SECONDS
(umask 077 && cd "$tree" && "${offline[@]}" "${rebuild_env[@]}" scripts/package.sh "$work/second" >/dev/null)
say "second build: $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s"

# The files inside an archive, unpacked into FOLDER.
unpack() {
    mkdir -p "$2"
    case "$1" in
        *.zip)    unzip -q "$1" -d "$2" ;;
        *.tar.gz) tar -xzf "$1" -C "$2" ;;
    esac
}

different=0
for file in "$first"/*; do
    name="$(basename "$file")"
    [ "$name" != RELEASE-NOTES.md ] || continue     # written by release.sh, not by the build
    cmp -s "$file" "$work/second/$name" && continue
    different=$((different + 1))
    echo "DIFFERS: $name"
    if [[ "$name" == *.zip || "$name" == *.tar.gz ]]; then
        unpack "$file" "$work/unpacked/first/$name"
        unpack "$work/second/$name" "$work/unpacked/second/$name"
        diff -rq "$work/unpacked/first/$name" "$work/unpacked/second/$name" | sed 's/^/  /' || true
    fi
    if command -v diffoscope >/dev/null; then
        diffoscope "$file" "$work/second/$name" | head -n 60 || true
    fi
done
[ "$(ls "$first" | grep -vx RELEASE-NOTES.md)" = "$(ls "$work/second")" ] \
    || { echo "DIFFERS: the lists of files"; different=$((different + 1)); }

paste "$first/SHA256SUMS" "$work/second/SHA256SUMS" | awk -F'\t' '{ printf "first:  %s\nsecond: %s\n", $1, $2 }'
[ "$different" = 0 ] || { echo "FAIL: $different release files differ between the two builds"; exit 1; }
echo "both builds made the same release files"
