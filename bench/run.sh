#!/usr/bin/env bash
# Runs every benchmark program that the build made (bench_* in the build tree)
# and, when present, the end-to-end benchmark script of each folder (run-*.sh).
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
for b in $(find "$build/bench" -maxdepth 2 -type f -name 'bench_*' -perm -u+x | sort); do
  echo "== $b"
  "$b" --benchmark_min_time=0.2
done
for s in $(find "$here" -mindepth 2 -maxdepth 2 -name 'run-*.sh' | sort); do
  echo "== $s"
  bash "$s" "$build"
done
