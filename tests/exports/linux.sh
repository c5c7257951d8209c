#!/usr/bin/env bash
# The Linux module exports exactly the three VST3 entry points, and needs what the README says
# a user's system must have: the shared libraries it names, and glibc and the C++ library of
# the versions it names.
#
#   linux.sh MODULE.so README.md
set -euo pipefail

module="$1" readme="$2"

exported="$(nm -D --defined-only "$module" | awk '$2 ~ /^([A-Z]|u)$/ { print $3 }' | sort | tr '\n' ' ')"
echo "exports: $exported"
[ "$exported" = "GetPluginFactory ModuleEntry ModuleExit " ] \
    || { echo "FAILED: expected exactly GetPluginFactory ModuleEntry ModuleExit"; exit 1; }

needed="$(readelf -d "$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')"
glibc="$(objdump -T "$module" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -n 1)"
glibcxx="$(objdump -T "$module" | grep -o 'GLIBCXX_[0-9.]*' | sort -uV | tail -n 1)"
echo "needs: $needed glibc $glibc $glibcxx"

# The README's paragraph that starts "The Linux module needs glibc".
said="$(awk '/^The Linux module needs glibc/ { on = 1 } on && /^$/ { exit } on' "$readme" | tr '\n' ' ')"
[ -n "$said" ] || { echo "FAILED: the README does not say what the Linux module needs"; exit 1; }
said_glibc="$(sed -n 's/^The Linux module needs glibc \([0-9.]*[0-9]\).*/\1/p' <<< "$said")"
said_needed="$(grep -o '`[^`]*\.so[^`]*`' <<< "$said" | tr -d '`' | sort -u | tr '\n' ' ')"
[ "$said_glibc" = "$glibc" ] || { echo "FAILED: the README says glibc $said_glibc, the module needs $glibc"; exit 1; }
[ "$said_needed" = "$needed" ] || { echo "FAILED: the README names $said_needed"; exit 1; }
grep -q "$glibcxx\b" <<< "$said" || { echo "FAILED: the README does not name $glibcxx"; exit 1; }
