# Sourced by what runs a Windows program here under Wine (the build's VST3 manifest helper,
# the tests): the tests' Wine prefix, in the cache, and a quiet Wine.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
export WINEPREFIX="$cache/wine"
# The build's prefix is another (use_build_wine_prefix, below). The build runs its Windows
# program with whatever X display it is given, in the suite none, and the Wine server such a
# run starts keeps, until it ends, a desktop without one: a test's window in the same prefix
# meanwhile cannot be made, and the suite builds while it tests.
build_wine_prefix="$cache/wine-build"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono or Gecko installer prompts in a new prefix

# Makes FOLDER a new Wine prefix, as `wineboot -i` makes one: a copy of one made once for
# this Wine and kept in the cache, since making a prefix takes Wine ten seconds or more
# each time. What a test does in its copy stays there.
#   new_wine_prefix FOLDER
new_wine_prefix() {
    local made
    made="$cache/wine-new-prefix-$(printf '%s' "$(wine --version)" | tr -c 'A-Za-z0-9.+~-' _)"
    if [ ! -d "$made" ]; then
        local making
        mkdir -p "$cache"
        # What a run that was killed while making one left behind.
        find "$cache" -maxdepth 1 -name 'wine-new-prefix.*' -mmin +60 -exec rm -rf {} +
        making="$(mktemp -d "$cache/wine-new-prefix.XXXXXX")"
        if ! WINEPREFIX="$making/prefix" wineboot -i >/dev/null 2>&1 || ! WINEPREFIX="$making/prefix" wineserver -w \
                || [ ! -f "$making/prefix/system.reg" ]; then
            rm -rf "$making"
            fail "wineboot could not make a new Wine prefix (run wineboot -i with WINEPREFIX set to a new folder to see why)"
        fi
        # Renamed in one step, so that a run never copies a half-made one; when another run
        # made it first, that one is kept.
        mv -T "$making/prefix" "$made" 2>/dev/null || true
        rm -rf "$making"
    fi
    rm -rf "$1"
    cp -a "$made" "$1"
}

# Runs Wine in the build's prefix from here on, making it first when this Wine has none: whole,
# by one run at a time, since two runs that start Wine at once in a prefix that does not exist
# yet can fail.
use_build_wine_prefix() {
    make_folder "$build_wine_prefix" "$(wine --version)" new_wine_prefix
    export WINEPREFIX="$build_wine_prefix"
}
