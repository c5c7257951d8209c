#!/usr/bin/env bash
# Builds the Release benchmarks and prints what the plug-in costs a host beside the floor
# (a bare VST3 plug-in on the SDK classes), ending with a table of ratios.
#
#   scripts/bench.sh [Google Benchmark options]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
"$root/scripts/build.sh" tallyhoard_benchmarks

echo "Machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores, $(free -g | awk '/^Mem:/ {print $2}') GiB;" \
     "$(uname -sr); $(c++ --version | head -n 1)"
echo "Command: scripts/bench.sh $*"
echo
"$build_dir/benchmarks/tallyhoard_benchmarks" --benchmark_color=false "$@"
