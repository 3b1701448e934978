#!/usr/bin/env bash
# Repair mode of the command line on the damaged 1M-facet mesh: wall time,
# CPU time and peak resident memory of the whole process (load, repair,
# save). Usage: run-repair.sh [build folder]
set -euo pipefail
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/repair/bench_repair" --write-stl="$work/damaged.stl"
/usr/bin/time -f "repair mode, 1M facets: %e s wall, %U s user, %S s system, %M KB peak resident" \
  "$build/zorvslicer" -rep -f "$work/damaged.stl" >/dev/null 2>"$work/log" || {
  cat "$work/log" >&2
  exit 1
}
tail -n 1 "$work/log"
ls -l "$work/damaged.stl" "$work/damaged.stl.repaired.stl" | awk '{print $5, $9}'
