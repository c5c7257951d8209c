#!/usr/bin/env bash
# Opens the plug-in's window in a real X server, captures it twice (open, close, reopen) and
# checks the captures against the layout and against an offscreen rendering. The host runs in
# the "C" locale with a German one in its environment, and checks that its locale stays "C".
#
#   window-test.sh WINDOW_HOST RENDERER BUNDLE OUTPUT_DIR LOCALES_DIR
set -euo pipefail

host="$1"; renderer="$2"; bundle="$3"; out="$4"
german=(env LOCPATH="$5" LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8)
mkdir -p "$out"
work="$(mktemp -d)"
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT

# A display of our own that survives its clients coming and going (-noreset).
Xvfb -displayfd 5 -screen 0 1024x768x24 -noreset -nolisten tcp 5>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"

# Without a window manager these atoms do not exist, and the framework's window code can
# then make Xlib end the process.
xprop -root -f WM_PROTOCOLS 32a -set WM_PROTOCOLS WM_TAKE_FOCUS
xprop -root -f _NET_WM_STATE 32a -set _NET_WM_STATE _NET_WM_STATE_HIDDEN

"${german[@]}" "$host" "$bundle" "$work/first.png" "$work/second.png"
"${german[@]}" "$renderer" "$work/offscreen.png"
cp "$work/second.png" "$out/window.png"
cp "$work/offscreen.png" "$out/window-offscreen.png"

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# A pixel as "r,g,b" in 0 to 255, whatever colour type the PNG was stored with.
pixel() { convert "$1" -format "%[fx:round(255*p{$2,$3}.r)],%[fx:round(255*p{$2,$3}.g)],%[fx:round(255*p{$2,$3}.b)]" info:; }
expect_pixel() {
    local actual; actual="$(pixel "$1" "$2" "$3")"
    [ "$actual" = "$4" ] || fail "$(basename "$1") at ($2, $3) is $actual, expected $4"
}

white="255,255,255"
lightgrey="211,211,211"

for capture in "$work/first.png" "$work/second.png"; do
    size="$(identify -format '%w x %h' "$capture")"
    [ "$size" = "640 x 425" ] || fail "$(basename "$capture") is $size, expected 640 x 425"

    # Margins are the editor's white; the text box (16, 56, 608 x 353) has a light-grey outline.
    expect_pixel "$capture" 2 2 "$white"
    expect_pixel "$capture" 637 200 "$white"
    expect_pixel "$capture" 320 420 "$white"
    expect_pixel "$capture" 320 50 "$white"
    expect_pixel "$capture" 16 200 "$lightgrey"
    expect_pixel "$capture" 623 200 "$lightgrey"
    expect_pixel "$capture" 320 56 "$lightgrey"
    expect_pixel "$capture" 320 408 "$lightgrey"
done

differing="$(compare -metric AE "$work/first.png" "$work/second.png" null: 2>&1 || true)"
[ "$differing" = "0" ] || fail "the reopened window differs from the first in $differing pixels"

# The real window and the offscreen rendering use the same renderer; allow for a few
# pixels of text smoothing.
differing="$(compare -metric AE -fuzz 10% "$work/first.png" "$work/offscreen.png" null: 2>&1 || true)"
echo "window vs offscreen rendering: $differing differing pixels of 272000"
[ "${differing%%.*}" -le 2720 ] 2>/dev/null || fail "the window differs from the offscreen rendering in $differing pixels"

echo "captures kept in $out"
[ "$failures" -eq 0 ]
