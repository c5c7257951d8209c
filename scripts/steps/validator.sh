#!/usr/bin/env bash
# Builds Steinberg's VST3 validator from Debian's vst3sdk source (the validator-sdk input)
# into the cache, for this machine or, cross-built like the plug-in, for Windows.
# Idempotent. Only the upstream tarballs are unpacked (the way dpkg-source would) and built;
# Debian's changes for its own packages are left out.
#
#   scripts/steps/validator.sh [windows]
#
# The programs are common.sh's validator and windows_validator.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"

version="$validator_sdk_version"
sdk="$validator_sdk_dir"
target="${1:-linux}"
case "$target" in
    linux)   tree="$sdk/build" ;;
    windows) tree="$sdk/build-windows" validator="$windows_validator" ;;
    *)       echo "usage: scripts/steps/validator.sh [windows]" >&2; exit 2 ;;
esac

unpack_vst3sdk() {   # FOLDER
    fetch_inputs validator-sdk
    say "unpacking vst3sdk"
    mkdir -p "$1"
    local tarball="$cache/downloads/vst3sdk_$version.orig" part
    tar xzf "$tarball.tar.gz" -C "$1" --strip-components=1
    for part in base cmake pluginterfaces public-sdk vstgui4; do
        mkdir -p "$1/$part"
        tar xzf "$tarball-$part.tar.gz" -C "$1/$part" --strip-components=1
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
