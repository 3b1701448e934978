#!/usr/bin/env bash
# Loads the same 3MF files with this project's reader and with lib3mf
# (Debian's lib3mf-dev, when installed before the build was configured), one
# process per load, and prints the triangles read, the median load time and
# the peak memory of each. The 1M-triangle model is the end-to-end benchmark
# tube written as a 3MF package; more files may be given.
# Usage: bench/threemf/compare-lib3mf.sh BUILD_DIR [FILE.3mf ...]
set -euo pipefail
build=$(realpath "${1:?usage: $0 BUILD_DIR [FILE.3mf ...]}")
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/e2e/make_model" bench 1000000 "$work/tube.stl" >/dev/null
"$build/bench/threemf/make_3mf" "$work/tube.stl" "$work/tube.3mf" >/dev/null
for file in "$work/tube.3mf" "$@"; do
  for reader in ours lib3mf; do
    /usr/bin/time -f "  peak memory %M KiB" "$build/bench/threemf/load_3mf" "$reader" "$file" 5 2>&1 |
      sed "s|$work/||" || true
  done
done
/usr/bin/time -f "  peak memory %M KiB" "$build/bench/threemf/load_3mf" stl "$work/tube.stl" 5 2>&1 |
  sed "s|$work/||"
