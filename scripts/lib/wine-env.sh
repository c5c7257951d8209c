# Sourced by what runs a Windows program here under Wine (the build's VST3 manifest helper,
# the tests): one Wine prefix of the project's own, in the cache, and a quiet Wine.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
export WINEPREFIX="$cache/wine"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono or Gecko installer prompts in a new prefix
