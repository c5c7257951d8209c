#!/usr/bin/env bash
# Installs the Debian packages the build needs (with --tests, also those of the tests; and any
# named), fetches JUCE from Debian's source package into the cache and applies the project's
# JUCE patches (patches/juce), and fetches the VST3 SDK the build uses in place of the 3.7.12
# that JUCE 8.0.6 bundles. Idempotent: a second run finds everything in place; a changed patch
# series or recipe makes it unpack and patch the tree afresh. The paths are common.sh's
# juce_dir and vst3sdk_dir; the inputs are third-party/inputs.txt's, fetched and made into
# folders by scripts/lib/inputs.sh.
#
#   scripts/steps/deps.sh [--tests] [extra-package...]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"

packages=("${linux_build_packages[@]}")
if [ "${1:-}" = --tests ]; then
    shift
    packages+=(locales libgtest-dev libbenchmark-dev xvfb xauth x11-utils imagemagick
               lua5.4 liblua5.4-dev lua-check libxml2-utils osslsigncode openssl)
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
make_juce() {   # FOLDER
    step="fetching JUCE $juce_version"
    fetch_inputs juce
    step="unpacking JUCE"
    dpkg-source --no-check --no-copy -x "$cache/downloads/$(input_files juce | grep '\.dsc$')" "$1" >&2
    step="patching JUCE"
    "$root/scripts/apply-juce-patches.sh" "$1" || fail "the JUCE patch series does not apply (see above); no tree was made"
    # Unpacking keeps the archive's old file times; newer times make every build tree
    # compile the new tree again (ccache still serves what did not change).
    find "$1" -exec touch {} +
    say "JUCE unpacked and patched in $juce_dir"
}
# Made again when the patch series or the way it is made changes.
juce_sum="$(cd "$root/patches/juce" && sum_of series $(awk '!/^#/ && NF { print $1 }' series) \
            "$root/scripts/apply-juce-patches.sh" <(declare -f make_juce))"
make_folder "$juce_dir" "patches $juce_sum" make_juce

# --- The VST3 SDK 3.8.0, as later JUCE releases bundle it -----------------------------
# Debian packages JUCE 8.0.11 and later, which bundle it, as juce-modules-source-data: the
# SDK folder is taken from the pinned package.
make_vst3sdk() {   # FOLDER
    step="fetching juce-modules-source-data"
    fetch_inputs juce-modules-source-data
    local package listing sdk_in_package
    package="$cache/downloads/$(input_files juce-modules-source-data)"
    step="unpacking the VST3 SDK from $package"
    listing="$(dpkg-deb --fsys-tarfile "$package" | tar -t)"
    sdk_in_package="$(grep -m 1 '/format_types/VST3_SDK/$' <<< "$listing")" \
        || fail "$package holds no VST3_SDK folder"
    mkdir -p "$1"
    dpkg-deb --fsys-tarfile "$package" \
        | tar -x -C "$1" --strip-components="$(tr -cd / <<< "$sdk_in_package" | wc -c)" "$sdk_in_package"
    grep -q "kVstVersionString.*\"VST $vst3sdk_version\"" "$1/pluginterfaces/vst/vsttypes.h" \
        || fail "the VST3 SDK in $package is not $vst3sdk_version (pluginterfaces/vst/vsttypes.h)"
    say "VST3 SDK $vst3sdk_version in $vst3sdk_dir"
}
make_folder "$vst3sdk_dir" "$(input_stamp juce-modules-source-data) $(sum_of <(declare -f make_vst3sdk))" make_vst3sdk
