#!/usr/bin/env bash
# Writes THIRD-PARTY-NOTICES for a release: what the binaries of the platform contain,
# each with its licence, followed by the copyright files of the packages they come from.
#
#   scripts/steps/notices.sh linux|windows > THIRD-PARTY-NOTICES.txt
#
# Needs what deps.sh (and for windows windows-deps.sh) fetched.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"

platform="${1:?usage: notices.sh linux|windows}"

# A copyright file: a file's path, "deb FILE DOC" for one inside a binary package in the
# cache's downloads, or "debian-tar PATTERN" for one in the newest source package's debian
# tarball there that matches (the one windows-deps.sh built).
copyright_file() {
    local kind file doc
    read -r kind file doc <<< "$1"
    case "$kind" in
        deb)        dpkg-deb --fsys-tarfile "$cache/downloads/$file" | tar -xO "./usr/share/doc/$doc/copyright" ;;
        debian-tar) tar -xJOf "$(ls "$cache/downloads/"$file | sort -V | tail -n 1)" debian/copyright ;;
        *)          cat "$1" ;;
    esac
}

components=(
    "JUCE (Debian's juce $juce_version, with the patches in patches/juce)|AGPLv3 (JUCE's own code; its bundled third-party code under the licences listed in its copyright file below)|$juce_dir/debian/copyright"
    "VST3 SDK $vst3sdk_version, as JUCE bundles it|MIT|$vst3sdk_dir/LICENSE.txt"
)
if [ "$platform" = windows ]; then
    components+=(
        "libpng $libpng_version (Debian's libpng1.6 source, built in)|libpng licence|debian-tar libpng1.6_$libpng_version-*.debian.tar.xz"
        "libjpeg-turbo $libjpeg_version (Debian's source, built in)|IJG and BSD-style licences|debian-tar libjpeg-turbo_$libjpeg_version-*.debian.tar.xz"
        "zlib (Debian's libz-mingw-w64, built in)|zlib licence|/usr/share/doc/libz-mingw-w64/copyright"
        "mingw-w64 $mingw_version runtime and winpthreads (built in)|ZPL, MIT and public domain, as listed|deb mingw-w64-common_${mingw_version}_all.deb mingw-w64-common"
        "GCC's libstdc++ and libgcc for mingw-w64 (built in)|GPLv3 with the GCC Runtime Library Exception|/usr/share/doc/gcc-mingw-w64-base/copyright"
    )
elif [ "$platform" != linux ]; then
    echo "usage: notices.sh linux|windows" >&2
    exit 2
fi

echo "Third-party software in Tallyhoard for $platform"
echo "================================================"
echo
echo "Tallyhoard is licensed under the AGPLv3 (LICENSE). Its binaries contain:"
echo
for entry in "${components[@]}"; do
    IFS='|' read -r what licence _ <<< "$entry"
    echo "- $what: $licence"
done
if [ "$platform" = linux ]; then
    echo
    echo "The Linux module also loads the system's own libpng, libjpeg, FreeType and fontconfig,"
    echo "which it does not contain."
fi
for entry in "${components[@]}"; do
    IFS='|' read -r what _ source <<< "$entry"
    printf '\n\n%s\n%s\n\n' "$what" "$(printf '%*s' "${#what}" '' | tr ' ' -)"
    copyright_file "$source"
done
