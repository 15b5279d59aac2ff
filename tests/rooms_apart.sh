#!/usr/bin/env bash
# Each room of the tests (every folder of tests/ but support/, fuzz/ and
# bench/) takes shared test code from tests/support alone: no build file of
# one names a file of another, no source reaches into another with "../".
# Usage: rooms_apart.sh SOURCE_DIR
set -u
root=$1
status=0
rooms=()
for dir in "$root"/tests/*/ "$root"/fuzz/ "$root"/bench/; do
  [ "$(basename "$dir")" = support ] || rooms+=("${dir%/}")
done
for room in "${rooms[@]}"; do
  name=${room#"$root"/}
  for other in "${rooms[@]}"; do
    [ "$other" = "$room" ] && continue
    other_name=${other#"$root"/}
    # A path into the other room, as CMake writes it; comments aside.
    if hits=$(grep -rnE "(/|^|[[:space:]\"])$other_name(/|[[:space:]\")]|$)" "$room" \
        --include=CMakeLists.txt --include='*.cmake' 2>/dev/null |
        grep -vE '^[^:]+:[0-9]+:[[:space:]]*#') && [ -n "$hits" ]; then
      echo "$name names $other_name (shared code belongs in tests/support):"
      echo "$hits" | sed "s|^$root/|  |"
      status=1
    fi
  done
  if hits=$(grep -rnE '#include "\.\./' "$room" 2>/dev/null) && [ -n "$hits" ]; then
    echo "$name includes a file above its own folder:"
    echo "$hits" | sed "s|^$root/|  |"
    status=1
  fi
done
[ $status = 0 ] && echo "${#rooms[@]} rooms, none taking another's files"
exit $status
