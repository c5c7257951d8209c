# Sourced by the scripts that fetch what the build needs into the cache (after common.sh):
# the two steps they all take.

# Makes sure the files a SHA-256 list names are in the cache's downloads folder, intact: when
# any is missing or differs it runs the command (in that folder) to download them, and checks
# them again; on a mismatch it deletes them and stops, so that nothing is built on a damaged
# or unexpected file. A command that is a function must return non-zero itself on failure.
#   fetch_verified WHAT SUMS_FILE COMMAND...
fetch_verified() {
    local what="$1" sums="$2"
    shift 2
    mkdir -p "$cache/downloads"
    (cd "$cache/downloads" && sha256sum --quiet -c "$sums" >/dev/null 2>&1) && return 0
    (cd "$cache/downloads" && "$@") || fail "cannot download $what: check the network to Debian's archive"
    if ! (cd "$cache/downloads" && sha256sum --quiet -c "$sums" >&2); then
        (cd "$cache/downloads" && awk '{ print $2 }' "$sums" | xargs -r rm -f)
        fail "checksum mismatch on $what (deleted): run this again; if it persists, the archive serves other files than expected"
    fi
}

# Makes a folder of the cache, once: the command is given FOLDER.partial to fill, which
# becomes FOLDER only when the command succeeded, with STAMP in its .tallyhoard-complete. An
# interrupted run thus never leaves a folder that a later run would take for a good one, and
# a folder made with another STAMP (other patches, another pin) is made again.
#   make_folder FOLDER STAMP COMMAND...
make_folder() {
    local folder="$1" stamp="$2"
    shift 2
    [ "$(cat "$folder/.tallyhoard-complete" 2>/dev/null)" = "$stamp" ] && return 0
    mkdir -p "$(dirname "$folder")"
    [ "$(df -Pk "$(dirname "$folder")" | awk 'NR == 2 { print $4 }')" -gt 1048576 ] \
        || fail "less than 1 GiB free under $(dirname "$folder"): free some space and run this again"
    rm -rf "$folder.partial"
    "$@" "$folder.partial"
    echo "$stamp" > "$folder.partial/.tallyhoard-complete"
    rm -rf "$folder"
    mv "$folder.partial" "$folder"
}
