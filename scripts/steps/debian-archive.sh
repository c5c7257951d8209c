#!/usr/bin/env bash
# Prints the address of the Debian archive this machine's apt is configured with (a mirror
# included), as apt itself lists it, so that no archive address is written into the project.
#
# Output: one line, the archive's base address ending in "/".
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"

find_archive() {
    apt-get indextargets --format '$(REPO_URI) $(LABEL)' 2>/dev/null | awk '$2 == "Debian" { print $1; exit }'
}

archive="$(find_archive)"
if [ -z "$archive" ]; then
    # Labels come from the archives' Release files, which only an update fetches.
    if [ "$(id -u)" -eq 0 ]; then apt-get update >&2 || true; else sudo apt-get update >&2 || true; fi
    archive="$(find_archive)"
fi
if [ -z "$archive" ]; then
    fail "no Debian archive is configured for apt on this machine (looked for a source labelled \"Debian\" in apt-get indextargets); add one to /etc/apt/sources.list.d and run this again"
fi
echo "$archive"
