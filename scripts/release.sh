#!/usr/bin/env bash
# Makes a release, from a clean tree whose version (project() in CMakeLists.txt) is tagged
# v<version> at HEAD or given here, into dist/: builds the release files once, in fresh trees
# (scripts/package.sh, which writes SHA256SUMS), runs the whole test suite on those very
# trees (its reproducibility test rebuilds these files from their source archive, compiling
# everything again), checks
# that the modules and tools the suite tested are the bytes released, writes the release
# notes from the version's section of CHANGELOG.md, and checks that HEAD and the tree did not
# change meanwhile. docs/release.md has the steps.
#
#   scripts/release.sh [VERSION]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
version="$project_version"
dist="$root/dist"

unchanged_tree() {
    [ -z "$(git -C "$root" status --porcelain)" ] \
        || fail "the tree has changes that are not committed: a release is made from a commit only"$'\n'"$(git -C "$root" status --short)"
}
unchanged_tree
head="$(git -C "$root" rev-parse HEAD)"

tags="$(git -C "$root" tag --points-at HEAD --list 'v*')"
for tag in $tags; do
    [ "$tag" = "v$version" ] || fail "HEAD is tagged $tag, but the version in CMakeLists.txt is $version"
done
if [ $# -gt 0 ]; then
    [ "$1" = "$version" ] || fail "asked for $1, but the version in CMakeLists.txt is $version"
else
    [ -n "$tags" ] || fail "HEAD has no tag v$version: tag it (git tag v$version) or give the version"
fi

# The version's section: from its heading to the next one of the same level.
notes="$(awk -v heading="## [$version]" '
    index($0, heading) == 1 { inside = 1; next }
    inside && /^## / { exit }
    inside { print }' "$root/CHANGELOG.md")"
[ -n "$(tr -d '[:space:]' <<< "$notes")" ] || fail "CHANGELOG.md has no section for $version (## [$version] - DATE)"

say "building the release files of $version"
trees="$root/build-release"
export TALLYHOARD_BUILD_DIR="$trees/linux" TALLYHOARD_WINDOWS_BUILD_DIR="$trees/windows"
"$root/scripts/package.sh" --fresh "$dist" >/dev/null

# The rebuild from the source archive compiles everything itself, as a user's would.
say "testing the builds of $version"
TALLYHOARD_RELEASE_FILES="$dist" TALLYHOARD_REBUILD_OWN_COMPILER_CACHE=1 "$root/scripts/test.sh"

# The modules and tools the suite tested, byte for byte those released (the Windows ones,
# when signed, with the release's signatures attached, as a user checks them).
say "comparing what was tested with what is released"
released="$(mktemp -d)"
trap 'rm -rf "$released"' EXIT
unzip -q "$dist/Tallyhoard-$version-windows-x86_64.zip" -d "$released"
tar -xzf "$dist/Tallyhoard-$version-linux-x86_64.tar.gz" -C "$released"
tested_is_released() {   # TREE RELEASED_FOLDER SUFFIX
    local tree="$1" folder="$2" suffix="$3" tested="$released/tested$3"
    mkdir "$tested"
    cp -r "$tree/Tallyhoard_artefacts/Release/VST3/Tallyhoard.vst3" "$tree/tools/tallyhoard-names$suffix" \
          "$tree/tools/tallyhoard-inspect$suffix" "$tested/"
    if [ "$suffix" = .exe ] && signing; then
        TALLYHOARD_SIGNATURES="$dist/Tallyhoard-$version-windows-signatures.tar.gz" TALLYHOARD_SIGNATURE_FOLDER="" \
            sign_windows_programs "$tested"
    fi
    diff -r "$tested/Tallyhoard.vst3" "$folder/Tallyhoard.vst3" >&2 \
        && cmp "$tested/tallyhoard-names$suffix" "$folder/tallyhoard-names$suffix" >&2 \
        && cmp "$tested/tallyhoard-inspect$suffix" "$folder/tallyhoard-inspect$suffix" >&2 \
        || fail "the files the suite tested in $tree are not those in $folder: the release is not what was tested"
}
tested_is_released "$trees/windows" "$released/Tallyhoard-$version-windows-x86_64" .exe
tested_is_released "$trees/linux" "$released/Tallyhoard-$version-linux-x86_64" ""

# What a user needs to build the same files again (docs/release.md): the commit, and the
# Debian packages of the tools that made them, with their versions.
tool_packages() {
    printf '%s\n' "${linux_build_packages[@]}" "${windows_build_packages[@]}"
    if signing; then echo osslsigncode; fi
    local tool
    for tool in cc c++ clang-19 ld ld.lld-19 makensis zip tar gzip; do
        dpkg-query -S "$(readlink -f "$(command -v "$tool")")" | cut -d: -f1 || return 1
    done
}
tools="$(set -o pipefail; tool_packages | LC_ALL=C sort -u | xargs dpkg-query -W -f='- ${Package} ${Version}\n')" \
    || fail "cannot list the versions of the tools that made the release files"
record_output "$dist" RELEASE-NOTES.md
{
    printf '# Tallyhoard %s\n%s\n\n' "$version" "$notes"
    printf 'Built from commit %s on Debian %s, with these of its packages:\n\n%s\n\n' \
        "$head" "$(cat /etc/debian_version)" "$tools"
    printf 'Tallyhoard-%s-source.tar.gz holds the source of every file here, and every third-party\n' "$version"
    printf 'input it was built from; docs/release.md inside it says how to build the same files again.\n'
} > "$dist/RELEASE-NOTES.md"

[ "$(git -C "$root" rev-parse HEAD)" = "$head" ] || fail "HEAD moved from $head while the release was made: make it again"
unchanged_tree
say "dist/ holds the release of $version:"
(cd "$dist" && ls -l && cat SHA256SUMS) >&2
