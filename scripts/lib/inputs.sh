# Sourced by common.sh: the third-party inputs of the build as third-party/inputs.txt pins
# them, how they are found or fetched, and how the cache's folders made from them are made.

inputs_table="$root/third-party/inputs.txt"

# The table's rows (input version pool file sha256), all of them or those of one input.
#   input_rows [INPUT]
input_rows() {
    awk -v input="${1:-}" '!/^#/ && NF == 5 && (input == "" || $1 == input)' "$inputs_table"
}

# The pinned version of an input, and the names of its files.
input_version() {
    local version
    version="$(input_rows "$1" | awk 'NR == 1 { print $2 }')"
    [ -n "$version" ] || fail "third-party/inputs.txt pins no input named $1"
    echo "$version"
}
input_files() { input_rows "$1" | awk '{ print $4 }'; }

# A version the table pins without a file of its own (its "pin" rows).
pinned_version() {
    local version
    version="$(awk -v name="$1" '$1 == "pin" && $2 == name { print $3; exit }' "$inputs_table")"
    [ -n "$version" ] || fail "third-party/inputs.txt pins nothing named $1"
    echo "$version"
}

# The SHA-256 of the files' contents, one after another: what a cache folder's stamp holds of
# what it is made from and how.
sum_of() { cat "$@" | sha256sum | cut -d' ' -f1; }

# What a cache folder made from inputs is stamped with: their rows, so that any bump makes
# it again.
input_stamp() {
    local input
    sum_of <(for input in "$@"; do input_rows "$input"; done)
}

# Where inputs are looked for before the network, in this order: TALLYHOARD_SOURCES (any
# folder of them, such as an unpacked source archive's third-party/), and third-party/
# itself, which holds them inside an unpacked source archive.
input_folders() {
    [ -z "${TALLYHOARD_SOURCES:-}" ] || echo "$(realpath -m "$TALLYHOARD_SOURCES")"
    echo "$root/third-party"
}

has_sha256() { [ -f "$1" ] && [ "$(sha256sum < "$1" | cut -d' ' -f1)" = "$2" ]; }

# The address of the Debian archive this machine's apt is configured with (a mirror
# included), as apt itself lists it, ending in "/". No archive address is written into the
# project.
debian_archive() {
    local archive
    find_archive() {
        apt-get indextargets --format '$(REPO_URI) $(LABEL)' 2>/dev/null | awk '$2 == "Debian" { print $1; exit }'
    }
    archive="$(find_archive)"
    if [ -z "$archive" ]; then
        # Labels come from the archives' Release files, which only an update fetches.
        if [ "$(id -u)" -eq 0 ]; then apt-get update >&2 || true; else sudo apt-get update >&2 || true; fi
        archive="$(find_archive)"
    fi
    [ -n "$archive" ] || fail "no Debian archive is configured for apt on this machine (looked for a source labelled \"Debian\" in apt-get indextargets); add one to /etc/apt/sources.list.d and run this again"
    echo "$archive"
}

# What to do when a pinned file cannot be had from the archive.
ways_out() {
    echo "Take it from the source archive of a Tallyhoard release made with this pin"
    echo "(Tallyhoard-<version>-source.tar.gz): build inside the unpacked archive, or set"
    echo "TALLYHOARD_SOURCES to its third-party folder (or to any folder holding the file)."
}

