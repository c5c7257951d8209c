#!/usr/bin/env bash
# scripts/release.sh refuses, before it builds anything, a tree with changes, a version
# without a section in CHANGELOG.md, a tag at HEAD that does not match the version, no tag
# and no version given, and a version given that is not the project's. With all in order it
# builds the release files once, runs the suite on those builds, and fails when the suite
# fails, when the modules and tools the suite tested are not those released, when HEAD or the
# tree changed meanwhile, and when it cannot list the tools' versions for the notes.
# scripts/package.sh never writes into a folder it did not make unless it is empty, and in
# its own folder replaces only the files it wrote; its source archive holds the tree, never its
# output or build trees or the certificate lying in it; two runs into one folder are refused.
#
# Run on a small git repository holding the scripts, CMakeLists.txt and a changelog of its
# own, with stand-ins for the build (one set of files, in the trees and in the archives), for
# the suite (SUITE: pass, fail, rebuild, commit, dirty) and for dpkg-query (DPKG: fail).
#
#   release-script-test.sh SOURCE_ROOT
set -euo pipefail
source_root="$(realpath "${1:?usage: release-script-test.sh SOURCE_ROOT}")"
work="$(mktemp -d)"
trap 'kill $(cat "$work/lingering" 2>/dev/null) 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
repo="$work/repo"
mkdir -p "$repo" "$work/bin"

cp -r "$source_root/scripts" "$source_root/third-party" "$source_root/CMakeLists.txt" "$repo/"
version="$(sed -n 's/^project(Tallyhoard VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")"
printf '# Changelog\n\n## [Unreleased]\n\n## [%s] - 2026-01-01\n\n### Added\n- Everything.\n' "$version" > "$repo/CHANGELOG.md"
printf '/build*/\n/dist/\n' > "$repo/.gitignore"

cat > "$repo/scripts/package.sh" <<'EOF'
#!/usr/bin/env bash
# Stands in for the build: the same files in the trees and in the release archives.
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
[ "$1" = --fresh ] && shift
dist="$1" stage="$(mktemp -d)"
claim_output_folder "$dist"
for platform in linux windows; do
    suffix="" tree="$build_dir"; [ "$platform" = windows ] && suffix=.exe tree="$windows_build_dir"
    staged="$stage/Tallyhoard-$project_version-$platform-x86_64"
    mkdir -p "$tree/Tallyhoard_artefacts/Release/VST3/Tallyhoard.vst3/Contents/x86_64-win" "$tree/tools" "$staged"
    echo "$platform module" > "$tree/Tallyhoard_artefacts/Release/VST3/Tallyhoard.vst3/Contents/x86_64-win/Tallyhoard.vst3"
    for tool in tallyhoard-names tallyhoard-inspect; do echo "$platform $tool" > "$tree/tools/$tool$suffix"; done
    cp -r "$tree/Tallyhoard_artefacts/Release/VST3/Tallyhoard.vst3" "$tree/tools/"* "$staged/"
done
(cd "$stage" && zip -qr "$dist/Tallyhoard-$project_version-windows-x86_64.zip" "Tallyhoard-$project_version-windows-x86_64")
tar -C "$stage" -czf "$dist/Tallyhoard-$project_version-linux-x86_64.tar.gz" "Tallyhoard-$project_version-linux-x86_64"
(cd "$dist" && sha256sum Tallyhoard-* > SHA256SUMS)
record_output "$dist" "Tallyhoard-$project_version-windows-x86_64.zip" "Tallyhoard-$project_version-linux-x86_64.tar.gz" SHA256SUMS
EOF
cat > "$repo/scripts/test.sh" <<'EOF'
#!/usr/bin/env bash
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
echo "the test suite ran on $build_dir"
case "$SUITE" in
    fail)    exit 7 ;;
    rebuild) echo "rebuilt" > "$build_dir/tools/tallyhoard-names" ;;
    commit)  git -C "$root" -c user.name=test -c user.email=test@example.invalid commit -q --allow-empty -m moved ;;
    dirty)   echo changed >> "$root/CMakeLists.txt" ;;
