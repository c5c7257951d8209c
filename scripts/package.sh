#!/usr/bin/env bash
# Builds both modules and makes the files users download, in OUTPUT (default dist/):
#   Tallyhoard-VERSION-windows-x86_64.zip     Tallyhoard.vst3, tallyhoard-names.exe, tallyhoard-inspect.exe, reaper/
#   Tallyhoard-VERSION-linux-x86_64.tar.gz    Tallyhoard.vst3, tallyhoard-names, tallyhoard-inspect, reaper/
#   Tallyhoard-VERSION-windows-x86_64-installer.exe   the same as the zip, installed in one step
#   Tallyhoard-VERSION-source.tar.gz          the tree they were built from and every third-party input
#   SHA256SUMS                                 the SHA-256 of all of them
# Each binary archive carries LICENSE and THIRD-PARTY-NOTICES.txt. The Windows module is
# cross-built with clang and mingw-w64. With a certificate, its programs are signed
# (docs/release.md), and Tallyhoard-VERSION-windows-signatures.tar.gz holds the signatures.
#
# The files depend only on the commit, so anyone can rebuild them and compare (docs/release.md):
# the commit's time for every time stamp, sorted archives without owners, links without time
# stamps. Inside an unpacked source archive it needs no network: every input is in third-party/.
#
# OUTPUT must be new, empty, or a folder this script made: there it replaces only the files it
# wrote before, and it never deletes anything else. It builds in the trees the tests use
# (common.sh's build_dir and windows_build_dir), which are release trees, so that the files
# are made of what was tested; --fresh makes them anew first.
#
#   scripts/package.sh [--fresh] [OUTPUT]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

usage="usage: scripts/package.sh [--fresh] [OUTPUT]"
fresh=false
if [ "${1:-}" = --fresh ]; then fresh=true; shift; fi
case "${1:-}" in -*) fail "$usage" ;; esac
[ $# -le 1 ] || fail "$usage"
version="$project_version"
dist="$(realpath -m -- "${1:-$root/dist}")"
trees=("$(realpath -m "$build_dir")" "$(realpath -m "$windows_build_dir")")
for tree in "${trees[@]}"; do
    [ "$dist" != "$tree" ] || fail "$dist is a build tree: give another OUTPUT"
done
# A second run into the same folder at once would replace this one's files: the folder is
# held locked until this run ends, and each tree from its build until its files are staged.
# The builds are given no copy of the locks: Wine's server, which the Windows build starts,
# outlives them.
claim_output_folder "$dist"
exec {dist_lock}<"$dist"
flock -n "$dist_lock" || fail "another scripts/package.sh is writing into $dist: run this again when it has finished"
lock_build_tree "$build_dir" 7
lock_build_tree "$windows_build_dir" 6
SOURCE_DATE_EPOCH="$(release_epoch)"
export SOURCE_DATE_EPOCH

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/files" "$stage/signatures"
export TALLYHOARD_SIGNATURE_FOLDER="$stage/signatures"

# The source archive's tree: the files git lists (or, in an unpacked source archive, those
# its SOURCE-FILES.sha256 lists) as they are now, when the build starts, with the commit and
# the time every file is stamped with in SOURCE-COMMIT. Its third-party/ is added at the end.
# Never in it, wherever they lie in the tree: the output, the build trees, the cache and the
# compiler cache (whose contents differ from run to run), and the certificate and its password.
source_name="Tallyhoard-$version-source"
source_tree="$stage/$source_name"
not_source=()
real_root="$(realpath "$root")"
for path in "$dist" "${trees[@]}" "$cache" "$CCACHE_DIR" "${TALLYHOARD_SIGN_PKCS12:-}" "${TALLYHOARD_SIGN_PASSWORD_FILE:-}"; do
    [ -n "$path" ] || continue
    path="$(realpath -m "$path")"
    case "$path/" in "$real_root"/?*) not_source+=(":(exclude,literal)${path#"$real_root/"}") ;; esac
done
if [ -f "$source_commit_file" ]; then
    sed 's/^[0-9a-f]*  //' "$root/SOURCE-FILES.sha256" | tr '\n' '\0' > "$stage/tree-files"
