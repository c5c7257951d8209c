#!/usr/bin/env bash
# Installs the Debian packages the build needs (with --tests, also those of the tests; and any
# named), fetches JUCE from Debian's source package into the cache and applies the project's
# JUCE patches (patches/juce), and fetches the VST3 SDK the build uses in place of the 3.7.12
# that JUCE 8.0.6 bundles. Idempotent: a second run finds everything in place; a changed patch
# series makes it unpack and patch the tree afresh. The paths are common.sh's juce_dir and
# vst3sdk_dir; the download and the making of each folder are downloads.sh's.
#
#   scripts/steps/deps.sh [--tests] [extra-package...]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
source "$lib/downloads.sh"

# The plug-in and its two tools.
packages=(
    g++ cmake ninja-build pkg-config dpkg-dev patch ccache xz-utils curl
    libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev
    libxrender-dev libxcomposite-dev libfreetype-dev libfontconfig1-dev
    libjpeg-dev libpng-dev zlib1g-dev
)
if [ "${1:-}" = --tests ]; then
    shift
    packages+=(locales libgtest-dev libbenchmark-dev xvfb xauth x11-utils imagemagick
               lua5.4 liblua5.4-dev lua-check libxml2-utils)
fi
packages+=("$@")

step="starting"
trap 'say "error: failed while $step (exit $?)."; say "If the disk is full, free space (df -h \"$cache\") and run this again."' ERR

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"
    elif command -v sudo >/dev/null 2>&1; then sudo "$@"
    else fail "installing packages needs root: run as root or install sudo (missing: ${missing[*]})"
    fi
}

# --- Debian packages --------------------------------------------------------------
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    step="installing packages (${missing[*]})"
    say "installing: ${missing[*]}"
    as_root apt-get update >&2 || fail "apt-get update failed: is Debian's archive reachable?"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" >&2 \
        || fail "apt-get install failed for: ${missing[*]}"
fi

# --- JUCE from Debian's source package, with our patches ---------------------------
# Made again when the patch series changes.
series_sum="$(cd "$root/patches/juce" && cat series $(awk '!/^#/ && NF { print $1 }' series) | sha256sum | cut -d' ' -f1)"

make_juce() {   # FOLDER
    step="downloading JUCE $juce_version"
    fetch_verified "JUCE $juce_version" "$lib/juce-$juce_version.sha256" "$steps/debian-fetch.sh" deb-src trixie "juce=$juce_version"
    step="unpacking JUCE"
    dpkg-source --no-check --no-copy -x "$cache/downloads/juce_$juce_version.dsc" "$1" >&2
    step="patching JUCE"
    "$root/scripts/apply-juce-patches.sh" "$1" || fail "the JUCE patch series does not apply (see above); no tree was made"
    # Unpacking keeps the archive's old file times; newer times make every build tree
    # compile the new tree again (ccache still serves what did not change).
    find "$1" -exec touch {} +
    say "JUCE unpacked and patched in $juce_dir"
}
make_folder "$juce_dir" "patches $series_sum" make_juce

# --- The VST3 SDK 3.8.0, as later JUCE releases bundle it -----------------------------
# Debian packages JUCE 8.0.11 and later (which bundle the SDK 3.8.0) in testing and unstable,
# whose packages are replaced with every upload; so the SDK folder is taken from whichever
# carries one and checked by its files, not by the package: a newer package with the same
# SDK still passes, a different SDK stops here.
sdk_manifest="$lib/vst3sdk-$vst3sdk_version.sha256"
sdk_sum="$(sha256sum < "$sdk_manifest" | cut -d' ' -f1)"

tree_files() { (cd "$1" && find . -type f ! -name .tallyhoard-complete | LC_ALL=C sort); }

make_vst3sdk() {   # FOLDER
    step="finding a JUCE of 8.0.11 or later in Debian"
    mkdir -p "$cache/downloads"
    local package="" version="" suite
    for suite in testing unstable; do
        version="$("$steps/debian-fetch.sh" version "$suite" juce-modules-source-data)"
        if [ -n "$version" ] && dpkg --compare-versions "$version" ge 8.0.11; then
            package="$cache/downloads/juce-modules-source-data_${version}_all.deb"
            break
        fi
    done
    [ -n "$package" ] || fail "neither testing nor unstable has juce-modules-source-data of JUCE 8.0.11 or later, which carries the VST3 SDK $vst3sdk_version"
    say "taking the VST3 SDK from juce-modules-source-data $version ($suite)"

    if [ ! -f "$package" ]; then
        step="downloading juce-modules-source-data $version"
        "$steps/debian-fetch.sh" deb "$suite" "juce-modules-source-data=$version"
    fi

    step="unpacking the VST3 SDK from $package"
    mkdir -p "$1"
    local listing sdk_in_package
    listing="$(dpkg-deb --fsys-tarfile "$package" | tar -t)"
    sdk_in_package="$(grep -m 1 '/format_types/VST3_SDK/$' <<< "$listing")" \
        || fail "juce-modules-source-data $version holds no VST3_SDK folder"
    dpkg-deb --fsys-tarfile "$package" \
        | tar -x -C "$1" --strip-components="$(tr -cd / <<< "$sdk_in_package" | wc -c)" "$sdk_in_package"

    step="checking the VST3 SDK's files"
    local only changed
    only="$(diff <(tree_files "$1") <(awk '{ print $2 }' "$sdk_manifest") \
                | sed -n 's/^< /  only in the package: /p; s/^> /  missing from the package: /p' || true)"
    changed="$( (cd "$1" && sha256sum -c "$sdk_manifest" 2>/dev/null) \
                | sed -n 's/: FAILED$//p' | sed 's/^/  changed: /' || true)"
    if [ -n "$only$changed" ]; then
        say "the VST3 SDK in juce-modules-source-data $version differs from the one this project is pinned to:"
        printf '%s\n' "$only" "$changed" | sed '/^$/d' >&2
        say "to take it after all, read its changes, then re-pin it from $1:"
        say "  (cd '$1' && find . -type f | LC_ALL=C sort | xargs -d '\n' sha256sum) > $sdk_manifest"
        say "(and if its version is no longer $vst3sdk_version, rename the manifest and vst3sdk_version in scripts/lib/common.sh)"
        exit 1
    fi
    say "VST3 SDK $vst3sdk_version in $vst3sdk_dir"
}
make_folder "$vst3sdk_dir" "files $sdk_sum" make_vst3sdk