esac
EOF
cat > "$work/bin/dpkg-query" <<'EOF'
#!/bin/sh
[ "$DPKG" = fail ] && exit 1
case "$1" in
    -S) echo "some-package: $2" ;;
    -W) shift 2; for package in "$@"; do echo "- $package 1.0-test"; done ;;
esac
EOF
chmod +x "$repo/scripts/package.sh" "$repo/scripts/test.sh" "$work/bin/dpkg-query"
git() { command git -C "$repo" -c user.name=test -c user.email=test@example.invalid "$@"; }
git init -q
git add -A
git commit -qm release
export PATH="$work/bin:$PATH" SUITE=pass DPKG=ok

# Runs release.sh with the arguments and checks that its output has TEXT and that it failed
# (expect) or succeeded (expect_release).
run_release() { output="$("$repo/scripts/release.sh" "$@" 2>&1)"; }
expect() {
    local text="$1"; shift
    local status=0
    run_release "$@" || status=$?
    [ "$status" != 0 ] || fail "release.sh $* (suite: $SUITE) succeeded: $output"
    grep -qF "$text" <<< "$output" || fail "release.sh $* (suite: $SUITE): expected \"$text\" in: $output"
}

expect "has no tag v$version"
expect "asked for 0.0.1" 0.0.1
git tag v0.0.1
expect "tagged v0.0.1"
git tag -d v0.0.1 >/dev/null
git tag "v$version"
touch "$repo/stray"
expect "has changes"
rm "$repo/stray"
sed -i "s/^## \[$version\]/## [0.0.0]/" "$repo/CHANGELOG.md"
git commit -qam "no section"
git tag -f "v$version" >/dev/null
expect "CHANGELOG.md has no section for $version"
git revert --no-edit HEAD >/dev/null
git tag -f "v$version" >/dev/null

# In order: the suite runs on the release's own trees, and its failures are the release's.
SUITE=fail expect "the test suite ran on $repo/build-release/linux"
[ ! -e "$repo/dist/RELEASE-NOTES.md" ] || fail "release.sh wrote notes although the suite failed"
SUITE=rebuild expect "the release is not what was tested"
DPKG=fail expect "cannot list the versions of the tools"
run_release "$version" || fail "release.sh $version failed with everything in order: $output"
grep -qF "Built from commit $(git rev-parse HEAD)" "$repo/dist/RELEASE-NOTES.md" || fail "the notes name no commit: $(cat "$repo/dist/RELEASE-NOTES.md")"
grep -qx -- "- nsis 1.0-test" "$repo/dist/RELEASE-NOTES.md" || fail "the notes list no tool versions: $(cat "$repo/dist/RELEASE-NOTES.md")"
grep -qx RELEASE-NOTES.md "$repo/dist/.tallyhoard-output" || fail "the notes are not listed as the scripts' own"
SUITE=commit expect "HEAD moved"
git reset -q --hard "v$version"
SUITE=dirty expect "has changes"
git checkout -q -- CMakeLists.txt
echo "release.sh refused each case, failed on each failure and released when all was in order"

# package.sh refuses a folder of someone else's (before building anything) and deletes nothing.
mkdir "$work/Downloads"
echo "a user's file" > "$work/Downloads/keep.txt"
status=0
output="$("$source_root/scripts/package.sh" "$work/Downloads" 2>&1)" || status=$?
[ "$status" != 0 ] || fail "package.sh wrote into a folder it did not make: $output"
grep -qF "is not empty and was not made by these scripts" <<< "$output" || fail "package.sh refused without saying why: $output"
[ "$(ls -A "$work/Downloads")" = keep.txt ] && [ "$(cat "$work/Downloads/keep.txt")" = "a user's file" ] \
    || fail "package.sh changed a folder it refused: $(ls -A "$work/Downloads")"

