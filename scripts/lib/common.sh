# Sourced by every script: where the project and its cache are, how scripts speak, and the
# cache's folders made from the versions third-party/inputs.txt pins.

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
lib="$root/scripts/lib"
steps="$root/scripts/steps"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/tallyhoard"

say()  { echo "tallyhoard: $*" >&2; }
fail() { say "error: $*"; exit 1; }

# The inputs, as third-party/inputs.txt pins them, and the cache's folders made from them.
source "$lib/inputs.sh"
# JUCE: Debian's source package, patched with patches/juce.
juce_version="$(input_version juce)"
juce_dir="$cache/juce-$juce_version"
# The VST3 SDK the build uses, as JUCE 8.0.11 and later bundle it: taken from Debian's
# juce-modules-source-data package of a later JUCE.
vst3sdk_version="$(pinned_version vst3sdk)"
vst3sdk_dir="$cache/vst3sdk-$vst3sdk_version-from-$(input_version juce-modules-source-data)"
# Steinberg's validator, from Debian's vst3sdk source, built for Linux and Windows.
validator_sdk_version="$(input_version validator-sdk)"
validator_sdk_dir="$cache/vst3sdk-$validator_sdk_version"
validator="$validator_sdk_dir/build/bin/Release/validator"
windows_validator="$validator_sdk_dir/build-windows/bin/Release/validator.exe"
# The Windows cross-build: mingw-w64's headers and libraries in a sysroot, and libpng and
# libjpeg-turbo built from Debian's sources for the target.
mingw_version="$(input_version mingw-w64)"
mingw_sysroot="$cache/mingw-w64-$mingw_version-sysroot"
mingw_prefix="$cache/mingw-w64-$mingw_version-libraries"
# The workflow for hosted Windows and macOS runners (.github/workflows) builds on upstream's
# tag of the same JUCE release, and its validator on the VST3 SDK tag that JUCE bundles.
juce_upstream_tag="${juce_version%%+*}"
upstream_vst3sdk_tag="$(pinned_version upstream-vst3sdk-tag)"

# The Debian packages that build the plug-in and its tools, and those the Windows
# cross-build and its installer add: the tools the release files are made with, whose
# versions their notes list.
linux_build_packages=(g++ cmake ninja-build pkg-config dpkg-dev patch ccache xz-utils curl
                      libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev
                      libxrender-dev libxcomposite-dev libfreetype-dev libfontconfig1-dev
                      libjpeg-dev libpng-dev zlib1g-dev)
windows_build_packages=(clang-19 lld-19 llvm-19 g++-mingw-w64-x86-64-posix libz-mingw-w64-dev mingw-w64-tools
                        wine64 nsis zip)

# The build trees; the scripts hand them to CMake, which keeps no copy of these paths.
build_dir="${TALLYHOARD_BUILD_DIR:-$root/build}"
windows_build_dir="${TALLYHOARD_WINDOWS_BUILD_DIR:-$root/build-windows}"

# One build in a tree at a time: two at once break each other's files. A script that goes on
# to use what it built (the tests, an install, the release files) holds the lock until it is
# done with it; the builds it runs meanwhile see that the tree is held for them. The locks are
# on descriptors 7 (build_dir) and 6 (another tree), which the programs a script starts are
# not given (Wine's server would outlive them and keep the lock).
#   lock_build_tree [TREE [DESCRIPTOR]]
lock_build_tree() {
    local tree="${1:-$build_dir}" descriptor="${2:-7}" lock
    case ":${TALLYHOARD_BUILD_TREES_HELD:-}:" in *":$tree:"*) return ;; esac
    lock="$tree/.tallyhoard-build.lock"
    mkdir -p "$tree" 2>/dev/null || true
    # Reading is enough for flock, in a tree another user made.
    { eval "exec $descriptor>>\"\$lock\""; } 2>/dev/null || { eval "exec $descriptor<\"\$lock\""; } 2>/dev/null \
        || fail "cannot open $lock to take turns with other builds in $tree: is the tree another user's?"
    if ! flock -n "$descriptor"; then
        say "waiting for another build, test run or install that uses $tree to finish"
        flock "$descriptor"
    fi
    export TALLYHOARD_BUILD_TREES_HELD="${TALLYHOARD_BUILD_TREES_HELD:-}:$tree"
}

