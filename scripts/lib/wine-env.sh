# Sourced by what runs a Windows program here under Wine (the build's VST3 manifest helper,
# the tests): one Wine prefix of the project's own, in the cache, and a quiet Wine.
export WINEPREFIX="${XDG_CACHE_HOME:-$HOME/.cache}/tallyhoard/wine"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono or Gecko installer prompts in a new prefix
