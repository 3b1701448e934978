#!/usr/bin/env bash
# End-to-end benchmark: slices a generated model of about 1M triangles, 50 mm
# tall, at 0.1 mm layers into 500 frames of 3840 x 2160 through the real
# command line, then prints the wall time, layers per second, peak memory and
# where the time went.
#
#   bash bench/e2e/run-e2e.sh [BUILD_DIR]     (TRIANGLES=... for another size)
set -euo pipefail
build=$(realpath "${1:-build}")
bin=$build/zorvslicer
gen=$build/bench/e2e/make_model
for f in "$bin" "$gen" /usr/bin/time; do
  [ -x "$f" ] || { echo "missing $f (build first; /usr/bin/time comes with the 'time' package)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$gen" bench "${TRIANGLES:-1000000}" "$work/model.stl"
cd "$work"
/usr/bin/time -v -o time.txt "$bin" -f model.stl -o out 2> log.txt || {
  tail -20 log.txt >&2
  exit 1
}

# Wall time and peak memory as the kernel saw them.
wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' time.txt |
  awk -F: '{ if (NF == 3) print $1 * 3600 + $2 * 60 + $3; else print $1 * 60 + $2 }')
rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' time.txt)
cpu=$(awk -F': ' '/Percent of CPU this job got/ {print $2}' time.txt)
summary=$(grep -o 'zorvslicer: [0-9]* layers.*' log.txt | tail -1)
layers=$(echo "$summary" | awk '{print $2}')
# The engine's stage line: load+sort is wall time before the layer loop,
# slice/draw/encode are summed over the layer workers, layers is the wall time
# of the layer loop.
stages=$(grep -o 'Stage seconds[^"]*' log.txt | tail -1)
stage() { echo "$stages" | awk -v k="$1" '{for (i = 1; i < NF; i++) if ($i == k) print $(i + 1)}'; }
load=$(stage load+sort)
loop=$(stage layers)

echo "model:        $(stat -c %s model.stl) bytes, $layers layers of 3840x2160"
echo "summary:      $summary"
echo "wall:         ${wall} s"
awk -v n="$layers" -v w="$wall" -v l="$loop" 'BEGIN {
  printf "layers/s:     %.1f end to end, %.1f in the layer loop\n", n / w, n / l }'
echo "peak memory:  $((rss / 1024)) MB"
echo "cpu:          $cpu of one core"
awk -v w="$wall" -v ld="$load" -v lp="$loop" -v s="$(stage slice)" -v d="$(stage draw)" \
  -v e="$(stage encode)" 'BEGIN {
  printf "wall split:   load+sort %.2f s, layer loop %.2f s, archive and the rest %.2f s\n",
    ld, lp, w - ld - lp
  printf "worker time:  slice %.2f s, draw %.2f s, encode %.2f s (summed over workers)\n", s, d, e }'
