#!/usr/bin/env bash
# Installs the Debian packages the build needs (with --tests, also those of the tests; and any
# named), fetches JUCE from Debian's source package into the cache and applies the project's
# JUCE patches (patches/juce), and fetches the VST3 SDK the build uses in place of the 3.7.12
# that JUCE 8.0.6 bundles. Idempotent: a second run finds everything in place; a changed patch
# series makes it unpack and patch the tree afresh. The paths are common.sh's juce_dir and
# vst3sdk_dir.
#
#   scripts/lib/deps.sh [--tests] [extra-package...]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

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
# The tree is unpacked and patched next to its final place and renamed only when complete,
# so an interrupted run or a patch that does not apply never leaves a tree that a later run
# would take for a good one. The completion marker records the patch series it was made
# with; when the series changes, the tree is made again.
series_sum="$(cd "$root/patches/juce" && cat series $(awk '!/^#/ && NF { print $1 }' series) | sha256sum | cut -d' ' -f1)"
marker="$juce_dir/.tallyhoard-complete"

if [ "$(cat "$marker" 2>/dev/null)" != "patches $series_sum" ]; then
    step="preparing the cache in $cache"
    mkdir -p "$cache/downloads"
    avail_kb=$(df -Pk "$cache" | awk 'NR==2 {print $4}')
    [ "$avail_kb" -gt 1048576 ] || fail "less than 1 GiB free under $cache: free some space and run this again"

    cd "$cache/downloads"
    if ! sha256sum --quiet -c "$lib/juce-$juce_version.sha256" >/dev/null 2>&1; then
        step="downloading JUCE $juce_version"
        "$lib/debian-fetch.sh" deb-src trixie "juce=$juce_version"
    fi
    step="verifying JUCE's checksums"
    if ! sha256sum --quiet -c "$lib/juce-$juce_version.sha256" >&2; then
        rm -f "juce_${juce_version%-*}"*
        fail "checksum mismatch on the downloaded JUCE files (deleted): run this again; if it persists, the archive serves other files than expected"
    fi

    step="unpacking JUCE"
    rm -rf "$juce_dir.partial"
    dpkg-source --no-check --no-copy -x "juce_$juce_version.dsc" "$juce_dir.partial" >&2

    step="patching JUCE"
    "$root/scripts/apply-juce-patches.sh" "$juce_dir.partial" \
        || { rm -rf "$juce_dir.partial"; fail "the JUCE patch series does not apply (see above); no tree was made"; }

    # Unpacking keeps the archive's old file times; newer times make every build tree
    # compile the new tree again (ccache still serves what did not change).
    find "$juce_dir.partial" -exec touch {} +
    echo "patches $series_sum" > "$juce_dir.partial/.tallyhoard-complete"
    rm -rf "$juce_dir"
    mv "$juce_dir.partial" "$juce_dir"
    say "JUCE unpacked and patched in $juce_dir"
fi

# --- The VST3 SDK 3.8.0, as later JUCE releases bundle it -----------------------------
# Debian packages JUCE 8.0.11 and later (which bundle the SDK 3.8.0) in testing and unstable,
# whose packages are replaced with every upload; so the SDK folder is taken from whichever
# carries one and checked by its files, not by the package: a newer package with the same
# SDK still passes, a different SDK stops here.
sdk_manifest="$lib/vst3sdk-$vst3sdk_version.sha256"
sdk_marker="$vst3sdk_dir/.tallyhoard-complete"
sdk_sum="$(sha256sum < "$sdk_manifest" | cut -d' ' -f1)"

tree_files() { (cd "$1" && find . -type f ! -name .tallyhoard-complete | LC_ALL=C sort); }

if [ "$(cat "$sdk_marker" 2>/dev/null)" != "files $sdk_sum" ]; then
    step="finding a JUCE of 8.0.11 or later in Debian"
    mkdir -p "$cache/downloads"
    package="" version=""
    for suite in testing unstable; do
        version="$("$lib/debian-fetch.sh" version "$suite" juce-modules-source-data)"
        if [ -n "$version" ] && dpkg --compare-versions "$version" ge 8.0.11; then
            package="$cache/downloads/juce-modules-source-data_${version}_all.deb"
            break
        fi
    done
    [ -n "$package" ] || fail "neither testing nor unstable has juce-modules-source-data of JUCE 8.0.11 or later, which carries the VST3 SDK $vst3sdk_version"
    say "taking the VST3 SDK from juce-modules-source-data $version ($suite)"

    if [ ! -f "$package" ]; then
        step="downloading juce-modules-source-data $version"
        "$lib/debian-fetch.sh" deb "$suite" "juce-modules-source-data=$version"
    fi

    step="unpacking the VST3 SDK from $package"
    rm -rf "$vst3sdk_dir.partial"
    mkdir -p "$vst3sdk_dir.partial"
    listing="$(dpkg-deb --fsys-tarfile "$package" | tar -t)"
    sdk_in_package="$(grep -m 1 '/format_types/VST3_SDK/$' <<< "$listing")" \
        || fail "juce-modules-source-data $version holds no VST3_SDK folder"
    dpkg-deb --fsys-tarfile "$package" \
        | tar -x -C "$vst3sdk_dir.partial" --strip-components="$(tr -cd / <<< "$sdk_in_package" | wc -c)" "$sdk_in_package"

    step="checking the VST3 SDK's files"
    only="$(diff <(tree_files "$vst3sdk_dir.partial") <(awk '{ print $2 }' "$sdk_manifest") \
                | sed -n 's/^< /  only in the package: /p; s/^> /  missing from the package: /p' || true)"
    changed="$( (cd "$vst3sdk_dir.partial" && sha256sum -c "$sdk_manifest" 2>/dev/null) \
                | sed -n 's/: FAILED$//p' | sed 's/^/  changed: /' || true)"
    if [ -n "$only$changed" ]; then
        say "the VST3 SDK in juce-modules-source-data $version differs from the one this project is pinned to:"
        printf '%s\n' "$only" "$changed" | sed '/^$/d' >&2
        say "to take it after all, read its changes, then re-pin it from $vst3sdk_dir.partial:"
        say "  (cd '$vst3sdk_dir.partial' && find . -type f | LC_ALL=C sort | xargs -d '\n' sha256sum) > $sdk_manifest"
        say "(and if its version is no longer $vst3sdk_version, rename the manifest and vst3sdk_version in scripts/lib/common.sh)"
        exit 1
    fi
    echo "files $sdk_sum" > "$vst3sdk_dir.partial/.tallyhoard-complete"
    rm -rf "$vst3sdk_dir"
    mv "$vst3sdk_dir.partial" "$vst3sdk_dir"
    say "VST3 SDK $vst3sdk_version in $vst3sdk_dir"
fi

