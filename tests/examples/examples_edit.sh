#!/usr/bin/env bash
# The note shift example in `modrun edit`'s window on a virtual X server: a
# click on a cell shows its shift in the title, and on Control-C modrun
# prints the shift the panel wrote as a --set argument.
# Exits 77, CTest's skip, when no X server can be started.
# usage: examples_edit.sh MODRUN LIB
set -u
modrun=$1 lib=$2
command -v Xvfb >/dev/null || { echo "SKIPPED: no Xvfb (scripts/install-deps.sh installs it)"; exit 77; }
command -v xdotool >/dev/null || { echo "FAIL: no xdotool; scripts/install-deps.sh installs it"; exit 1; }

work=$(mktemp -d)
cleanup() {
  [ -n "${edit:-}" ] && kill "$edit" 2>/dev/null
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$work/edit.txt" ] && cat "$work/edit.txt"; exit 1; }
poll() {
  local tenths=$1
  shift
  for ((i = 0; i < tenths; i++)); do "$@" && return 0; sleep 0.1; done
  return 1
}

Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
settled() { [ -s "$work/display" ] || ! kill -0 "$xvfb" 2>/dev/null; }
poll 100 settled
[ -s "$work/display" ] || { echo "SKIPPED: no X server: $(tail -n 1 "$work/xvfb.log")"; exit 77; }
export DISPLAY=:$(head -n 1 "$work/display")

"$modrun" edit "$lib" --set "shift=2" >"$work/edit.txt" 2>&1 &
edit=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$edit" | head -n 1)
[ -n "$window" ] || fail "no window"
titled() { [ "$(xdotool getwindowname "$window")" = "$1" ]; }
poll 50 titled "Example Note Shift - shift=2" || fail "title $(xdotool getwindowname "$window")"
# The 250-pixel panel has 25 cells: x 40 is the fifth, a shift of -8.
xdotool mousemove --window "$window" 40 20 click 1
poll 50 titled "Example Note Shift - shift=-8" || fail "after the click: $(xdotool getwindowname "$window")"
kill -INT "$edit"
wait "$edit" || fail "modrun edit ended with status $?"
edit=
grep -qx -- '--set "shift=-8"' "$work/edit.txt" || fail "modrun edit printed: $(cat "$work/edit.txt")"
echo "the window took the click and printed the shift"
