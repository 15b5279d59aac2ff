#!/usr/bin/env bash
# Runs a Windows program under Wine, quietly, offline, in the project's own
# prefix (never the home directory's).
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX="${WINEPREFIX:-$here/build/wine-prefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win32
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  # Creating a prefix is slow and must not race between parallel tests.
  ( flock 9; [ -f "$WINEPREFIX/system.reg" ] || { wineboot -i >/dev/null 2>&1; wineserver -w; } ) 9>"$WINEPREFIX.lock"
fi
# --wait: until the prefix's Wine server has ended, with every program in it.
[ "${1:-}" = --wait ] && exec wineserver -w
# The server and the system programs a fresh one starts (services,
# explorer, ...) outlive the program that starts them and keep whatever
# output it had: a test's output would only end with the last Wine program
# of the suite. So a fresh server gets them from a program without output,
# before any test's program runs.
(
  flock 8
  if wineserver </dev/null >/dev/null 2>&1 8>&-; then
    wine cmd /c exit </dev/null >/dev/null 2>&1 8>&-
  fi
) 8>"$WINEPREFIX.server.lock"
exec wine "$@"