# Makes a tree build everything anew, keeping whatever else lies in it (the tests' folders, a
# release's files): CMake's cache and every object and build record go.
#   make_tree_anew TREE
make_tree_anew() {
    rm -f "$1/CMakeCache.txt" "$1/build.ninja" "$1/.ninja_log" "$1/.ninja_deps"
    find "$1" -depth -type d -name CMakeFiles -exec rm -rf {} +
}

# JUCE takes minutes to compile from nothing; ccache keeps the objects between clones.
# TALLYHOARD_CCACHE_DIR gives a build a compiler cache of its own (the reproducibility
# test's rebuilds have one).
export CCACHE_DIR="${TALLYHOARD_CCACHE_DIR:-$cache/ccache}"

# The plug-in's version, as CMakeLists.txt's project() gives it.
project_version="$(sed -n 's/^project(Tallyhoard VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"

# Release files depend on nothing but the commit: their files carry the commit's time
# (SOURCE_DATE_EPOCH, which the compilers also take for __DATE__ and __TIME__) and
# permissions that do not depend on the umask. An unpacked source archive has no git: its
# SOURCE-COMMIT says the commit and its time.
source_commit_file="$root/SOURCE-COMMIT"
release_epoch() {
    if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then echo "$SOURCE_DATE_EPOCH"
    elif [ -f "$source_commit_file" ]; then awk '$1 == "time" { print $2 }' "$source_commit_file"
    else git -C "$root" log -1 --format=%ct 2>/dev/null || fail "set SOURCE_DATE_EPOCH: $root is neither a git checkout nor an unpacked source archive"
    fi
}

