#!/usr/bin/env bash
# Runs Steinberg's validator on a bundle and passes when exactly the two checks that fail
# by design fail: the plug-in has no buses, and its one program has an empty name.
#
#   validate.sh VALIDATOR BUNDLE [validator options]
#
# A validator built for Windows (VALIDATOR.exe) runs under Wine unless this is Windows.
set -uo pipefail

validator="$1"; bundle="$2"; shift 2

runner=()
case "$validator:$(uname -s)" in
    *.exe:MINGW* | *.exe:MSYS* | *.exe:CYGWIN*) ;;
    *.exe:*) runner=("$(dirname "${BASH_SOURCE[0]}")/wine/wine-run.sh") ;;
esac

output="$(timeout 300 "${runner[@]}" "$validator" "$@" "$bundle" 2>&1)"
status=$?
output="${output//$'\r'/}"   # a Windows program ends its lines with CR LF
grep '^Result:' <<< "$output" || echo "(no Result line)"

# 124 is timeout's own status; 129 and up a signal. The validator itself exits 255 when
# any check fails, which the checks below sort out.
if [ $status -eq 124 ] || { [ $status -gt 128 ] && [ $status -lt 255 ]; }; then
    echo "the validator crashed or hung (exit status $status)"
    tail -n 30 <<< "$output"
    exit 1
fi

# The name of each failed check is the "[Name]" line that opened its section.
failed="$(awk '/^\[.*\]$/ && !/^\[(Succeeded|XXXXXXX Failed)\]$/ { name = $0 }
                 /^\[XXXXXXX Failed\]$/ { print name }' <<< "$output" | sort | tr '\n' ' ')"
expected="[Scan Buses] [Scan Programs] "

if [ "$failed" != "$expected" ]; then
    echo "failed checks:   $failed"
    echo "expected checks: $expected"
    grep -B3 'XXXXXXX Failed' <<< "$output"
    exit 1
fi

for message in "This component does not export any buses" "Program 000: has no name"; do
    grep -q "ERROR: .*$message" <<< "$output" || { echo "missing the expected error: $message"; exit 1; }
done
[ "$(grep -c '^ERROR:' <<< "$output")" -eq 2 ] || { echo "more errors than the two expected:"; grep '^ERROR:' <<< "$output"; exit 1; }