else
    git -C "$root" ls-files -z --cached --others --exclude-standard -- . "${not_source[@]}" \
        | while IFS= read -r -d '' file; do if [ -e "$root/$file" ]; then printf '%s\0' "$file"; fi; done > "$stage/tree-files"
fi
mkdir -p "$source_tree/third-party"
(cd "$root" && xargs -0 -a "$stage/tree-files" cp -P --parents -t "$source_tree")
if [ -f "$source_commit_file" ]; then
    cp "$source_commit_file" "$source_tree/SOURCE-COMMIT"
else
    {
        echo "commit $(git -C "$root" rev-parse HEAD)"
        echo "time $SOURCE_DATE_EPOCH"
        [ -z "$(git -C "$root" status --porcelain -- . "${not_source[@]}")" ] \
            || echo "changed: the tree differed from the commit; SOURCE-FILES.sha256 lists it as built"
    } > "$source_tree/SOURCE-COMMIT"
fi

if [ "$fresh" = true ]; then
    for tree in "${trees[@]}"; do make_tree_anew "$tree"; done
fi
export TALLYHOARD_BUILD_DIR="$build_dir" TALLYHOARD_WINDOWS_BUILD_DIR="$windows_build_dir"
"$root/scripts/build.sh" Tallyhoard_VST3 tallyhoard-inspect tallyhoard-names {dist_lock}<&- 6>&- 7>&-
"$root/scripts/build-windows.sh" Tallyhoard_VST3 tallyhoard-inspect tallyhoard-names {dist_lock}<&- 6>&- 7>&-

# zip keeps local times: in UTC they are the same everywhere. -X leaves out owners.
windows_name="Tallyhoard-$version-windows-x86_64"
stage_release "$TALLYHOARD_WINDOWS_BUILD_DIR" "$stage/$windows_name" windows
(cd "$stage" && find "$windows_name" | LC_ALL=C sort | TZ=UTC zip -q -X -@ "$stage/files/$windows_name.zip")
"$steps/windows-installer.sh" --staged "$stage/$windows_name" "$stage/files/$windows_name-installer.exe"

# A tar.gz with no owners, no gzip time, in name order, every file with the commit's time.
#   reproducible_tar FOLDER NAME OUTPUT
reproducible_tar() {
    tar -C "$1" --sort=name --format=gnu --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
        -cf - "$2" | gzip -9 -n > "$3"
}

linux_name="Tallyhoard-$version-linux-x86_64"
stage_release "$TALLYHOARD_BUILD_DIR" "$stage/$linux_name" linux
reproducible_tar "$stage" "$linux_name" "$stage/files/$linux_name.tar.gz"

if signing; then
    if [ -n "${TALLYHOARD_SIGNATURES:-}" ]; then
        cp "$TALLYHOARD_SIGNATURES" "$stage/files/$windows_name-signatures.tar.gz"
    else
        reproducible_tar "$stage" signatures "$stage/files/$windows_name-signatures.tar.gz"
    fi
fi

# The source archive: that tree, and in third-party/ every input of third-party/inputs.txt as
# fetched, with their SHA-256 list and their licences.
(cd "$source_tree" && xargs -0 -a "$stage/tree-files" sha256sum) > "$source_tree/SOURCE-FILES.sha256"
mapfile -t inputs < <(input_rows | awk '!seen[$1]++ { print $1 }')
fetch_inputs "${inputs[@]}"
input_rows | while read -r _ _ _ file _; do cp "$cache/downloads/$file" "$source_tree/third-party/"; done
input_rows | awk '{ print $5 "  " $4 }' > "$source_tree/third-party/SHA256SUMS"
"$steps/notices.sh" sources > "$source_tree/third-party/NOTICES.txt"
chmod -R u=rwX,go=rX "$source_tree"
reproducible_tar "$stage" "$source_name" "$stage/files/$source_name.tar.gz"

(cd "$stage/files" && LC_ALL=C sha256sum -- * > SHA256SUMS)

replace_output "$dist" "$stage/files"
cat "$dist/SHA256SUMS"
