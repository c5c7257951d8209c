#!/usr/bin/env bash
# Downloads Debian packages, binary or source, of a suite other than the machine's own into
# the cache's downloads folder. It uses a private apt configuration in the cache, on the
# archive this machine's apt already uses (debian-archive.sh); apt checks every
# file against the archive's signed index. The system's apt sources are never touched.
# With `version`, nothing is downloaded: it prints the suite's current version of PACKAGE.
#
#   scripts/steps/debian-fetch.sh deb|deb-src SUITE PACKAGE[=VERSION]...
#   scripts/steps/debian-fetch.sh version SUITE PACKAGE
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"

kind="$1" suite="$2"
shift 2
index_kind="${kind/version/deb}"    # a version is looked up in the binary packages' index

archive="$("$steps/debian-archive.sh")"
conf="$cache/apt/$suite-$index_kind"
mkdir -p "$conf/lists/partial" "$conf/cache/archives/partial" "$cache/downloads"
echo "$index_kind $archive $suite main" > "$conf/sources.list"

apt=(-o "Dir::Etc::sourcelist=$conf/sources.list" -o "Dir::Etc::sourceparts=/nonexistent"
     -o "Dir::State::Lists=$conf/lists" -o "Dir::Cache=$conf/cache"
     -o "Dir::State::status=/dev/null" -o "APT::Sandbox::User=root")

[ "$kind" = version ] || say "downloading $* ($suite) from $archive"
apt-get "${apt[@]}" update >&2 || fail "cannot read $suite's index from $archive: check the network to Debian's archive"

if [ "$kind" = version ]; then
    apt-cache "${apt[@]}" madison "$1" | awk -F'|' 'NR == 1 { gsub (/ /, "", $2); print $2 }'
    exit
fi

cd "$cache/downloads"
if [ "$kind" = deb ]; then
    apt-get "${apt[@]}" download "$@" >&2
else
    apt-get "${apt[@]}" source --download-only "$@" >&2
fi || fail "cannot download $* from $archive: check the network"
