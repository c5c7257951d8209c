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
# this Wine and kept in the cache, since making a prefix takes Wine ten seconds or more each
# time. What a test does in its copy stays there.
#   new_wine_prefix FOLDER
new_wine_prefix() {
    make_folder "$cache/wine-new-prefix" "$(wine --version)" make_wine_prefix
    rm -rf "$1"
    cp -a "$cache/wine-new-prefix" "$1"
}

make_wine_prefix() {   # FOLDER
    if ! WINEPREFIX="$1" wineboot -i >/dev/null 2>&1 || ! WINEPREFIX="$1" wineserver -w || [ ! -f "$1/system.reg" ]; then
        rm -rf "$1"
        fail "wineboot could not make a new Wine prefix (run wineboot -i with WINEPREFIX set to a new folder to see why)"
    fi
}

# The Windows path of a file here in the current prefix, and the file a path on its C: drive
# names, as `winepath -w` and `winepath -u` give them (C: is the prefix's drive_c, Z: the
# root), worked out without starting Wine: Wine 8.0's winepath now and then failed to start
# in a prefix whose Wine server had just started, and printed nothing or a message of its own.
windows_path() {   # UNIX_PATH
    local path drive
    path="$(realpath -m "$1")"
    drive="$(realpath -m "$WINEPREFIX/drive_c")"
    case "$path" in
        "$drive"|"$drive"/*) path="C:${path#"$drive"}" ;;
        *) path="Z:$path" ;;
    esac
    [ "${#path}" -gt 2 ] || path="$path/"
    printf '%s\n' "${path//\//\\}"
}
unix_path() {   # C:\WINDOWS_PATH
    case "$1" in
        [Cc]:*) local rest="${1:2}"; printf '%s\n' "$WINEPREFIX/drive_c${rest//\\//}" ;;
        *) fail "not a path on the C: drive: $1" ;;
    esac
}

# Runs Wine in the build's prefix from here on, making it first when this Wine has none: whole,
# by one run at a time, since two runs that start Wine at once in a prefix that does not exist
# yet can fail.
use_build_wine_prefix() {
    make_folder "$build_wine_prefix" "$(wine --version)" new_wine_prefix
    export WINEPREFIX="$build_wine_prefix"
}
