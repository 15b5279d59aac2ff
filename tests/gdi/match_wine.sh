#!/usr/bin/env bash
# Paints the scene with our drawing layer and with Wine's GDI, and compares
# the pixels exactly. Exits 77, CTest's skip, when the Windows scene is not built.
# Usage: match_wine.sh NATIVE_SCENE WINE_RUN WINDOWS_SCENE_EXE
set -u
native=$1 wine_run=$2 exe=$3
if [ ! -f "$exe" ]; then
  echo "SKIPPED: $exe does not exist; build the win32 preset to compare with Wine."
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
size=$("$native" "$work/ours.bin") || { echo "native scene failed"; exit 1; }
# The Windows program writes into the current directory: no path mapping.
(cd "$work" && "$wine_run" "$exe" wine.bin >/dev/null) || { echo "scene under Wine failed"; exit 1; }
if cmp -s "$work/ours.bin" "$work/wine.bin"; then
  echo "pixels identical to Wine's ($size)"
  exit 0
fi
read -r width height <<<"$size"
echo "pixels differ from Wine's on a ${width}x${height} scene (x,y: ours / Wine's, 0x00RRGGBB):"
paste -d' ' <(od -An -v -tx4 -w4 "$work/ours.bin") <(od -An -v -tx4 -w4 "$work/wine.bin") |
  awk -v w="$width" '$1 != $2 { if (++n <= 20) printf "  %d,%d: %s / %s\n", (NR - 1) % w, int((NR - 1) / w), $1, $2 }
                     END { print n " pixels differ" }'
exit 1
