#!/usr/bin/env bash
# A module library must export exactly the two entry points, undecorated,
# and (on Windows) import nothing but the system's own DLLs.
# usage: check_exports.sh LIBRARY...
set -u
status=0
allowed_imports='^(kernel32|msvcrt|gdi32|user32)\.dll$'
for lib in "$@"; do
  case "$lib" in
    *.dll)
      dump=$(i686-w64-mingw32-objdump -p "$lib") || { echo "$lib: cannot read"; status=1; continue; }
      exports=$(printf '%s\n' "$dump" | awk '/Ordinal\/Name Pointer\] Table/{t=1;next} t&&/^[ \t]*\[/{print $NF;next} {t=0}' | sort | tr '\n' ' ')
      imports=$(printf '%s\n' "$dump" | awk '/DLL Name:/{print tolower($3)}' | sort -u)
      for dll in $imports; do
        if ! [[ $dll =~ $allowed_imports ]]; then
          echo "$lib: imports $dll, which Windows does not ship"; status=1
        fi
      done
      ;;
    *)
      exports=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRW]$/ {print $3}' | sort | tr '\n' ' ')
      ;;
  esac
  if [ "$exports" != "getModuleProperties makeModule " ]; then
    echo "$lib: exports '$exports' instead of exactly getModuleProperties and makeModule"; status=1
  fi
done
[ $status -eq 0 ] && echo "exports and imports of $# libraries as expected"
exit $status
