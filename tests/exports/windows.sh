#!/usr/bin/env bash
# The Windows module exports exactly the three VST3 entry points and imports only DLLs that
# come with Windows (no MinGW runtime, no C++ library DLL to ship beside it).
#
#   windows.sh BUNDLE.vst3
set -euo pipefail

module="$(find "$1/Contents" -type f -name '*.vst3')"
[ "$(wc -l <<< "$module")" = 1 ] && [ -n "$module" ] || { echo "FAILED: not one module in $1: $module"; exit 1; }
readobj="$(command -v llvm-readobj-19 || command -v llvm-readobj)"

exports="$("$readobj" --coff-exports "$module" | sed -n 's/^ *Name: //p' | sort | tr '\n' ' ')"
echo "exports: $exports"
[ "$exports" = "ExitDll GetPluginFactory InitDll " ] || { echo "FAILED: expected exactly ExitDll GetPluginFactory InitDll"; exit 1; }

# Windows' own DLLs, as the module names them (case differs between import libraries).
system='^(advapi32|comctl32|comdlg32|d2d1|d3d11|dbghelp|dcomp|dwmapi|dwrite|dxgi|gdi32|imm32|kernel32|msvcrt|ole32|oleaut32|sapi|shell32|shlwapi|user32|version|wininet|winmm|winspool\.drv|ws2_32)(\.dll)?$'
imports="$("$readobj" --coff-imports "$module" | sed -n 's/^ *Name: //p' | sort -u)"
echo "imports: $(echo "$imports" | tr '\n' ' ')"
others="$(echo "$imports" | tr 'A-Z' 'a-z' | grep -Ev "$system" || true)"
[ -z "$others" ] || { echo "FAILED: imports beyond Windows' own DLLs: $others"; exit 1; }
