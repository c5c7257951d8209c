#!/usr/bin/env bash
# Prepares the cross-build of the Windows module: Debian's clang, lld and mingw-w64 g++ (for
# its libstdc++), Wine to run what is built, trixie's mingw-w64 12 headers and libraries
# unpacked into a sysroot in the cache (bookworm's lack d2d1_3.h), and libpng, libjpeg and
# GoogleTest built for the target from Debian's sources (all pinned in third-party/inputs.txt).
# Idempotent.
#
# The two folders are common.sh's mingw_sysroot and mingw_prefix, which
# cmake/clang-mingw-x86_64.cmake takes. Everything goes to stderr.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"

sysroot="$mingw_sysroot" prefix="$mingw_prefix"

"$steps/deps.sh" "${windows_build_packages[@]}" wine fonts-wine ttf-bitstream-vera googletest unzip

# --- mingw-w64 12 headers and libraries, with Debian's libstdc++ for the target ----------
make_sysroot() {   # FOLDER
    fetch_inputs mingw-w64

    say "assembling the mingw-w64 $mingw_version sysroot"
    mkdir -p "$1/unpacked" "$1/x86_64-w64-mingw32" "$1/lib/gcc/x86_64-w64-mingw32"
    for deb in mingw-w64-common mingw-w64-x86-64-dev; do
        dpkg-deb -x "$cache/downloads/${deb}_${mingw_version}_all.deb" "$1/unpacked"
    done
    # The package's include folder links into mingw-w64-common's; copy what the links name.
    cp -rL "$1/unpacked/usr/x86_64-w64-mingw32/include" "$1/unpacked/usr/x86_64-w64-mingw32/lib" "$1/x86_64-w64-mingw32/"
    rm -rf "$1/unpacked"
    # zlib for the target from bookworm's libz-mingw-w64-dev; libstdc++ and libgcc from
    # bookworm's mingw-w64 g++, found by clang through the sysroot's lib/gcc.
    cp /usr/x86_64-w64-mingw32/include/zlib.h /usr/x86_64-w64-mingw32/include/zconf.h "$1/x86_64-w64-mingw32/include/"
    cp /usr/x86_64-w64-mingw32/lib/libz.a "$1/x86_64-w64-mingw32/lib/"
    local gcc_dir
    gcc_dir="$(ls -d /usr/lib/gcc/x86_64-w64-mingw32/*-posix | sort -V | tail -n 1)"
    ln -s "$gcc_dir" "$1/lib/gcc/x86_64-w64-mingw32/$(basename "$gcc_dir")"
}
make_folder "$sysroot" "mingw-w64 $mingw_version" make_sysroot

# --- libpng, libjpeg and GoogleTest for the target -------------------------------------
# Debian's JUCE has its bundled image code removed, so a Windows build links these, from
# Debian's source packages with Debian's patches.
make_libraries() {   # FOLDER
    fetch_inputs libpng libjpeg-turbo

    say "building libpng, libjpeg and GoogleTest for Windows"
    local sources="$1/sources"
    mkdir -p "$sources"
    local toolchain=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$root/cmake/clang-mingw-x86_64.cmake"
                     -DTALLYHOARD_MINGW_SYSROOT="$sysroot" -DTALLYHOARD_MINGW_PREFIX="$1"
                     -DCMAKE_INSTALL_PREFIX="$1" -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

    local input
    for input in libjpeg-turbo libpng; do
        dpkg-source --no-check -x "$cache/downloads/$(input_files "$input" | grep '\.dsc$')" "$sources/$input" >&2
    done
    cmake -S "$sources/libjpeg-turbo" -B "$sources/libjpeg-turbo/build" "${toolchain[@]}" \
          -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF >&2
    cmake --build "$sources/libjpeg-turbo/build" --target install >&2
    # JUCE's JPEG code reads libjpeg's internal header too, as Debian's libjpeg-dev installs it.
    cp "$sources/libjpeg-turbo/jpegint.h" "$1/include/"
    cmake -S "$sources/libpng" -B "$sources/libpng/build" "${toolchain[@]}" \
          -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DZLIB_ROOT="$sysroot/x86_64-w64-mingw32" >&2
    cmake --build "$sources/libpng/build" --target install >&2
    cmake -S /usr/src/googletest -B "$sources/googletest" "${toolchain[@]}" -Dgtest_disable_pthreads=ON >&2
    cmake --build "$sources/googletest" --target install >&2
    rm -rf "$sources"
}
make_folder "$prefix" "$(input_stamp mingw-w64 libpng libjpeg-turbo)" make_libraries
