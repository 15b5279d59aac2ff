#!/usr/bin/env bash
# Instructions per output sample (per note, per point) of every routine and
# anchor, counted by callgrind around the measured runs only
# (instructions.cpp), with the system calls and the allocator, lock and
# kernel functions among them. Repeatable where timings are not.
# Usage, from the top of the tree:
#   bash bench/instructions.sh [build dir [Korvath library, Tamsel library]]
# The libraries are the build's own unless named (a baseline, say).
set -eu
build=${1:-build/linux-i386}
shift || true
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
if ! valgrind --tool=callgrind --collect-atstart=no --collect-systime=yes --compress-strings=no \
    --callgrind-out-file="$out/dump" "$build/bin/korvath_instructions" "$@" >"$out/log" 2>&1; then
  cat "$out/log" >&2
  exit 1
fi
called='\b(malloc|calloc|realloc|free|memalign|aligned_alloc|posix_memalign|operator new|operator delete|pthread_[a-z_]+|__lll_[a-z_]+|futex|syscall|__kernel_vsyscall|_dl_runtime_resolve[a-z_]*)\b'
printf '%-38s %12s %9s  %s\n' "routine or anchor" "instr/item" "syscalls" "allocator, lock or kernel calls"
for name in $(ls "$out" | grep '^dump\.' | sort -t. -k2 -n); do
  dump=$out/$name
  label=$(sed -n 's/^desc: Trigger: Client Request: //p' "$dump")
  [ -n "$label" ] || continue
  calls=$(grep -E '^c?fn=' "$dump" | grep -oE "$called" | sort -u | tr '\n' ' ' || true)
  awk -v name="${label%|*}" -v items="${label##*|}" -v calls="${calls:-none}" \
    '/^summary:/ { printf "%-38s %12.2f %9d  %s\n", name, $2 / items, $3 + 0, calls }' "$dump"
done
