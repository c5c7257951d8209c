#!/usr/bin/env bash
# Writes the third-party notices: for a platform's release files, what its binaries contain,
# each with its licence, followed by the copyright files it comes with; for the source
# archive, the same for every input of third-party/inputs.txt.
#
#   scripts/steps/notices.sh linux|windows|sources > NOTICES.txt
#
# Fetches the pinned inputs it reads (which the build has fetched already).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"

usage="usage: notices.sh linux|windows|sources"
platform="${1:?$usage}"

# An input of third-party/inputs.txt: what it is, and its licence in a few words. Adding an
# input to the table without a line here stops the notices, and so every release.
describe_input() {
    local version
    version="$(input_version "$1")"
    case "$1" in
        juce)                     echo "JUCE $version (Debian's juce source, with the patches in patches/juce)|AGPLv3 (JUCE's own code; its bundled third-party code under the licences listed in its copyright file below)" ;;
        juce-modules-source-data) echo "VST3 SDK $vst3sdk_version, as Debian's juce-modules-source-data $version holds it|MIT" ;;
        mingw-w64)                echo "mingw-w64 $version runtime and winpthreads|ZPL, MIT and public domain, as listed" ;;
        libpng)                   echo "libpng $version (Debian's libpng1.6 source)|libpng licence" ;;
        libjpeg-turbo)            echo "libjpeg-turbo $version (Debian's source)|IJG and BSD-style licences" ;;
        validator-sdk)            echo "VST3 SDK $version (Debian's vst3sdk source, upstream tarballs), for Steinberg's validator in the tests only|GPLv3 or Steinberg's licence, as its LICENSE.txt below says" ;;
        benchmark)                echo "Google Benchmark $version (Debian's source), for the Windows build of the benchmarks only|Apache 2.0" ;;
        *)                        fail "scripts/steps/notices.sh does not describe the input $1 of third-party/inputs.txt" ;;
    esac
}

# The copyright file an input comes with: debian/copyright of its Debian source package, the
# one inside its (first) binary package, or else its upstream tarball's LICENSE.txt.
input_copyright() {
    local files file
    fetch_inputs "$1"
    files="$(input_files "$1")"
    if file="$(grep -m 1 '\.debian\.tar\.xz$' <<< "$files")"; then
        tar -xJOf "$cache/downloads/$file" debian/copyright
    elif file="$(grep -m 1 '\.deb$' <<< "$files")"; then
        dpkg-deb --fsys-tarfile "$cache/downloads/$file" | tar -xO "./usr/share/doc/${file%%_*}/copyright"
    else
        file="$(grep -m 1 '\.orig\.tar\.gz$' <<< "$files")"
        tar -xzOf "$cache/downloads/$file" --wildcards '*/LICENSE.txt'
    fi
}

# Each entry: "what|licence|copyright", where copyright is "input NAME" or a file's path.
entries=()
add_input() { entries+=("$(describe_input "$1")|input $1"); }

case "$platform" in
    sources)
        while read -r input; do add_input "$input"; done < <(input_rows | awk '!seen[$1]++ { print $1 }')
        ;;
    linux|windows)
        add_input juce
        entries+=("$(describe_input juce-modules-source-data)|$vst3sdk_dir/LICENSE.txt")
        if [ "$platform" = windows ]; then
            add_input libpng
            add_input libjpeg-turbo
            add_input mingw-w64
            entries+=("zlib (Debian's libz-mingw-w64, built in)|zlib licence|/usr/share/doc/libz-mingw-w64/copyright"
                      "GCC's libstdc++ and libgcc for mingw-w64 (built in)|GPLv3 with the GCC Runtime Library Exception|/usr/share/doc/gcc-mingw-w64-base/copyright")
        fi
        ;;
    *)
        echo "$usage" >&2
        exit 2
        ;;
esac

if [ "$platform" = sources ]; then
    echo "Third-party sources of Tallyhoard"
    echo "================================="
    echo
    echo "This folder holds every third-party input the build takes, exactly as fetched from"
    echo "Debian's archive, as third-party/inputs.txt pins them (SHA256SUMS lists them):"
else
    echo "Third-party software in Tallyhoard for $platform"
    echo "================================================"
    echo
    echo "Tallyhoard is licensed under the AGPLv3 (LICENSE). Its binaries contain:"
fi
echo
for entry in "${entries[@]}"; do
    IFS='|' read -r what licence _ <<< "$entry"
    echo "- $what: $licence"
done
if [ "$platform" = linux ]; then
    echo
    echo "The Linux module also loads the system's own libpng, libjpeg, FreeType and fontconfig,"
    echo "which it does not contain."
fi
for entry in "${entries[@]}"; do
    IFS='|' read -r what _ copyright <<< "$entry"
    printf '\n\n%s\n%s\n\n' "$what" "$(printf '%*s' "${#what}" '' | tr ' ' -)"
    case "$copyright" in
        "input "*) input_copyright "${copyright#input }" ;;
        *)         cat "$copyright" ;;
    esac
done
