#!/usr/bin/env bash
# Runs every libFuzzer harness of a fuzzing build for a fixed number of runs
# (and at most a fixed time each), starting from its seed corpus in
# fuzz/corpus/<name>. The seeds are never written to: new inputs go to a
# scratch corpus. A crash, a leak or a time-out fails the run and leaves the
# input as crash-*/leak-*/timeout-* in the build's fuzz folder; turn it into
# a test.
# Usage: scripts/run-fuzz.sh BUILD_DIR [RUNS] [SECONDS_PER_HARNESS]
set -euo pipefail
build=$(realpath "${1:?usage: $0 BUILD_DIR [RUNS] [SECONDS]}")
runs=${2:-20000}
seconds=${3:-120}
here=$(cd "$(dirname "$0")/.." && pwd)
failed=0
shopt -s nullglob
harnesses=("$build"/fuzz/*_fuzz)
if [ ${#harnesses[@]} -eq 0 ]; then
  echo "no harnesses in $build/fuzz: configure with ZORV_FUZZ=ON" >&2
  exit 1
fi
for h in "${harnesses[@]}"; do
  name=$(basename "$h" _fuzz)
  seeds="$here/fuzz/corpus/$name"
  scratch="$build/fuzz/corpus-$name"
  mkdir -p "$scratch"
  echo "== $name: $runs runs from $(ls "$seeds" 2>/dev/null | wc -l) seeds"
  if ! (cd "$build/fuzz" && "$h" -runs="$runs" -max_total_time="$seconds" -timeout=20 \
          -rss_limit_mb=2560 -print_final_stats=1 "$scratch" "$seeds" 2>"$build/fuzz/$name.log"); then
    echo "FAILED: $name (see $build/fuzz/$name.log)"
    tail -30 "$build/fuzz/$name.log"
    failed=1
  else
    grep -E "^stat::number_of_executed_units|^Done" "$build/fuzz/$name.log" | tail -2 || true
  fi
done
exit $failed
