#!/usr/bin/env bash
# Prepares the cross-build of the Windows module: Debian's clang, lld and mingw-w64 g++ (for
# its libstdc++), Wine to run what is built, trixie's mingw-w64 12 headers and libraries
# unpacked into a sysroot in the cache (bookworm's lack d2d1_3.h), and libpng, libjpeg,
# GoogleTest and Google Benchmark built for the target (scripts/steps/windows-libraries.sh),
# all pinned in third-party/inputs.txt. Idempotent.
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
# Made again when this recipe or the zlib it copies changes, as a fresh machine would make it.
sysroot_stamp="mingw-w64 $mingw_version $(sum_of <(declare -f make_sysroot) <(dpkg-query -W libz-mingw-w64-dev))"
make_folder "$sysroot" "$sysroot_stamp" make_sysroot

# --- libpng, libjpeg, GoogleTest and Google Benchmark for the target -------------------
# Made again when their sources, their recipe, the sysroot, the cross-build's settings, the
# compiler or GoogleTest change: libraries kept from an older recipe would make release files
# other than those a fresh machine makes.
recipe_sum="$(sum_of "$steps/windows-libraries.sh" "$root/cmake/clang-mingw-x86_64.cmake" "$root"/cmake/mingw-w64-compat/* \
              <(echo "$sysroot_stamp") <(clang++-19 --version | head -n 1) <(dpkg-query -W googletest))"
make_folder "$prefix" "$(input_stamp libpng libjpeg-turbo benchmark) $recipe_sum" "$steps/windows-libraries.sh"
