#!/usr/bin/env bash
# modrun edit in a real window on a virtual X server, driven by xdotool as a
# person would: a resize, a double click that adds a point, a drag, a
# Control-click that removes one, a close in the middle of a drag and a
# Control-C. At every stage the title shows the shape text that the same
# mouse script writes off-screen, a screenshot of the window matches the same
# state painted off-screen by the same build pixel for pixel, and on close
# modrun prints that text as a --set argument.
# Exits 77, CTest's skip, when no X server can be started.
#
# Usage: edit_window.sh linux X_CLOSE MODRUN TAMSEL KORVATH
#        edit_window.sh wine X_CLOSE WINE_RUN MODRUN_EXE TAMSEL_DLL KORVATH_DLL PANEL_PICTURE_EXE
set -u
mode=$1 close_window=$2
shift 2
case $mode in
  linux)
    modrun=$1 tamsel=$2 korvath=$3
    edit=("$modrun" edit)
    ;;
  wine)
    wine_run=$1 tamsel=$3 korvath=$4 panel_picture=$5
    edit=("$wine_run" "$2" edit)
    for file in "$2" "$tamsel" "$korvath" "$panel_picture"; do
      if [ ! -f "$file" ]; then
        echo "SKIPPED: $file does not exist; build the win32 preset to run the window under Wine."
        exit 77
      fi
    done
    ;;
  *)
    echo "unknown mode $mode"
    exit 2
    ;;
esac

if ! command -v Xvfb >/dev/null; then
  echo "SKIPPED: no X server could be started: there is no Xvfb (scripts/install-deps.sh installs it)"
  exit 77
fi
for tool in xdotool import compare convert identify; do
  if ! command -v $tool >/dev/null; then
    echo "FAIL ($mode): no $tool; scripts/install-deps.sh installs it"
    exit 1
  fi
done

work=$(mktemp -d)
pids=()
keep=0
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
  if [ $keep = 1 ]; then echo "pictures and outputs kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

fail() {
  echo "FAIL ($mode): $*"
  keep=1
  exit 1
}

