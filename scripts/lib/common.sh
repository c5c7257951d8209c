# Sourced by every script: where the project and its cache are, how scripts speak, and the
# versions of what the build fetches, each written here once.

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
lib="$root/scripts/lib"
steps="$root/scripts/steps"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/tallyhoard"

say()  { echo "tallyhoard: $*" >&2; }
fail() { say "error: $*"; exit 1; }

# JUCE: Debian's source package (trixie), patched with patches/juce.
juce_version="8.0.6+ds-2"
juce_dir="$cache/juce-$juce_version"
# The VST3 SDK the build uses, as JUCE 8.0.11 and later bundle it (Debian's
# juce-modules-source-data of testing or unstable, checked by vst3sdk-$vst3sdk_version.sha256).
vst3sdk_version="3.8.0"
vst3sdk_dir="$cache/vst3sdk-$vst3sdk_version"
# Steinberg's validator, from Debian's vst3sdk source (trixie), built for Linux and Windows.
validator_sdk_version="3.7.10.14+~4.13.3"
validator_sdk_dir="$cache/vst3sdk-$validator_sdk_version"
validator="$validator_sdk_dir/build/bin/Release/validator"
windows_validator="$validator_sdk_dir/build-windows/bin/Release/validator.exe"
# The Windows cross-build: trixie's mingw-w64, and bookworm's libpng and libjpeg-turbo
# sources built for it (checked by mingw-w64-$mingw_version.sha256 and windows-libs.sha256).
mingw_version="12.0.0-5"
mingw_sysroot="$cache/mingw-w64-$mingw_version-sysroot"
mingw_prefix="$cache/mingw-w64-$mingw_version-prefix"
libpng_version="1.6.39"
libjpeg_version="2.1.5"
# The workflow for hosted Windows and macOS runners (.github/workflows) builds on upstream's
# tag of the same JUCE release, and its validator on the VST3 SDK tag that JUCE bundles.
juce_upstream_tag="${juce_version%%+*}"
upstream_vst3sdk_tag="v3.7.12_build_20"

# The build trees; the scripts hand them to CMake, which keeps no copy of these paths.
build_dir="${TALLYHOARD_BUILD_DIR:-$root/build}"
windows_build_dir="${TALLYHOARD_WINDOWS_BUILD_DIR:-$root/build-windows}"

# JUCE takes minutes to compile from nothing; ccache keeps the objects between clones.
export CCACHE_DIR="$cache/ccache"

# The plug-in's version, as CMakeLists.txt's project() gives it.
project_version="$(sed -n 's/^project(Tallyhoard VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"

# Release files depend on nothing but the commit: their files carry the commit's time
# (SOURCE_DATE_EPOCH, which the compilers also take for __DATE__ and __TIME__) and
# permissions that do not depend on the umask. A copy of the tree without git must say
# SOURCE_DATE_EPOCH itself.
release_epoch() {
    if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then echo "$SOURCE_DATE_EPOCH"
    else git -C "$root" log -1 --format=%ct 2>/dev/null || fail "set SOURCE_DATE_EPOCH: $root is not a git checkout"
    fi
}

# What every release file holds, from a build tree into FOLDER: the bundle, the two tools,
# the REAPER script kit (versioned by the build), LICENSE and the third-party notices, with
# the commit's time and umask-independent permissions.
#   stage_release TREE FOLDER linux|windows
stage_release() {
    local tree="$1" folder="$2" platform="$3" suffix=""
    [ "$platform" = windows ] && suffix=.exe
    mkdir -p "$folder/reaper"
    cp -r "$tree/Tallyhoard_artefacts/Release/VST3/Tallyhoard.vst3" "$folder/"
    cp "$tree/tools/tallyhoard-names$suffix" "$tree/tools/tallyhoard-inspect$suffix" "$root/LICENSE" "$folder/"
    cp "$tree"/reaper/*.lua "$folder/reaper/"
    "$steps/notices.sh" "$platform" > "$folder/THIRD-PARTY-NOTICES.txt"
    chmod -R u=rwX,go=rX "$folder"
    find "$folder" -exec touch -h -d "@$(release_epoch)" {} +
}
