#!/usr/bin/env bash
# Prepares the cross-build of the Windows module: Debian's clang, lld and mingw-w64 g++ (for
# its libstdc++), Wine to run what is built, trixie's mingw-w64 12 headers and libraries
# unpacked into a sysroot in the cache (bookworm's lack d2d1_3.h), and libpng, libjpeg and
# GoogleTest built for the target from Debian's sources. Idempotent.
#
# The two folders are common.sh's mingw_sysroot and mingw_prefix, which
# cmake/clang-mingw-x86_64.cmake takes. Everything goes to stderr.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

sysroot="$mingw_sysroot" prefix="$mingw_prefix"

"$lib/deps.sh" clang-19 lld-19 llvm-19 g++-mingw-w64-x86-64-posix libz-mingw-w64-dev mingw-w64-tools \
                wine wine64 fonts-wine ttf-bitstream-vera googletest zip nsis >/dev/null

# --- mingw-w64 12 headers and libraries, with Debian's libstdc++ for the target ----------
if [ ! -f "$sysroot/.tallyhoard-complete" ]; then
    [ -f "$cache/downloads/mingw-w64-common_${mingw_version}_all.deb" ] \
        || "$lib/debian-fetch.sh" deb trixie "mingw-w64-common=$mingw_version" "mingw-w64-x86-64-dev=$mingw_version"
    (cd "$cache/downloads" && sha256sum --quiet -c <(grep -F "_${mingw_version}_all.deb" "$lib/windows-deps.sha256")) >&2 \
        || { rm -f "$cache/downloads/"mingw-w64-*.deb; fail "checksum mismatch on the mingw-w64 packages (deleted): run this again"; }

    say "assembling the mingw-w64 $mingw_version sysroot"
    rm -rf "$sysroot.partial" "$sysroot"
    mkdir -p "$sysroot.partial/unpacked" "$sysroot.partial/x86_64-w64-mingw32" "$sysroot.partial/lib/gcc/x86_64-w64-mingw32"
    for deb in mingw-w64-common mingw-w64-x86-64-dev; do
        dpkg-deb -x "$cache/downloads/${deb}_${mingw_version}_all.deb" "$sysroot.partial/unpacked"
    done
    # The package's include folder links into mingw-w64-common's; copy what the links name.
    cp -rL "$sysroot.partial/unpacked/usr/x86_64-w64-mingw32/include" "$sysroot.partial/unpacked/usr/x86_64-w64-mingw32/lib" \
        "$sysroot.partial/x86_64-w64-mingw32/"
    rm -rf "$sysroot.partial/unpacked"
    # zlib for the target from bookworm's libz-mingw-w64-dev; libstdc++ and libgcc from
    # bookworm's mingw-w64 g++, found by clang through the sysroot's lib/gcc.
    cp /usr/x86_64-w64-mingw32/include/zlib.h /usr/x86_64-w64-mingw32/include/zconf.h "$sysroot.partial/x86_64-w64-mingw32/include/"
    cp /usr/x86_64-w64-mingw32/lib/libz.a "$sysroot.partial/x86_64-w64-mingw32/lib/"
    gcc_dir="$(ls -d /usr/lib/gcc/x86_64-w64-mingw32/*-posix | sort -V | tail -n 1)"
    ln -s "$gcc_dir" "$sysroot.partial/lib/gcc/x86_64-w64-mingw32/$(basename "$gcc_dir")"
    touch "$sysroot.partial/.tallyhoard-complete"
    mv "$sysroot.partial" "$sysroot"
fi

# --- libpng, libjpeg and GoogleTest for the target -------------------------------------
# Debian's JUCE has its bundled image code removed, so a Windows build links these. The
# upstream tarballs are pinned; Debian's current patches for them come with apt's checks.
if [ ! -f "$prefix/.tallyhoard-complete" ]; then
    cd "$cache/downloads"
    if ! sha256sum --quiet -c <(grep -E "libpng|libjpeg" "$lib/windows-deps.sha256") >/dev/null 2>&1; then
        "$lib/debian-fetch.sh" deb-src bookworm libpng1.6 libjpeg-turbo
    fi
    sha256sum --quiet -c <(grep -E "libpng|libjpeg" "$lib/windows-deps.sha256") >&2 \
        || fail "checksum mismatch on the libpng or libjpeg-turbo sources: the archive serves other upstream versions than expected"

    say "building libpng, libjpeg and GoogleTest for Windows"
    rm -rf "$prefix.partial" "$prefix" "$cache/windows-libs"
    mkdir -p "$cache/windows-libs"
    toolchain=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$root/cmake/clang-mingw-x86_64.cmake"
               -DTALLYHOARD_MINGW_SYSROOT="$sysroot" -DTALLYHOARD_MINGW_PREFIX="$prefix.partial"
               -DCMAKE_INSTALL_PREFIX="$prefix.partial" -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

    for source in "libjpeg-turbo_$libjpeg_version" "libpng1.6_$libpng_version"; do
        dsc="$(ls "$source"-*.dsc | sort -V | tail -n 1)"
        dpkg-source --no-check -x "$dsc" "$cache/windows-libs/${source%_*}" >&2
    done
    cmake -S "$cache/windows-libs/libjpeg-turbo" -B "$cache/windows-libs/libjpeg-turbo/build" "${toolchain[@]}" \
          -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF >&2
    cmake --build "$cache/windows-libs/libjpeg-turbo/build" --target install >&2
    # JUCE's JPEG code reads libjpeg's internal header too, as Debian's libjpeg-dev installs it.
    cp "$cache/windows-libs/libjpeg-turbo/jpegint.h" "$prefix.partial/include/"
    cmake -S "$cache/windows-libs/libpng1.6" -B "$cache/windows-libs/libpng1.6/build" "${toolchain[@]}" \
          -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DZLIB_ROOT="$sysroot/x86_64-w64-mingw32" >&2
    cmake --build "$cache/windows-libs/libpng1.6/build" --target install >&2
    cmake -S /usr/src/googletest -B "$cache/windows-libs/googletest" "${toolchain[@]}" -Dgtest_disable_pthreads=ON >&2
    cmake --build "$cache/windows-libs/googletest" --target install >&2

    rm -rf "$cache/windows-libs"
    touch "$prefix.partial/.tallyhoard-complete"
    mv "$prefix.partial" "$prefix"
fi
