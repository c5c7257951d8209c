#!/usr/bin/env bash
# Builds Steinberg's VST3 validator from Debian's vst3sdk source (trixie; validator_sdk_version)
# into the cache, for this machine or, cross-built like the plug-in, for Windows.
# Idempotent. The archive serves this version's orig tarballs but not its .dsc, so each
# tarball's SHA-256 is checked here and they are unpacked the way dpkg-source would.
#
#   scripts/lib/validator.sh [windows]
#
# The programs are common.sh's validator and windows_validator.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

version="$validator_sdk_version"
sdk="$validator_sdk_dir"
target="${1:-linux}"
case "$target" in
    linux)   tree="$sdk/build" ;;
    windows) tree="$sdk/build-windows" validator="$windows_validator" ;;
    *)       echo "usage: scripts/lib/validator.sh [windows]" >&2; exit 2 ;;
esac

if [ ! -x "$validator" ]; then
    mkdir -p "$cache/downloads"
    cd "$cache/downloads"

    if ! sha256sum --quiet -c "$lib/vst3sdk-${validator_sdk_version%%+*}.sha256" >/dev/null 2>&1; then
        pool="$("$lib/debian-archive.sh")pool/main/v/vst3sdk"
        say "downloading Debian's vst3sdk $version source from $pool"
        for part in "" -base -cmake -pluginterfaces -public-sdk -vstgui4; do
            name="vst3sdk_$version.orig$part.tar.gz"
            curl -fsS -o "$name.partial" "$pool/${name//+/%2B}" \
                || fail "cannot download $name from Debian's archive: check the network"
            mv "$name.partial" "$name"
        done
    fi
    if ! sha256sum --quiet -c "$lib/vst3sdk-${validator_sdk_version%%+*}.sha256" >&2; then
        rm -f vst3sdk_*.tar.gz
        fail "checksum mismatch on the vst3sdk tarballs (deleted): run this again; if it persists, the archive serves other files than expected"
    fi

    if [ ! -f "$sdk/.tallyhoard-complete" ]; then
        say "unpacking vst3sdk"
        rm -rf "$sdk.partial" "$sdk"
        mkdir -p "$sdk.partial"
        tar xzf "vst3sdk_$version.orig.tar.gz" -C "$sdk.partial" --strip-components=1
        for part in base cmake pluginterfaces public-sdk vstgui4; do
            mkdir -p "$sdk.partial/$part"
            tar xzf "vst3sdk_$version.orig-$part.tar.gz" -C "$sdk.partial/$part" --strip-components=1
        done
        ln -s public-sdk "$sdk.partial/public.sdk"
        touch "$sdk.partial/.tallyhoard-complete"
        mv "$sdk.partial" "$sdk"
    fi

    # With SMTG_RUN_VST_VALIDATOR on, building runs the validator's self-test, which can hang.
    options=(-G Ninja -DCMAKE_BUILD_TYPE=Release
             -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
             -DSMTG_ENABLE_VSTGUI_SUPPORT=OFF -DSMTG_ENABLE_VST3_PLUGIN_EXAMPLES=OFF
             -DSMTG_ENABLE_VST3_HOSTING_EXAMPLES=OFF -DSMTG_RUN_VST_VALIDATOR=OFF
             -DSMTG_CREATE_PLUGIN_LINK=OFF)
    if [ "$target" = windows ]; then
        "$lib/windows-deps.sh"
        options+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/clang-mingw-x86_64.cmake"
                  -DCMAKE_PROJECT_INCLUDE="$root/cmake/vst3sdk-windows-cross.cmake"
                  -DTALLYHOARD_MINGW_SYSROOT="$mingw_sysroot" -DTALLYHOARD_MINGW_PREFIX="$mingw_prefix")
    fi

    say "building the VST3 validator for $target"
    cmake -S "$sdk" -B "$tree" "${options[@]}" >&2
    cmake --build "$tree" --target validator >&2
fi
