#!/usr/bin/env bash
# Builds libpng, libjpeg, GoogleTest and Google Benchmark for the Windows target into FOLDER,
# against the mingw-w64 sysroot that scripts/steps/windows-deps.sh assembles (and which calls
# this to fill the cache's library folder). Debian's JUCE has its bundled image code removed,
# so a Windows build links these, from Debian's source packages with Debian's patches, pinned
# in third-party/inputs.txt. Everything goes to stderr.
#
# Each library is built as of its Debian changelog's date, as Debian's own builds are:
# libjpeg-turbo writes its build date into the library ("build 20230203"), and these libraries
# are kept in the cache and linked into the release files, which must not carry the day the
# cache happened to be filled.
#
#   scripts/steps/windows-libraries.sh FOLDER
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"

folder="$(realpath -m "${1:?usage: windows-libraries.sh FOLDER}")"
fetch_inputs libpng libjpeg-turbo benchmark

say "building libpng, libjpeg, GoogleTest and Google Benchmark for Windows"
sources="$folder/sources"
rm -rf "$sources"
mkdir -p "$sources"
toolchain=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$root/cmake/clang-mingw-x86_64.cmake"
           -DTALLYHOARD_MINGW_SYSROOT="$mingw_sysroot" -DTALLYHOARD_MINGW_PREFIX="$folder"
           -DCMAKE_INSTALL_PREFIX="$folder" -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

build_library() {   # INPUT CMAKE-OPTION...
    local input="$1"
    shift
    dpkg-source --no-check -x "$cache/downloads/$(input_files "$input" | grep '\.dsc$')" "$sources/$input" >&2
    (
        SOURCE_DATE_EPOCH="$(dpkg-parsechangelog -l "$sources/$input/debian/changelog" -STimestamp)"
        export SOURCE_DATE_EPOCH
        cmake -S "$sources/$input" -B "$sources/$input/build" "${toolchain[@]}" "$@" >&2
        cmake --build "$sources/$input/build" --target install >&2
    )
}
build_library libjpeg-turbo -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
# JUCE's JPEG code reads libjpeg's internal header too, as Debian's libjpeg-dev installs it.
cp "$sources/libjpeg-turbo/jpegint.h" "$folder/include/"
build_library libpng -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DZLIB_ROOT="$mingw_sysroot/x86_64-w64-mingw32"
# GoogleTest, for the Windows builds of the tests only, from Debian's googletest package.
cmake -S /usr/src/googletest -B "$sources/googletest" "${toolchain[@]}" -Dgtest_disable_pthreads=ON >&2
cmake --build "$sources/googletest" --target install >&2
# Google Benchmark, for the Windows build of the benchmarks only, from Debian's source (bookworm
# packages it for Linux alone).
# Its version is given as Debian's build gives it, in place of the git tags it would read.
benchmark_version="$(input_version benchmark)"
build_library benchmark -DGIT_VERSION="${benchmark_version%-*}" -DBENCHMARK_ENABLE_TESTING=OFF \
              -DBENCHMARK_ENABLE_WERROR=OFF -DBUILD_SHARED_LIBS=OFF
rm -rf "$sources"
