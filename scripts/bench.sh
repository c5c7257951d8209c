#!/usr/bin/env bash
# Builds the Release benchmarks and prints what the plug-in costs a host beside the floor
# (a bare VST3 plug-in on the SDK classes), ending with a table of ratios: for the Linux
# module, and then, where this machine has Wine, for the Windows module beside the floor
# built for Windows, run under Wine.
#
#   scripts/bench.sh [Google Benchmark options]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
"$root/scripts/build.sh" tallyhoard_benchmarks

echo "Machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores, $(free -g | awk '/^Mem:/ {print $2}') GiB;" \
     "$(uname -sr); $(c++ --version | head -n 1)"
echo "Command: scripts/bench.sh $*"
echo
echo "Linux module:"
"$build_dir/benchmarks/tallyhoard_benchmarks" --benchmark_color=false "$@"

if ! command -v wine >/dev/null 2>&1; then
    echo
    echo "No Wine on this machine: the Windows module is not measured."
    exit 0
fi
"$root/scripts/build-windows.sh" tallyhoard_benchmarks
echo
echo "Windows module, cross-built with $(clang++-19 --version | head -n 1), run under $(wine --version)."
echo "These are Wine's figures, not Windows': Wine runs the module and the floor alike, but its"
echo "system calls, threads, memory and timers are its own, so only the ratios mean anything,"
echo "and those only of Wine. 'host run loop' here is the host's Windows message loop; Wine counts"
echo "a process's time in ticks of 10 ms, so an idle row below half a percent of a core shows 0,"
echo "and a whole process is mostly Wine starting one."
"$root/tests/wine/wine-run.sh" "$windows_build_dir/benchmarks/tallyhoard_benchmarks.exe" --benchmark_color=false "$@"
