#!/usr/bin/env bash
# Opens the plug-in's window in a real X server, captures it twice (open, close, reopen) and
# checks the captures against the layout, for text in the title and the help box, and that
# reopening gives the same window.
#
#   window-test.sh linux WINDOW_HOST BUNDLE OUTPUT_DIR RENDERER LOCALES_DIR
#   window-test.sh windows WINDOW_HOST.exe BUNDLE OUTPUT_DIR
#
# On Linux the host runs in the "C" locale with a German one in its environment, checks that
# its locale stays "C", and the capture is also compared with an offscreen rendering. On
# Windows the host is the same program built for Windows, run under Wine, just after a
# Windows program has run without a display as the build runs one; closing the window must
# not hang, so it runs with a time limit.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
platform="$1"; host="$2"; bundle="$3"; out="$4"
mkdir -p "$out"
work="$(mktemp -d)"
xvfb=""
trap '[ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

case "$platform" in
linux)
    renderer="$5"
    german=(env LOCPATH="$6" LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8)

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
    ;;
windows)
    # The suite may be building the Windows module meanwhile, which runs a Windows program
    # with no display: as it does, just before the window is made.
    (source "$here/../../scripts/lib/wine-env.sh" && use_build_wine_prefix && env -u DISPLAY wine cmd /c exit 0)

    status=0
    timeout -k 10 180 "$here/../wine/wine-run.sh" "$host" "$bundle" "$work/first.bmp" "$work/second.bmp" || status=$?
    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
        echo "FAILED: the window host did not finish within 180 s (closing the window hangs?)"
        exit 1
    fi
    [ "$status" -eq 0 ] || { echo "FAILED: the window host exited with status $status"; exit 1; }
    for capture in first second; do
        convert "$work/$capture.bmp" "$work/$capture.png"
    done
    cp "$work/second.png" "$out/window-windows.png"
    ;;
*)
    echo "usage: window-test.sh linux|windows ..." >&2
    exit 2
    ;;
esac

# A pixel as "r,g,b" in 0 to 255, whatever colour type the image was stored with.
pixel() { convert "$1" -format "%[fx:round(255*p{$2,$3}.r)],%[fx:round(255*p{$2,$3}.g)],%[fx:round(255*p{$2,$3}.b)]" info:; }
expect_pixel() {
    local actual; actual="$(pixel "$1" "$2" "$3")"
    [ "$actual" = "$4" ] || fail "$(basename "$1") at ($2, $3) is $actual, expected $4"
}
# The share (in %) of the box WxH+X+Y that is closer to black than to white: black text on
# white covers some of it, never most of it.
dark_share() { convert "$1" -crop "$2" +repage -colorspace Gray -threshold 50% -negate -format "%[fx:round(100*mean)]" info:; }
expect_text() {
    local share; share="$(dark_share "$1" "$2")"
    [ "$share" -ge 2 ] && [ "$share" -le 30 ] \
        || fail "$(basename "$1") is dark in $share % of the $3 ($2), expected text: 2 to 30 %"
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

    # The title (16, 12, 608 x 32) and the help text inside the box are drawn, in black.
    expect_text "$capture" 608x32+16+12 "title"
    expect_text "$capture" 600x345+20+60 "help text"
done

differing="$(compare -metric AE "$work/first.png" "$work/second.png" null: 2>&1 || true)"
[ "$differing" = "0" ] || fail "the reopened window differs from the first in $differing pixels"

if [ "$platform" = linux ]; then
    # The real window and the offscreen rendering use the same renderer; allow for a few
    # pixels of text smoothing.
    differing="$(compare -metric AE -fuzz 10% "$work/first.png" "$work/offscreen.png" null: 2>&1 || true)"
    echo "window vs offscreen rendering: $differing differing pixels of 272000"
    [ "${differing%%.*}" -le 2720 ] 2>/dev/null || fail "the window differs from the offscreen rendering in $differing pixels"
fi

echo "captures kept in $out"
[ "$failures" -eq 0 ]
