#!/usr/bin/env bash
# scripts/release.sh refuses, before it builds or tests anything, a tree with changes, a
# version without a section in CHANGELOG.md, a tag at HEAD that does not match the version,
# no tag and no version given, and a version given that is not the project's; with all in
# order it goes on to the test suite. Run on a small git repository holding the scripts,
# CMakeLists.txt and a changelog of its own, with a test suite that only says it ran.
#
#   release-script-test.sh SOURCE_ROOT
set -euo pipefail
source_root="$(realpath "${1:?usage: release-script-test.sh SOURCE_ROOT}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cp -r "$source_root/scripts" "$source_root/CMakeLists.txt" "$work/"
printf '#!/bin/sh\necho "the test suite ran"\nexit 7\n' > "$work/scripts/test.sh"
version="$(sed -n 's/^project(Tallyhoard VERSION \([0-9.]*\).*/\1/p' "$work/CMakeLists.txt")"
printf '# Changelog\n\n## [Unreleased]\n\n## [%s] - 2026-01-01\n\n### Added\n- Everything.\n' "$version" > "$work/CHANGELOG.md"
git() { command git -C "$work" -c user.name=test -c user.email=test@example.invalid "$@"; }
git init -q
git add -A
git commit -qm release

# Runs release.sh with the arguments and checks that its output has TEXT and that it failed.
expect() {
    local text="$1"; shift
    local output status=0
    output="$("$work/scripts/release.sh" "$@" 2>&1)" || status=$?
    [ "$status" != 0 ] || fail "release.sh $* succeeded: $output"
    grep -qF "$text" <<< "$output" || fail "release.sh $*: expected \"$text\" in: $output"
}

expect "has no tag v$version"
expect "asked for 0.0.1" 0.0.1
git tag v0.0.1
expect "tagged v0.0.1"
git tag -d v0.0.1 >/dev/null
git tag "v$version"
touch "$work/stray"
expect "has changes"
rm "$work/stray"
sed -i "s/^## \[$version\]/## [0.0.0]/" "$work/CHANGELOG.md"
git commit -qam "no section"
git tag -f "v$version" >/dev/null
expect "CHANGELOG.md has no section for $version"
git revert --no-edit HEAD >/dev/null
git tag -f "v$version" >/dev/null
expect "the test suite ran"
expect "the test suite ran" "$version"
echo "release.sh refused each case and went on when all was in order"
