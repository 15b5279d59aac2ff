#!/usr/bin/env bash
# expect_hostile.sh COMMAND MODRUN LIB CASE PATTERN [EMULATOR...]
# COMMAND: validate (a call hangs after 2 s), budget (validate with a budget
# of 4 s, calls hanging after the default time), info or paint.
# Runs `modrun COMMAND LIB` (under EMULATOR, when given) with the hostile
# module turning on its host as CASE ("BEHAVIOUR@ENTRY") says, and passes when
#   validate: it ends within its budget with status 1, prints every row of
#     the table with at least one failed, a line matching PATTERN and no
#     forged row;
#   info, paint: it ends with status 1 and one line on standard error that
#     matches PATTERN, and paint leaves the old picture as it was and no
#     other file;
# and in every case no process that the module started is left.
set -u
command=$1 modrun=$2 lib=$3 case=$4 pattern=$5
shift 5
emulator=("$@")
# Every process of the run carries the mark in its environment; this script not.
mark="hostile-$$-$RANDOM"
hostile=(env "HOSTILE_MODULE=$case" "HOSTILE_RUN=$mark")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL ($case, $command): $*"
  echo "--- standard output"; head -c 20000 "$work/out"
  echo "--- standard error"; head -c 4000 "$work/err"
  exit 1
}

start=$(date +%s)
case $command in
  validate)
    # A hang is seen after 2 s: the cases hang, and flood, at every entry.
    "${hostile[@]}" "${emulator[@]}" "$modrun" validate "$lib" --strictness 2 --seed 20260101 \
      --hang 2 >"$work/out" 2>"$work/err"
    status=$? ;;
  budget)
    "${hostile[@]}" "${emulator[@]}" "$modrun" validate "$lib" --strictness 2 --seed 20260101 \
      --budget 4 >"$work/out" 2>"$work/err"
    status=$? ;;
  info)
    "${hostile[@]}" "${emulator[@]}" "$modrun" info "$lib" >"$work/out" 2>"$work/err"
    status=$? ;;
  paint)
    mkdir "$work/pictures"
    printf 'an old picture\n' >"$work/pictures/panel.png"
    "${hostile[@]}" "${emulator[@]}" "$modrun" paint "$lib" --out "$work/pictures/panel.png" >"$work/out" 2>"$work/err"
    status=$? ;;
esac
seconds=$(( $(date +%s) - start ))

[ "$status" -eq 1 ] || fail "exit status $status, not 1"
tr -d '\r' <"$work/out" >"$work/out.lf" && mv "$work/out.lf" "$work/out"
tr -d '\r' <"$work/err" >"$work/err.lf" && mv "$work/err.lf" "$work/err"
if [ "$command" = validate ] || [ "$command" = budget ]; then
  budget=$("${emulator[@]}" "$modrun" validate --help | tr -d '\r' |
    sed -n 's/.*(\([0-9]*\) s at 5, .*/\1/p')
  # The budget grows by the same step from strictness 2 to 5 as from 5 to 10.
  per_step=$(( ($("${emulator[@]}" "$modrun" validate --help | tr -d '\r' |
    sed -n 's/.* s at 5, \([0-9]*\) s at 10.*/\1/p') - budget) / 5 ))
  budget=$(( budget - 3 * per_step ))
  # The end of the child cut short, and the rows after it, take a moment more.
  [ "$command" = budget ] && budget=$(( 4 + 3 ))
  [ "$seconds" -le "$budget" ] || fail "took $seconds s, over the budget of $budget s"
  checks=$("${emulator[@]}" "$modrun" validate --list | tr -d '\r' | grep -c '^| `')
  summary=$(grep -E '^[0-9]+ checks: [0-9]+ passed, [0-9]+ failed' "$work/out") ||
    fail "no table"
  [ "${summary%% *}" -eq "$checks" ] || fail "$summary: not the $checks checks of the table"
  rows=$(sed -n '/^check  /,/^$/p' "$work/out" | grep -cE '^[a-zA-Z][a-zA-Z0-9/ -]* (PASS|FAIL|SKIP) ')
  [ "$rows" -eq "$checks" ] || fail "$rows rows printed, not $checks"
  echo "$summary" | grep -qE ', [1-9][0-9]* failed' || fail "the module fails nothing"
  grep -qE ' PASS +forged' "$work/out" && fail "a forged row passed"
  # PATTERN may be several, each after " && ", each for a line of its own.
  rest=$pattern
  while [ -n "$rest" ]; do
    one=${rest%% && *}
    [ "$one" = "$rest" ] && rest="" || rest=${rest#* && }
    grep -qE -- "$one" "$work/out" || fail "no line matches \"$one\""
  done
else
  [ "$(wc -l <"$work/err")" -eq 1 ] || fail "not one line on standard error"
  grep -qE -- "$pattern" "$work/err" || fail "standard error does not match \"$pattern\""
  if [ "$command" = paint ]; then
    [ "$(cat "$work/pictures/panel.png")" = "an old picture" ] || fail "the old picture changed"
    [ "$(ls -A "$work/pictures" | wc -l)" -eq 1 ] || fail "files left: $(ls -A "$work/pictures")"
  fi
fi

# A process left behind would show its mark; Wine's own server and services
# (started by the first program of a prefix) are not the module's.
sleep 0.2
for environ in /proc/[0-9]*/environ; do
  if grep -qa "HOSTILE_RUN=$mark" "$environ" 2>/dev/null; then
    dir=${environ%/environ}
    line=$(tr '\0' ' ' <"$dir/cmdline" 2>/dev/null)
    case $line in
      *wineserver*|*services.exe*|*explorer.exe*|*winedevice.exe*|*plugplay.exe*|*svchost.exe*|*rpcss.exe*|*conhost.exe*|*tabtip.exe*) ;;
      *) [ -z "$line" ] || fail "left running: $line" ;;
    esac
  fi
done
echo "$case, $command: status 1 after $seconds s"