# CMD... until it succeeds, every tenth of a second, at most TENTHS times.
poll() {
  local tenths=$1
  shift
  for ((i = 0; i < tenths; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# The server picks a free display number itself and writes it once it takes clients.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
xvfb_settled() { [ -s "$work/display" ] || ! kill -0 "$xvfb" 2>/dev/null; }
poll 100 xvfb_settled
if [ ! -s "$work/display" ]; then
  echo "SKIPPED: no X server could be started: $(tail -n 1 "$work/xvfb.log")"
  exit 77
fi
export DISPLAY=:$(head -n 1 "$work/display")

if [ $mode = wine ]; then
  # Wine's desktop takes the display of the program that starts it: a
  # windowless test started earlier must have ended, with its desktop.
  timeout 120 "$wine_run" --wait || fail "Wine's server for the prefix was still running after 120 s"
fi

# The panel after the steps of a mouse script, painted off-screen by the
# same build into $work/NAME.png or .ppm; sets `picture` and `shape`, the
# shape text the script wrote.
reference() {
  local name=$1 size=$2 script=$3
  if [ $mode = linux ]; then
    picture=$work/$name.png
    "$modrun" paint "$tamsel" --size "$size" --mouse "$script" --out "$picture" >"$work/$name.txt" ||
      fail "modrun paint for $name"
    shape=$(sed -n 's/^the panel wrote pin 0 "shape": //p' "$work/$name.txt")
  else
    picture=$work/$name.ppm
    # The Windows program writes into the current directory: no path mapping.
    (cd "$work" && "$wine_run" "$panel_picture" "$tamsel" "$size" "$script" "$name.ppm" >"$name.txt") ||
      fail "panel_picture for $name"
    shape=$(sed -n 's/^shape=//p' "$work/$name.txt" | tr -d '\r')
  fi
  [ -n "$shape" ] || fail "$name: the off-screen panel wrote no shape"
}

# Starts modrun edit with these arguments; sets `pid` and `win`.
start_edit() {
  local name=$1
  shift
  "${edit[@]}" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  pid=$!
  pids+=("$pid")
  session=$name
  win=$(timeout 60 xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
  [ -n "$win" ] || fail "$name: no window within 60 s: $(cat "$work/$name.err")"
}

# The steps of a mouse script, as paint takes them, played on the window.
play() {
  local steps step action at args=()
  IFS=';' read -ra steps <<<"$1"
  for step in "${steps[@]}"; do
    read -r action at <<<"$step"
    local control=0
    if [ "${action#ctrl-}" != "$action" ]; then
      control=1
      action=${action#ctrl-}
      args+=(keydown ctrl)
    fi
    args+=(mousemove --window "$win" "${at%,*}" "${at#*,}")
    case $action in
      press) args+=(mousedown 1) ;;
      release) args+=(mouseup 1) ;;
      click) args+=(click 1) ;;
    esac
    [ $control = 1 ] && args+=(keyup ctrl)
  done
  xdotool "${args[@]}"
}

title_is() { [ "$(xdotool getwindowname "$win" 2>/dev/null)" = "$1" ]; }

expect_title() {
  poll 300 title_is "$1" ||
    fail "$session: the title is \"$(xdotool getwindowname "$win")\", not \"$1\""
}

# The screenshot holds the panel alone where a window manager decorates
# nothing; else the panel is the part inside borders of equal width.
shot_matches() {
  local size=$1 reference=$2 width height
  import -window "$win" "$work/shot.png" 2>/dev/null || return 1
  read -r width height < <(identify -format '%w %h' "$work/shot.png")
  local border=$(((width - ${size%x*}) / 2))
  local top=$((height - ${size#*x} - border))
  convert "$work/shot.png" -crop "$size+$border+$top" +repage "$work/panel.png" 2>/dev/null || return 1
  [ "$(compare -metric AE "$work/panel.png" "$reference" null: 2>&1)" = 0 ]
}

expect_picture() {
  local size=$1 what=$2
  if ! poll 300 shot_matches "$size" "$picture"; then
    cp "$work/panel.png" "$work/$session.shot.png"
    fail "$session: the window differs from the off-screen panel $what" \
      "($(compare -metric AE "$work/panel.png" "$picture" null: 2>&1) pixels)"
  fi
}

# Waits for modrun to exit; sets `status`.
wait_exit() {
  poll 300 eval '! kill -0 "$pid" 2>/dev/null' || fail "$session: still running 30 s after the close"
  wait "$pid"
  status=$?
}

close_and_wait() {
  "$close_window" "$win" || fail "$session: cannot ask the window to close"
  wait_exit
}

expect_printed() {
  local expected=$1
  [ $status = 0 ] || fail "$session: exit status $status: $(cat "$work/$session.err")"
  [ "$(tr -d '\r' <"$work/$session.out")" = "$expected" ] ||
    fail "$session: printed \"$(cat "$work/$session.out")\", not \"$expected\""
}

# A resize, then the edits at the new size, in three stages: a point added
# in the middle of the diagonal and dragged upwards, another one added, the
# first one removed with a Control-click.
start_edit resized "$tamsel" --size 300x200
reference opened 300x200 ""
expect_title "Tamsel - shape=$shape"
expect_picture 300x200 "as opened"
xdotool windowsize "$win" 400 300
reference resized 400x300 ""
expect_picture 400x300 "after the resize"
stage1="click 200,150; click 200,150; press 200,150; move 200,120; move 200,90; release 200,90"
stage2="click 300,120; click 300,120"
stage3="ctrl-click 200,90"
script=""
for stage in "$stage1" "$stage2" "$stage3"; do
  script=${script:+$script; }$stage
  play "$stage"
  reference edited 400x300 "$script"
  expect_title "Tamsel - shape=$shape"
done
expect_picture 400x300 "after \"$script\""
close_and_wait
expect_printed "--set \"shape=$shape\""

# Closed in the middle of a drag that left the window: the moves outside
# still came, and the text as written so far is printed.
start_edit closed_in_drag "$tamsel" --size 300x200
reference opened 300x200 ""
expect_title "Tamsel - shape=$shape"
drag="press 296,3; move 296,40; move 350,120"
play "$drag"
reference dragging 300x200 "$drag"
expect_title "Tamsel - shape=$shape"
expect_picture 300x200 "during \"$drag\""
close_and_wait
xdotool mouseup 1
expect_printed "--set \"shape=$shape\""

# Control-C in the terminal ends the session as the close button does.
start_edit interrupted "$tamsel" --size 300x200
add="click 150,100; click 150,100"
play "$add"
reference interrupted 300x200 "$add"
expect_title "Tamsel - shape=$shape"
kill -INT "$pid"
wait_exit
expect_printed "--set \"shape=$shape\""

# Korvath's panel is empty by design: an empty window, and a word about it.
start_edit korvath "$korvath"
close_and_wait
expect_printed ""
grep -q "paints nothing on its panel" "$work/korvath.err" ||
  fail "korvath: no word of the empty panel: $(cat "$work/korvath.err")"

# Without a display: one line that names DISPLAY, exit status 1.
for display in "" ":65000"; do
  DISPLAY=$display "${edit[@]}" "$tamsel" >"$work/none.out" 2>"$work/none.err"
  status=$?
  [ $status = 1 ] || fail "DISPLAY=\"$display\": exit status $status, not 1"
  [ "$(wc -l <"$work/none.err")" = 1 ] && grep -q DISPLAY "$work/none.err" ||
    fail "DISPLAY=\"$display\": not one line naming DISPLAY: $(cat "$work/none.err")"
done

# A shape that holds no point is said, as paint says it, before anything else.
DISPLAY= "${edit[@]}" "$tamsel" --set shape=soft >"$work/none.out" 2>"$work/none.err"
head -n 1 "$work/none.err" | grep -q 'warning: --set "shape=soft": "soft" holds no point' ||
  fail "shape=soft: no warning first: $(cat "$work/none.err")"

echo "ok ($mode): resize, drag, double click, Control-click and a close in a drag, in the window" \
  "as off-screen; Control-C; Korvath's empty panel; no display; a shape warning"
