#!/usr/bin/env bash
# Downloads Debian packages, binary or source, of a suite other than the machine's own into
# the cache's downloads folder. It uses a private apt configuration in the cache, on the
# archive this machine's apt already uses (scripts/debian-archive.sh); apt checks every
# file against the archive's signed index. The system's apt sources are never touched.
#
#   scripts/debian-fetch.sh deb|deb-src SUITE PACKAGE[=VERSION]...
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/tallyhoard"
kind="$1" suite="$2"
shift 2

fail() { echo "tallyhoard: error: $*" >&2; exit 1; }

archive="$("$here/debian-archive.sh")"
conf="$cache/apt/$suite-$kind"
mkdir -p "$conf/lists/partial" "$conf/cache/archives/partial" "$cache/downloads"
echo "$kind $archive $suite main" > "$conf/sources.list"

apt=(-o "Dir::Etc::sourcelist=$conf/sources.list" -o "Dir::Etc::sourceparts=/nonexistent"
     -o "Dir::State::Lists=$conf/lists" -o "Dir::Cache=$conf/cache"
     -o "Dir::State::status=/dev/null" -o "APT::Sandbox::User=root")

echo "tallyhoard: downloading $* ($suite) from $archive" >&2
apt-get "${apt[@]}" update >&2 || fail "cannot read $suite's index from $archive: check the network to Debian's archive"

cd "$cache/downloads"
if [ "$kind" = deb ]; then
    apt-get "${apt[@]}" download "$@" >&2
else
    apt-get "${apt[@]}" source --download-only "$@" >&2
fi || fail "cannot download $* from $archive: check the network"