# Downloads one pinned file from the archive's pool into the cache's downloads.
#   download_pinned INPUT VERSION POOL FILE SHA256
download_pinned() {
    local input="$1" version="$2" pool="$3" file="$4" sum="$5" archive status=0
    local target="$cache/downloads/$file"
    if [ -n "${TALLYHOARD_OFFLINE:-}" ]; then
        fail "$file ($input $version), with its pinned SHA-256, is in none of: $(input_folders | tr '\n' ' ')and TALLYHOARD_OFFLINE forbids downloading it."$'\n'"$(ways_out)"
    fi
    archive="$(debian_archive)"
    say "downloading $file ($input $version) from $archive"
    # A name of this run's own: another run (another clone sharing the cache) may fetch it too.
    local partial="$target.partial.$$"
    curl -fsS --retry 2 -o "$partial" "${archive}pool/$pool/${file//+/%2B}" || status=$?
    if [ "$status" = 22 ]; then
        rm -f "$partial"
        fail "Debian's archive ($archive) no longer serves $file, which third-party/inputs.txt pins for $input $version."$'\n'"$(ways_out)"
    elif [ "$status" != 0 ]; then
        rm -f "$partial"
        fail "cannot download $file from $archive (curl exit $status): check the network to Debian's archive."$'\n'"Without a network: $(ways_out)"
    fi
    if ! has_sha256 "$partial" "$sum"; then
        rm -f "$partial"
        fail "the archive serves a $file that differs from the one pinned for $input $version (SHA-256 $sum); nothing was kept"
    fi
    mv "$partial" "$target"
}

# Makes sure every file of the inputs is in the cache's downloads folder with its pinned
# SHA-256: taken from the folders input_folders names, else downloaded. A file that differs
# from its pin is never used.
#   fetch_inputs INPUT...
fetch_inputs() {
    local input version pool file sum folder found
    mkdir -p "$cache/downloads"
    for input in "$@"; do
        input_version "$input" > /dev/null     # fails for an input the table does not pin
        while read -r _ version pool file sum; do
            has_sha256 "$cache/downloads/$file" "$sum" && continue
            found=""
            while read -r folder; do
                [ -e "$folder/$file" ] || continue
                if has_sha256 "$folder/$file" "$sum"; then found="$folder/$file"; break; fi
                say "warning: $folder/$file differs from its pinned SHA-256; not used"
            done < <(input_folders)
            if [ -n "$found" ]; then
                cp "$found" "$cache/downloads/$file.partial.$$"
                mv "$cache/downloads/$file.partial.$$" "$cache/downloads/$file"
            else
                download_pinned "$input" "$version" "$pool" "$file" "$sum"
            fi
        done < <(input_rows "$input")
    done
}

# Makes a folder of the cache, once: the command is given FOLDER.partial to fill, which
# becomes FOLDER only when the command succeeded, with STAMP in its .tallyhoard-complete. An
# interrupted run thus never leaves a folder that a later run would take for a good one, and
# a folder made with another STAMP (other patches, another pin) is made again. Runs at once
# (two clones, two tests) take turns: the second waits, then finds the folder made. The
# command's own processes hold the turn too, so what a killed run left running finishes
# before another run starts on the folder.
#   make_folder FOLDER STAMP COMMAND...
make_folder() {
    local folder="$1" stamp="$2" turn
    shift 2
    [ "$(cat "$folder/.tallyhoard-complete" 2>/dev/null)" = "$stamp" ] && return 0
    mkdir -p "$(dirname "$folder")"
    touch "$folder.lock" 2>/dev/null || fail "cannot write in $(dirname "$folder"): make it writable, or set XDG_CACHE_HOME"
    exec {turn}> "$folder.lock"
    if ! flock -n "$turn"; then
        say "waiting for another run that is making $folder"
        flock -w 3600 "$turn" || fail "waited an hour for another run that is making $folder: stop it and run this again"
    fi
    if [ "$(cat "$folder/.tallyhoard-complete" 2>/dev/null)" != "$stamp" ]; then
        [ "$(df -Pk "$(dirname "$folder")" | awk 'NR == 2 { print $4 }')" -gt 1048576 ] \
            || fail "less than 1 GiB free under $(dirname "$folder"): free some space and run this again"
        rm -rf "$folder.partial"
        "$@" "$folder.partial"
        echo "$stamp" > "$folder.partial/.tallyhoard-complete"
        rm -rf "$folder"
        mv "$folder.partial" "$folder"
    fi
    exec {turn}>&-
}