# In a folder of its own, the new files take the place of the old ones it listed; a file it
# did not write stays.
(
    source "$source_root/scripts/lib/common.sh"
    claim_output_folder "$work/own"
    mkdir "$work/new"
    echo old > "$work/own/old.zip" && record_output "$work/own" old.zip
    echo mine > "$work/own/mine.txt"
    echo new > "$work/new/new.zip"
    replace_output "$work/own" "$work/new"
)
[ "$(cd "$work/own" && ls -A | sort | tr '\n' ' ')" = ".tallyhoard-output mine.txt new.zip " ] \
    || fail "package.sh's replacement left: $(ls -A "$work/own")"
[ "$(grep -v '^#' "$work/own/.tallyhoard-output")" = new.zip ] || fail "the list is not the new files: $(cat "$work/own/.tallyhoard-output")"
# A file of a new name that the user put there first stops the replacement, and stays.
echo "a user's file" > "$work/own/user.zip"
mkdir "$work/newer" && echo new > "$work/newer/user.zip"
status=0
output="$(source "$source_root/scripts/lib/common.sh" && replace_output "$work/own" "$work/newer" 2>&1)" || status=$?
[ "$status" != 0 ] && [ "$(cat "$work/own/user.zip")" = "a user's file" ] \
    || fail "package.sh replaced a file it did not write: $output"
echo "package.sh writes only into its own or an empty folder, and replaces only its own files"

# The real package.sh, on a copy of the scripts with stand-ins for the builds, the notices,
# the installer and the signing, and a small file for each input: its output and build trees' folders
# and the certificate and its password, inside the tree, are never in the source archive, and
# a second run into them works, also while a process its build started lives on; a run into
# folders another run holds, or into the trees' folder, is refused, and an option it does not
# know is no folder.
pack="$work/pack"
mkdir -p "$pack/third-party"
cp -r "$source_root/scripts" "$source_root/CMakeLists.txt" "$source_root/LICENSE" "$pack/"
printf '/build*/\n/third-party/*\n!/third-party/inputs.txt\n' > "$pack/.gitignore"
for input in $(awk '!/^#/ && NF == 5 { print $1 }' "$source_root/third-party/inputs.txt" | uniq); do
    echo "$input" > "$pack/third-party/$input.txt"
    echo "$input 1 main/s/sample $input.txt $(sha256sum < "$pack/third-party/$input.txt" | cut -d' ' -f1)"
done > "$pack/third-party/inputs.txt"
awk '$1 == "pin"' "$source_root/third-party/inputs.txt" >> "$pack/third-party/inputs.txt"
cat > "$pack/scripts/build.sh" <<'EOF'
#!/usr/bin/env bash
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
suffix=""; [ "$build_dir" = "$windows_build_dir" ] && suffix=.exe
mkdir -p "$build_dir/Tallyhoard_artefacts/Release/VST3/Tallyhoard.vst3" "$build_dir/tools" "$build_dir/reaper"
for file in Tallyhoard_artefacts/Release/VST3/Tallyhoard.vst3/module tools/tallyhoard-names$suffix \
            tools/tallyhoard-inspect$suffix reaper/Tallyhoard.lua; do echo built > "$build_dir/$file"; done
