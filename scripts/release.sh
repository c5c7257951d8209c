#!/usr/bin/env bash
# Makes a release, from a clean tree whose version (project() in CMakeLists.txt) is tagged
# v<version> at HEAD or given here: runs the whole test suite, builds the release files
# reproducibly (scripts/package.sh, which writes SHA256SUMS) and writes the release notes
# from the version's section of CHANGELOG.md, all into dist/. docs/release.md has the steps.
#
#   scripts/release.sh [VERSION]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
version="$project_version"

[ -z "$(git -C "$root" status --porcelain)" ] \
    || fail "the tree has changes that are not committed: a release is made from a commit only"$'\n'"$(git -C "$root" status --short)"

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

say "testing $version"
"$root/scripts/test.sh"
say "building the release files of $version"
"$root/scripts/package.sh" "$root/dist" >/dev/null
# What a user needs to build the same files again (docs/release.md).
{
    printf '# Tallyhoard %s\n%s\n\n' "$version" "$notes"
    printf 'Built from %s on Debian %s with %s.\n' "$(git -C "$root" rev-parse HEAD)" "$(cat /etc/debian_version)" \
        "$(dpkg-query -W -f='${Package} ${Version}, ' g++-12 clang-19 lld-19 nsis zip | sed 's/, $//')"
} > "$root/dist/RELEASE-NOTES.md"
say "dist/ holds the release of $version:"
(cd "$root/dist" && ls -l && cat SHA256SUMS) >&2
