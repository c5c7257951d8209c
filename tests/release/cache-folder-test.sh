#!/usr/bin/env bash
# A folder of the cache (make_folder, scripts/lib/inputs.sh) is whole or absent, however runs
# meet: two runs at once make it once and both succeed; a run killed while its command's
# processes go on leaves nothing that a later run takes for whole, and that run waits for
# them; a failed command leaves the old folder as it was; another stamp makes it again.
#
#   cache-folder-test.sh
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/common.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
check() { "$@" || { echo "FAIL: $check_case"; exit 1; }; }
folder="$work/made"

# The command: counts its runs, fills FOLDER.partial slowly, with FAIL_FILL fails, and with
# LINGER leaves a process behind that writes into it later.
cat > "$work/fill.sh" <<'EOF'
#!/usr/bin/env bash
set -euo pipefail
echo run >> "$(dirname "$1")/runs"
mkdir -p "$1"
if [ -n "${LINGER:-}" ]; then
    bash -c 'sleep 1.5; echo late > "$0/late"' "$1" &
    touch "$(dirname "$1")/lingering"
fi
sleep 1; echo one > "$1/one"; sleep 1; echo two > "$1/two"
[ -z "${FAIL_FILL:-}" ] || exit 3
EOF
chmod +x "$work/fill.sh"
# In a shell of its own, as the scripts call it: a function run as a condition (as check runs
# it) ignores errexit, which make_folder stops at when its command fails.
make() { bash -euo pipefail -c 'source "$0"; make_folder "$1" "$2" "$3"' "$lib/common.sh" "$folder" "$1" "$work/fill.sh"; }
whole() { [ "$(ls -A "$folder" | sort | tr '\n' ' ')" = ".tallyhoard-complete one two " ] \
              && [ "$(cat "$folder/.tallyhoard-complete")" = "$1" ]; }

check_case="two runs at once: both succeed, the folder is made once and whole"
make A & first=$!
sleep 0.5
make A & second=$!
check wait "$first"
check wait "$second"
check whole A
check [ ! -e "$folder.partial" ]
check [ "$(wc -l < "$work/runs")" = 1 ]

check_case="the same stamp again: nothing is made"
check make A
check [ "$(wc -l < "$work/runs")" = 1 ]

check_case="a failed command: the old folder stays as it was"
rm -f "$work/runs"
if FAIL_FILL=1 make B 2>/dev/null; then check false; fi
check whole A

check_case="another stamp: made again"
check make B
check whole B

check_case="a killed run whose process lingers: the next run waits for it, then makes the folder whole"
rm -f "$work/runs"
LINGER=1 make C 2>/dev/null & killed=$!
for _ in $(seq 100); do [ -e "$work/lingering" ] || sleep 0.1; done
check [ -e "$work/lingering" ]
check pkill -KILL -P "$killed"         # the shell running make_folder
check pkill -KILL -f "$work/fill.sh"   # and its command, but for what that left running
wait "$killed" || true
check make C     # would otherwise be filling the folder when the lingering process writes
check whole C
echo "cache folders: whole or absent however runs meet"
