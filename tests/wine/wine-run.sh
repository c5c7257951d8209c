#!/usr/bin/env bash
# Runs a Windows program under Wine, in a Wine prefix of the project's own in the cache and
# with an X server of its own (Xvfb) for the windows the framework creates, and passes on
# its exit status.
#
#   wine-run.sh PROGRAM.exe [argument...]
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/wine-env.sh"

exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" wine "$@"
