#!/usr/bin/env bash
# Fuzzes the name-file reading with libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer, starting from the seed corpus and the test fixtures.
#
#   scripts/fuzz.sh [runs]        (default 10000000 executions; build-fuzz/)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs="${1:-10000000}"
tree="$root/build-fuzz"

"$root/scripts/deps.sh" clang libclang-rt-14-dev >/dev/null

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
./tests/tallyhoard_namefile_fuzzer -runs="$runs" -max_len=65536 -print_final_stats=1 "$corpus"