# A developer's names in the built bundle, which no release file may carry.
echo names > "$build_dir/Tallyhoard_artefacts/Release/VST3/Tallyhoard.vst3/TallyhoardConfig.csv"
# The staging asks the Linux tallyhoard-names where a bundle keeps its names.
[ -n "$suffix" ] || printf '#!/bin/sh\necho "$2/TallyhoardConfig.csv"\n' > "$build_dir/tools/tallyhoard-names"
chmod +x "$build_dir/tools/tallyhoard-names$suffix"
EOF
cat > "$pack/scripts/build-windows.sh" <<'EOF'
#!/usr/bin/env bash
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
TALLYHOARD_BUILD_DIR="$windows_build_dir" "$root/scripts/build.sh"
# As Wine's server does, a process the build starts outlives it.
sleep 60 </dev/null >/dev/null 2>&1 &
echo $! >> "$LINGERING"
EOF
printf '#!/bin/sh\necho notices\n' > "$pack/scripts/steps/notices.sh"
printf '#!/bin/sh\necho installer > "$3"\n' > "$pack/scripts/steps/windows-installer.sh"
printf '#!/bin/sh\n' > "$pack/scripts/steps/sign.sh"
git -C "$pack" init -q
git -C "$pack" add -A
git -C "$pack" -c user.name=test -c user.email=test@example.invalid commit -qm pack
echo "the user's notes" > "$pack/notes.txt"
echo secret > "$pack/password" && echo key > "$pack/key.p12"
package() {
    (cd "$pack" && LINGERING="$work/lingering" XDG_CACHE_HOME="$pack/.cache" TALLYHOARD_BUILD_DIR=trees/linux \
        TALLYHOARD_WINDOWS_BUILD_DIR=trees/windows TALLYHOARD_SIGN_PKCS12=key.p12 TALLYHOARD_SIGN_PASSWORD_FILE=password "$@")
}
for run in first second; do
    output="$(package scripts/package.sh out 2>&1)" || fail "package.sh's $run run into a folder of the tree failed: $output"
done
archived="$(tar -tzf "$pack/out/Tallyhoard-$version-source.tar.gz" | sed 's|^[^/]*/||' | grep -v -e '/$' -e '^$' -e '^third-party/' | sort)"
expected="$( (git -C "$pack" ls-files; printf '%s\n' notes.txt SOURCE-COMMIT SOURCE-FILES.sha256) | grep -v '^third-party/' | sort)"
[ "$archived" = "$expected" ] || fail "the source archive does not hold exactly the tree: $(diff <(echo "$expected") <(echo "$archived"))"
output="$(package flock -n out scripts/package.sh out 2>&1)" && fail "package.sh ran beside another run into its folder: $output"
grep -qF "another scripts/package.sh is writing into" <<< "$output" || fail "package.sh refused a busy folder without saying why: $output"
output="$(package scripts/package.sh --help 2>&1)" && fail "package.sh took --help for a folder: $output"
grep -qF "usage: scripts/package.sh" <<< "$output" && [ ! -e "$pack/--help" ] || fail "package.sh --help gave no usage: $output"
output="$(package scripts/package.sh trees/windows 2>&1)" && fail "package.sh wrote into a build tree: $output"
grep -qF "is a build tree" <<< "$output" || fail "package.sh refused a build tree without saying why: $output"
for archive in "$pack/out/Tallyhoard-$version-linux-x86_64.tar.gz" "$pack/out/Tallyhoard-$version-windows-x86_64.zip"; do
    ! { tar -tzf "$archive" 2>/dev/null || unzip -Z1 "$archive"; } | grep -q TallyhoardConfig \
        || fail "$(basename "$archive") carries the names that lay in the built bundle"
done
# Reached through a link, the tree still keeps its cache out of the archive.
ln -s "$pack" "$work/pack-link"
(cd "$work/pack-link" && XDG_CACHE_HOME="$work/pack-link/.cache" TALLYHOARD_BUILD_DIR=trees/linux \
    TALLYHOARD_WINDOWS_BUILD_DIR=trees/windows LINGERING="$work/lingering" scripts/package.sh out-link >/dev/null 2>&1) \
    || fail "package.sh run through a link to the tree failed"
! tar -tzf "$pack/out-link/Tallyhoard-$version-source.tar.gz" | grep -q '/\.cache/' \
    || fail "the source archive made through a link to the tree holds the cache"
echo "package.sh's source archive holds the tree, not its output, its build trees, the cache or the certificate"
