#!/usr/bin/env bash
# The note shift example through modrun's commands: a MIDI file through
# `midi` comes back with its notes moved and every other byte as it was,
# and a mouse script on `paint` writes the shift text.
# usage: examples_modrun.sh MODRUN LIB WORKDIR
set -eu
modrun=$1 lib=$2 dir=$3
mkdir -p "$dir"
fail() { echo "FAIL: $*"; exit 1; }

# One track: middle C on, and off a beat later, then the end of the track.
track() { printf 'MTrk\x00\x00\x00\x0c\x00\x90%b\x64\x60\x80%b\x00\x00\xff\x2f\x00' "$1" "$1"; }
{ printf 'MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60'; track '\x3c'; } > "$dir/in.mid"
{ printf 'MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60'; track '\x43'; } > "$dir/expected.mid"

"$modrun" midi "$lib" --in "$dir/in.mid" --out "$dir/out.mid" --set "shift=7" --quiet
cmp "$dir/out.mid" "$dir/expected.mid" || fail "midi: the notes did not move up 7 alone"

said=$("$modrun" paint "$lib" --out "$dir/panel.png" --mouse "press 20,20; move 240,20; release 300,20")
grep -qx 'the panel wrote pin 0 "shift": 12' <<<"$said" || fail "paint said: $said"
[ -s "$dir/panel.png" ] || fail "paint wrote no picture"
said=$("$modrun" paint "$lib" --out "$dir/reset.png" --set "shift=5" --mouse "ctrl-click 30,20")
grep -qx 'the panel wrote pin 0 "shift": 0' <<<"$said" || fail "paint (ctrl-click) said: $said"
echo "midi and paint as expected"
