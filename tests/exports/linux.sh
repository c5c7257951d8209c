#!/bin/sh
# A Linux VST3 module must export its three entry points and nothing else.
set -eu
exported=$(nm -D --defined-only "$1" | awk '$2 ~ /^([A-Z]|u)$/ { print $3 }' | sort | tr '\n' ' ')
expected="GetPluginFactory ModuleEntry ModuleExit "
if [ "$exported" != "$expected" ]; then
    echo "exported: $exported"
    echo "expected: $expected"
    exit 1
fi
