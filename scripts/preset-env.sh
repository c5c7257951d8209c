#!/usr/bin/env bash
# Prints the variables CMakePresets.json reads, from the pins (third-party/inputs.txt), for
# configuring by hand with a preset after scripts/steps/deps.sh (and windows-deps.sh):
#
#   eval "$(scripts/preset-env.sh)" && cmake --preset linux
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

printf 'export %s=%q\n' \
    TALLYHOARD_JUCE_DIR "$juce_dir" \
    TALLYHOARD_VST3_SDK_DIR "$vst3sdk_dir" \
    TALLYHOARD_MINGW_SYSROOT "$mingw_sysroot" \
    TALLYHOARD_MINGW_PREFIX "$mingw_prefix"
