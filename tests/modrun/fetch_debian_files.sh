#!/usr/bin/env bash
# Unpacks the Debian packages whose files the tests run modrun on (the ALSA
# test sounds, pianobooster's MIDI files) into DIR, once, without installing
# them. A package that cannot be had is left out: its test then skips.
set -u
dir=$1
mkdir -p "$dir"
cd "$dir" || exit 0
for package in alsa-utils pianobooster; do
  [ -d "$package" ] && continue
  rm -f "$package"_*.deb
  if apt-get download "$package" >/dev/null 2>&1 && dpkg -x "$package"_*.deb "$package.part"; then
    mv "$package.part" "$package"
  else
    rm -rf "$package.part"
    echo "could not fetch $package; its tests skip" >&2
  fi
  rm -f "$package"_*.deb
done
exit 0
