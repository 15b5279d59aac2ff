#!/usr/bin/env bash
# Paints the scene with our drawing layer and with Wine's GDI, and compares
# the pixels exactly, then the box of the pixels every text of the scene
# changed. First it measures the editors' font under Wine as the layer's
# table was measured: a Wine that sets it otherwise (other fonts installed)
# is named before any pixel. Exits 77, CTest's skip, when the Windows
# programs are not built.
# Usage: match_wine.sh NATIVE_SCENE WINE_RUN WINDOWS_SCENE_EXE TEXT_METRICS_EXE TABLE
set -u
native=$1 wine_run=$2 exe=$3 metrics=$4 table=$5
for file in "$exe" "$metrics"; do
  if [ ! -f "$file" ]; then
    echo "SKIPPED: $file does not exist; build the win32 preset to compare with Wine."
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$wine_run" "$metrics" >"$work/cells.cpp" || { echo "text_metrics under Wine failed"; exit 1; }
if ! cmp -s "$work/cells.cpp" "$table"; then
  echo "Wine here sets the \"Terminal\" face otherwise than $table says:"
  diff "$table" "$work/cells.cpp" | head -8
  echo "(made on the fonts scripts/install-deps.sh installs; remade by: $wine_run $metrics > $table)"
  exit 1
fi
size=$("$native" "$work/ours.bin" "$work/ours.boxes") || { echo "native scene failed"; exit 1; }
# The Windows program writes into the current directory: no path mapping.
(cd "$work" && "$wine_run" "$exe" wine.bin wine.boxes >/dev/null) || { echo "scene under Wine failed"; exit 1; }
status=0
if cmp -s "$work/ours.bin" "$work/wine.bin"; then
  echo "pixels identical to Wine's ($size)"
else
  read -r width height <<<"$size"
  echo "pixels differ from Wine's on a ${width}x${height} scene (x,y: ours / Wine's, 0x00RRGGBB):"
  paste -d' ' <(od -An -v -tx4 -w4 "$work/ours.bin") <(od -An -v -tx4 -w4 "$work/wine.bin") |
    awk -v w="$width" '$1 != $2 { if (++n <= 20) printf "  %d,%d: %s / %s\n", (NR - 1) % w, int((NR - 1) / w), $1, $2 }
                       END { print n " pixels differ" }'
  status=1
fi
# Each line: the font's height, alignment, mode, place and text, then the
# box of the pixels it changed and how many.
texts=$(wc -l <"$work/wine.boxes")
if [ "$texts" -gt 0 ] && cmp -s "$work/ours.boxes" "$work/wine.boxes"; then
  echo "every text's box as Wine's ($texts texts)"
else
  echo "text boxes differ from Wine's (lfHeight, alignment, mode, place, text: ours / Wine's):"
  paste -d'\n' "$work/ours.boxes" "$work/wine.boxes" | paste - - |
    awk -F'\t' '$1 != $2 { n++; if (n <= 20) { split($2, w, "\": "); print "  " $1 " / " w[2] } }
               END { print n " of " NR " texts differ" }'
  status=1
fi
exit $status
