#!/usr/bin/env bash
# Paints Tamsel's panel at several sizes and states through our drawing layer
# and, with the Windows build, through Wine's GDI, each with two text
# colours, and holds every text's box and every other pixel to Wine's
# (panel_text_compare). Exits 77, CTest's skip, when the Windows files are
# not built.
# Usage: match_wine_panels.sh COMPARE PANEL_PICTURE TAMSEL WINE_RUN PANEL_PICTURE_EXE TAMSEL_DLL
set -u
compare=$1 picture=$2 tamsel=$3 wine_run=$4 picture_exe=$5 tamsel_dll=$6
for file in "$picture_exe" "$tamsel_dll"; do
  if [ ! -f "$file" ]; then
    echo "SKIPPED: $file does not exist; build the win32 preset to compare with Wine."
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The editor's own background and line colours, so that only the text's changes.
colours=("Bkgnd RGB=16765630" "Line RGB=12487810")
# Size and mouse script: the README's edit, drags that show the read-out,
# labels near their height limit, a wide and a tall panel.
cases=(
  "320x240|click 160,120; click 160,120; press 160,120; move 160,60; release 160,60"
  "560x300|click 280,150; click 280,150; press 280,150; move 190,70"
  "200x200|press 0,199; move 30,150"
  "100x100|"
  "150x60|"
  "41x31|"
  "1000x700|click 500,350; click 500,350; press 500,350; move 900,20"
  "90x400|"
)
status=0
for case in "${cases[@]}"; do
  size=${case%%|*} script=${case#*|}
  for ink in 0 16777215; do
    "$picture" "$tamsel" "$size" "$script" "$work/ours_$ink.ppm" "${colours[@]}" "Text RGB=$ink" \
      >/dev/null || { echo "$size: panel_picture failed"; exit 1; }
    # The Windows program writes into the current directory: no path mapping.
    (cd "$work" && "$wine_run" "$picture_exe" "$tamsel_dll" "$size" "$script" "wine_$ink.ppm" \
      "${colours[@]}" "Text RGB=$ink" >/dev/null) || { echo "$size: panel_picture under Wine failed"; exit 1; }
  done
  echo "$size \"$script\":"
  "$compare" "$work/ours_0.ppm" "$work/ours_16777215.ppm" "$work/wine_0.ppm" "$work/wine_16777215.ppm" |
    sed 's/^/  /'
  [ "${PIPESTATUS[0]}" = 0 ] || status=1
done
exit $status