# What every release file holds, from a build tree into FOLDER: the bundle, the two tools,
# the REAPER script kit (versioned by the build), LICENSE and the third-party notices, with
# the commit's time and umask-independent permissions. The Windows programs are signed when
# a certificate is given (scripts/steps/sign.sh).
#   stage_release TREE FOLDER linux|windows
stage_release() {
    local tree="$1" folder="$2" platform="$3" suffix=""
    [ "$platform" = windows ] && suffix=.exe
    mkdir -p "$folder/reaper"
    copy_built_bundle "$tree" "$folder/Tallyhoard.vst3"
    cp "$tree/tools/tallyhoard-names$suffix" "$tree/tools/tallyhoard-inspect$suffix" "$root/LICENSE" "$folder/"
    cp "$tree"/reaper/*.lua "$folder/reaper/"
    "$steps/notices.sh" "$platform" > "$folder/THIRD-PARTY-NOTICES.txt"
    if [ "$platform" = windows ] && signing; then sign_windows_programs "$folder"; fi
    chmod -R u=rwX,go=rX "$folder"
    find "$folder" -exec touch -h -d "@$(release_epoch)" {} +
}

# A copy of a tree's bundle without the name files a developer may have put into it (a host
# loading the tree's bundle, say): a release or an install carries none. Which they are,
# tallyhoard-names says.
#   copy_built_bundle TREE BUNDLE
copy_built_bundle() {
    local names kept
    cp -r "$1/Tallyhoard_artefacts/Release/VST3/Tallyhoard.vst3" "$2"
    names="$("$build_dir/tools/tallyhoard-names" --where "$2")" || fail "cannot tell where $2 keeps its names"
    for kept in "${names%.*}"*; do
        if [ -e "$kept" ] || [ -L "$kept" ]; then
            rm -f "$kept"
            say "left out $(basename "$kept") of $1's bundle: a release or an install carries no name file"
        fi
    done
}

# The Windows programs a release signs in a folder of staged files, each "NAME|path in it":
# the module, wherever its bundle holds it, and the two tools (the installer and its
# uninstaller are signed as they are made).
windows_programs() {   # FOLDER
    echo "Tallyhoard.vst3|$(cd "$1" && find Tallyhoard.vst3/Contents -type f -name Tallyhoard.vst3)"
    printf '%s\n' "tallyhoard-names.exe|tallyhoard-names.exe" "tallyhoard-inspect.exe|tallyhoard-inspect.exe"
}
sign_windows_programs() {   # FOLDER
    local program
    windows_programs "$1" | while read -r program; do "$steps/sign.sh" "${program%%|*}" "$1/${program#*|}"; done
}

# Whether the Windows programs are to be signed: with a certificate (TALLYHOARD_SIGN_PKCS12
# and TALLYHOARD_SIGN_PASSWORD_FILE), or with the signatures of a signed release to check
# it by rebuilding (TALLYHOARD_SIGNATURES). docs/release.md says how. Any of the signing
# variables asks for it, so that a half-given certificate stops the release (sign.sh says
# what is missing) instead of leaving it unsigned.
signing() { [ -n "${TALLYHOARD_SIGN_PKCS12:-}${TALLYHOARD_SIGN_PASSWORD_FILE:-}${TALLYHOARD_SIGN_TIMESTAMP_URL:-}${TALLYHOARD_SIGNATURES:-}" ]; }
# Their files as full paths, as the user's folder gives them: makensis runs the uninstaller's
# signing in the folder of packaging/Tallyhoard.nsi.
for variable in TALLYHOARD_SIGN_PKCS12 TALLYHOARD_SIGN_PASSWORD_FILE TALLYHOARD_SIGNATURES TALLYHOARD_SIGN_CAFILE; do
    [ -z "${!variable:-}" ] || export "$variable=$(realpath -m "${!variable}")"
done

# Release files are written only into a folder the scripts made, or an empty one: the marker
# file in it lists the files they wrote there, the only ones they ever replace or delete.
output_marker=".tallyhoard-output"
#   claim_output_folder FOLDER
claim_output_folder() {
    local folder="$1"
    if [ -e "$folder" ] && [ ! -f "$folder/$output_marker" ]; then
        [ -d "$folder" ] || fail "$folder is not a folder"
        [ -z "$(ls -A "$folder")" ] || fail "$folder is not empty and was not made by these scripts: nothing was written or deleted. Give a new or an empty folder."
    fi
    mkdir -p "$folder"
    [ -f "$folder/$output_marker" ] || set_output "$folder"
}
# The files the scripts wrote into a folder they claimed (names only, never a path).
output_files() { grep -v -e '^#' -e / -e '^$' "$1/$output_marker" || true; }
# Lists more files, before they are written, so that an interrupted run leaves no file of
# its own unlisted; or lists exactly the files named.
#   record_output FOLDER NAME...
#   set_output FOLDER NAME...
record_output() {
    local folder="$1"
    shift
    { output_files "$folder"; printf '%s\n' "$@"; } | awk '!seen[$0]++' | write_output_list "$folder"
}
set_output() {
    local folder="$1"
    shift
    printf '%s\n' "$@" | write_output_list "$folder"
}
write_output_list() {   # FOLDER, the names on stdin
    { echo "# Made by Tallyhoard's scripts. They replace or delete only the files listed here, which they wrote."
      cat; } > "$1/$output_marker.new"
    mv "$1/$output_marker.new" "$1/$output_marker"
}
# Puts the files of a folder into a claimed folder in place of those the scripts wrote there
# before: the new ones listed first, then the earlier ones out and the new ones in, then
# only the new ones listed. Nothing else in the folder is touched: a file of the same name
# that they did not write stops it.
#   replace_output FOLDER NEW_FILES_FOLDER
replace_output() {
    local folder="$1" new="$2" file written earlier
    mapfile -t written < <(cd "$new" && LC_ALL=C ls)
    mapfile -t earlier < <(output_files "$folder")
    for file in "${written[@]}"; do
        if [ -e "$folder/$file" ] && ! printf '%s\n' "${earlier[@]}" | grep -qxF -- "$file"; then
            fail "$folder/$file was not written by these scripts: nothing was replaced. Move it away and run this again."
        fi
    done
    record_output "$folder" "${written[@]}"
    for file in "${earlier[@]}"; do rm -f "$folder/$file"; done
    for file in "${written[@]}"; do mv "$new/$file" "$folder/$file"; done
    set_output "$folder" "${written[@]}"
}
