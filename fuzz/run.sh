#!/usr/bin/env bash
# Runs fuzz targets side by side, each for SECONDS, and fails if any of them
# finds something.
#   fuzz/run.sh SECONDS [TARGET...]     (default: every fuzz/corpus/<target>)
# Each target starts from its seeds in fuzz/corpus/<target> and from what its
# earlier runs found, kept in build/fuzz/runs/<target>/corpus; a finding is
# written to build/fuzz/runs/<target>/findings/ and its report shown.
set -u

seconds=${1:?usage: fuzz/run.sh SECONDS [TARGET...]}
shift
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$root/build/fuzz/bin
runs=$root/build/fuzz/runs

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for seeds in "$root"/fuzz/corpus/*/; do targets+=("$(basename "$seeds")"); done
fi

# Leak detection is off by default on 32-bit x86; every report ends the run.
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Reports name source lines when clang's symbolizer is there (package llvm-14).
if symbolizer=$(command -v llvm-symbolizer-14 || command -v llvm-symbolizer); then
  export ASAN_SYMBOLIZER_PATH=$symbolizer
fi

pids=()
for t in "${targets[@]}"; do
  if [ ! -x "$bin/$t" ]; then
    echo "fuzz: no $bin/$t; build it with: cmake --build --preset fuzz" >&2
    exit 1
  fi
  mkdir -p "$runs/$t/corpus" "$runs/$t/findings"
  "$bin/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$runs/$t/findings/" "$runs/$t/corpus" "$root/fuzz/corpus/$t" \
    >"$runs/$t/log" 2>&1 &
  pids+=($!)
done

failed=0
for k in "${!targets[@]}"; do
  t=${targets[$k]}
  if wait "${pids[$k]}"; then
    runs_done=$(sed -n 's/^stat::number_of_executed_units: *//p' "$runs/$t/log")
    echo "fuzz: $t: ${runs_done:-?} executions in ${seconds} s, nothing found"
  else
    failed=1
    echo "fuzz: $t FOUND SOMETHING; the input is in $runs/$t/findings/, the log in $runs/$t/log:" >&2
    grep -a -E '^property broken|^  |runtime error|ERROR: |^ +#[0-9]+ |^SUMMARY|Test unit written' \
      "$runs/$t/log" | head -40 >&2
  fi
done
exit $failed
