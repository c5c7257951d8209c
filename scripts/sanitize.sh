#!/usr/bin/env bash
# Builds the plug-in and its tests with a sanitizer, in a tree of its own, and runs them.
#
#   scripts/sanitize.sh address    AddressSanitizer and UndefinedBehaviorSanitizer: the whole
#                                  unit and host suite (build-asan/)
#   scripts/sanitize.sh thread     ThreadSanitizer: the host test that drives the controller,
#                                  processing and state from three threads (build-tsan/)
#
# Steinberg's validator is left out: it is built without the sanitizer, and a sanitized
# module cannot be loaded into it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
kind="${1:-}"

case "$kind" in
    address)
        flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g"
        tree="$root/build-asan"
        tests=(-E '^validator\.')
        # Building runs juceaide and JUCE's manifest helper, which need no leak report.
        export ASAN_OPTIONS="detect_leaks=0"
        ;;
    thread)
        flags="-fsanitize=thread -fno-omit-frame-pointer -g"
        tree="$root/build-tsan"
        tests=(-R 'Robustness\.ControllerAudioAndStateThreadsTogether')
        ;;
    *)
        echo "usage: scripts/sanitize.sh address|thread" >&2
        exit 2
        ;;
esac

# Without link-time optimisation, which only slows a sanitized build's links.
CFLAGS="$flags" CXXFLAGS="$flags" LDFLAGS="$flags" TALLYHOARD_BUILD_DIR="$tree" TALLYHOARD_CMAKE_ARGS="-DTALLYHOARD_LTO=OFF" \
    "$root/scripts/build.sh"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
# The plug-in has thread-local data and is unloaded before the process ends; scanning that
# storage at exit made LeakSanitizer's own tracer crash now and then.
export LSAN_OPTIONS="use_tls=0:suppressions=$root/tests/sanitizers/lsan.supp"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitizers/tsan.supp"

cd "$tree"
ctest --output-on-failure "${tests[@]}"
