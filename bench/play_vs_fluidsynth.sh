#!/usr/bin/env bash
# modrun play against fluidsynth -F on the same real MIDI file (the longest
# of pianobooster's pieces), with a comparable sound: fluidsynth plays the
# General MIDI soundfont TimGM6mb at its default interpolation, reverb and
# chorus off; modrun play plays one note of that soundfont's piano, rendered
# by fluidsynth, for every key on Korvath voices.
# fluidsynth and the soundfont are installed here when missing: the
# comparison needs them, nothing else does.
#   bench/play_vs_fluidsynth.sh BUILD_DIR
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/linux-i386}
modrun=$build/bin/modrun
korvath=$build/lib/Korvath.so
soundfont=/usr/share/sounds/sf2/TimGM6mb.sf2

if ! command -v fluidsynth >/dev/null 2>&1 || [ ! -f "$soundfont" ]; then
  if [ "$(id -u)" -eq 0 ]; then as_root=(); elif command -v sudo >/dev/null 2>&1; then as_root=(sudo)
  else
    echo "play_vs_fluidsynth: needs fluidsynth and timgm6mb-soundfont; as root: apt-get install -y fluidsynth timgm6mb-soundfont" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends fluidsynth timgm6mb-soundfont >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# pianobooster's pieces, unpacked here without installing the package.
files=$build/bench-files
if [ ! -d "$files/pianobooster" ]; then
  mkdir -p "$files"
  (cd "$work" && apt-get download pianobooster >/dev/null 2>&1) ||
    { echo "play_vs_fluidsynth: cannot fetch pianobooster" >&2; exit 1; }
  dpkg -x "$work"/pianobooster_*.deb "$files/pianobooster.part"
  mv "$files/pianobooster.part" "$files/pianobooster"
fi
song=$(ls -S "$files"/pianobooster/usr/share/doc/pianobooster/courses/*/*.mid | head -1)

# Middle C held for 2 s at velocity 100, 480 ticks a quarter.
printf 'MThd\0\0\0\6\0\0\0\1\1\340MTrk\0\0\0\15\0\220\74\144\217\0\200\74\100\0\377\57\0' \
  >"$work/note.mid"
fluidsynth -ni -q -R 0 -C 0 -r 44100 -F "$work/note.wav" "$soundfont" "$work/note.mid" >/dev/null 2>&1

# The fastest CPU time (user + system) of five runs, in seconds.
fastest() {
  local best="" t
  for _ in 1 2 3 4 5; do
    t=$( { TIMEFORMAT='%3U %3S'; time "$@" >/dev/null 2>&1; } 2>&1 | awk '{print $1 + $2}')
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  echo "$best"
}

fs=$(fastest fluidsynth -ni -q -R 0 -C 0 -r 44100 -F "$work/fs.wav" "$soundfont" "$song")
mr=$(fastest "$modrun" play "$korvath" --in "$song" --sample "$work/note.wav" --root 60 \
  --out "$work/mr.wav" --quiet)
summary=$("$modrun" play "$korvath" --in "$song" --sample "$work/note.wav" --root 60 \
  --out "$work/mr.wav")
seconds=$(sed -n 's/.*the song \([0-9.]*\) s.*/\1/p' <<<"$summary")
notes=$(sed -n 's/.*zones; \([0-9]*\) notes.*/\1/p' <<<"$summary")
voices=$(sed -n 's/.*at most \([0-9]*\) of.*/\1/p' <<<"$summary")

echo
echo "$(basename "$song"): $seconds s, $notes notes, at most $voices voices at once"
printf '%-42s %12s %14s\n' "render" "CPU s" "x real time"
awk -v s="$seconds" -v f="$fs" -v m="$mr" 'BEGIN {
  printf "%-42s %12.3f %13.0fx\n", "fluidsynth -F (TimGM6mb, reverb, chorus off)", f, s / f
  printf "%-42s %12.3f %13.0fx\n", "modrun play (one sample, Korvath voices)", m, s / m
  printf "modrun play / fluidsynth: %.2f of its CPU time\n", m / f
}'
