#!/usr/bin/env bash
# Shows what the built modules report to the host program.
set -eu
cd "$(dirname "$0")/.."
bin=build/linux-i386/bin
for lib in build/linux-i386/lib/Tamsel.so build/linux-i386/lib/Korvath.so; do
  [ -f "$lib" ] || continue
  echo "== $lib"
  "$bin/modrun" info "$lib"
  echo
done
