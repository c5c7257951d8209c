#!/usr/bin/env bash
# The ReaPack index made from the kit's headers: well-formed XML, one package per action (the
# two that change the names among them) with the project's version and its description, each
# carrying the library, and every source a file of the kit; no placeholder left unfilled by
# the build. A kit with an action that lacks @version is refused.
#
#   reapack-index-test.sh INDEX_SCRIPT KIT VERSION
set -euo pipefail
generator="$1" kit="$2" project_version="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

lua5.4 "$generator" "$kit" "file://$kit/" > "$work/index.xml"
xmllint --noout "$work/index.xml" || fail "index.xml is not well-formed"

actions=0
while IFS= read -r -d '' action; do
    name="$(basename "$action")"
    grep -q '^-- @noindex' "$action" && continue
    actions=$((actions + 1))
    version="$(sed -n 's/^-- @version \(.*\)$/\1/p' "$action")"
    [ "$version" = "$project_version" ] || fail "$name: @version $version, not the project's $project_version"
    package="$(xmllint --xpath "//reapack[@name='$name']" "$work/index.xml" 2>/dev/null)" \
        || fail "no package for $name"
    grep -q "<version name=\"$version\"" <<< "$package" || fail "$name: version $version missing"
    grep -q '<source file="Tallyhoard.lua">' <<< "$package" || fail "$name: the library is not provided with it"
done < <(find "$kit" -maxdepth 1 -name '*.lua' -print0)
[ "$actions" -ge 2 ] || fail "only $actions actions found"
for action in "Tallyhoard_Install names from file.lua" "Tallyhoard_Go back to the previous names.lua"; do
    xmllint --xpath "//reapack[@name='$action']" "$work/index.xml" > /dev/null 2>&1 || fail "no package for $action"
done
grep -q "^  VERSION = \"$project_version\"," "$kit/Tallyhoard.lua" || fail "Tallyhoard.VERSION is not $project_version"
# What the build writes in (the version, the plug-in's identity) is written into every file.
unfilled="$(grep -l '@[A-Z_]*@' "$kit"/*.lua || true)"
[ -z "$unfilled" ] || fail "the build left placeholders in: $unfilled"
[ "$(xmllint --xpath 'count(//reapack)' "$work/index.xml")" = "$actions" ] || fail "the index has other packages than the kit's actions"

# Every source is a file of the kit.
xmllint --xpath '//source/text()' "$work/index.xml" | sed 's/file:\/\//\n/g' | sed '/^$/d' | while read -r url; do
    path="$(printf '%b' "${url//%/\\x}")"
    [ -f "$path" ] || fail "a source is not in the kit: $path"
done

# An action without @version is refused.
cp -r "$kit" "$work/kit"
sed -i '/^-- @version/d' "$work/kit/Tallyhoard_Save values to project.lua"
if lua5.4 "$generator" "$work/kit" "file://$work/kit/" > /dev/null 2> "$work/error"; then
    fail "an action without @version was indexed"
fi
grep -q "has no @version" "$work/error" || fail "unclear refusal: $(cat "$work/error")"
echo "index of $actions actions checked"
