#!/usr/bin/env bash
# Builds Steinberg's VST3 validator from Debian's vst3sdk source (trixie; validator_sdk_version)
# into the cache, for this machine or, cross-built like the plug-in, for Windows.
# Idempotent. The archive serves this version's orig tarballs but not its .dsc, so each
# tarball's SHA-256 is checked here and they are unpacked the way dpkg-source would.
#
#   scripts/steps/validator.sh [windows]
#
# The programs are common.sh's validator and windows_validator.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
source "$lib/downloads.sh"

version="$validator_sdk_version"
sdk="$validator_sdk_dir"
target="${1:-linux}"
case "$target" in
    linux)   tree="$sdk/build" ;;
    windows) tree="$sdk/build-windows" validator="$windows_validator" ;;
    *)       echo "usage: scripts/steps/validator.sh [windows]" >&2; exit 2 ;;
esac

# Debian's archive serves the tarballs under the pool's usual path.
download_vst3sdk() {
    local pool part name
    pool="$("$steps/debian-archive.sh")pool/main/v/vst3sdk"
    say "downloading Debian's vst3sdk $version source from $pool"
    for part in "" -base -cmake -pluginterfaces -public-sdk -vstgui4; do
        name="vst3sdk_$version.orig$part.tar.gz"
        curl -fsS -o "$name.partial" "$pool/${name//+/%2B}" && mv "$name.partial" "$name" || return 1
    done
}

unpack_vst3sdk() {   # FOLDER
    fetch_verified "Debian's vst3sdk $version source" "$lib/vst3sdk-${version%%+*}.sha256" download_vst3sdk
    say "unpacking vst3sdk"
    mkdir -p "$1"
    tar xzf "$cache/downloads/vst3sdk_$version.orig.tar.gz" -C "$1" --strip-components=1
    local part
    for part in base cmake pluginterfaces public-sdk vstgui4; do
        mkdir -p "$1/$part"
        tar xzf "$cache/downloads/vst3sdk_$version.orig-$part.tar.gz" -C "$1/$part" --strip-components=1
    done
    ln -s public-sdk "$1/public.sdk"
}

if [ ! -x "$validator" ]; then
    make_folder "$sdk" "vst3sdk $version" unpack_vst3sdk

    # With SMTG_RUN_VST_VALIDATOR on, building runs the validator's self-test, which can hang.
    options=(-G Ninja -DCMAKE_BUILD_TYPE=Release
             -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
             -DSMTG_ENABLE_VSTGUI_SUPPORT=OFF -DSMTG_ENABLE_VST3_PLUGIN_EXAMPLES=OFF
             -DSMTG_ENABLE_VST3_HOSTING_EXAMPLES=OFF -DSMTG_RUN_VST_VALIDATOR=OFF
             -DSMTG_CREATE_PLUGIN_LINK=OFF)
    if [ "$target" = windows ]; then
        "$steps/windows-deps.sh"
        options+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/clang-mingw-x86_64.cmake"
                  -DCMAKE_PROJECT_INCLUDE="$root/cmake/vst3sdk-windows-cross.cmake"
                  -DTALLYHOARD_MINGW_SYSROOT="$mingw_sysroot" -DTALLYHOARD_MINGW_PREFIX="$mingw_prefix")
    fi

    say "building the VST3 validator for $target"
    cmake -S "$sdk" -B "$tree" "${options[@]}" >&2
    cmake --build "$tree" --target validator >&2
fi
