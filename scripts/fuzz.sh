#!/usr/bin/env bash
# Fuzzes the name-file reading with libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer, starting from the seed corpus and the test fixtures.
#
#   scripts/fuzz.sh [runs] [workers]   (default 10000000 executions shared by 2 workers; build-fuzz/)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
runs="${1:-10000000}"
workers="${2:-2}"
tree="$root/build-fuzz"

"$steps/deps.sh" --tests clang libclang-rt-14-dev

flags="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g"
export ASAN_OPTIONS="detect_leaks=0"
CC=clang CXX=clang++ CFLAGS="$flags" CXXFLAGS="$flags" LDFLAGS="-fsanitize=address,undefined" \
    TALLYHOARD_BUILD_DIR="$tree" TALLYHOARD_CMAKE_ARGS="-DTALLYHOARD_LIBFUZZER=ON" \
    "$root/scripts/build.sh" tallyhoard_namefile_fuzzer

# libFuzzer adds what it finds to the first folder; keep the committed seeds as they are.
corpus="$tree/corpus"
mkdir -p "$corpus"
cp -n "$root/tests/fuzz/corpus/"* "$root/tests/fixtures/"* "$corpus/"

cd "$tree"
export ASAN_OPTIONS="detect_leaks=1"
pids=()
for worker in $(seq "$workers"); do
    ./tests/tallyhoard_namefile_fuzzer -runs=$((runs / workers)) -max_len=65536 -print_final_stats=1 \
        -seed="$worker" "$corpus" > "fuzz-worker-$worker.log" 2>&1 &
    pids+=($!)
done

status=0
for worker in $(seq "$workers"); do
    wait "${pids[$((worker - 1))]}" || status=1
    echo "worker $worker:"
    grep -E '^(stat::|Done|==.*ERROR)' "fuzz-worker-$worker.log" || tail -n 20 "fuzz-worker-$worker.log"
done
exit $status
