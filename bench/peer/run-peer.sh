#!/usr/bin/env bash
# Our program against PrusaSlicer's SLA export, side by side, on the same
# models and the same pixel geometry: 3840 x 2160 pixels of 25 um (a display
# of 96 x 54 mm), 0.1 mm layers, no supports, pad or hollowing, both ending
# in a ZIP archive of PNG layers. Two models: the 1M-triangle twisted tube of
# the end-to-end benchmark (500 layers) and a plate of many small features,
# pins and dot-matrix lettering (432 layers).
#
# For each model the two programs run in turn, ours then theirs, RUNS times
# after one warm-up each; the figures are medians of the wall time and the
# peak memory (/usr/bin/time), and the ratio is the median of the per-pair
# ratios. Each output is checked: the layer count, and one middle layer of
# each program compared pixel for pixel (overlap of the lit areas).
#
# Then our program alone on the plate at 4K, 8K (7680 x 4320, 25 um) and 12K
# (11520 x 5120, 19 um): layers per second and peak memory; and the 12K job
# once more with the program seeing 8 logical processors (its memory then).
#
# With PEER12K=1 the plate is also run against PrusaSlicer at 12K (a display
# of 218.88 x 97.28 mm, 11520 x 5120 pixels of 19 um), paired and checked as
# at 4K. PrusaSlicer takes over a minute a run there, so it is left out by
# default; RUNS12K sets its timed pairs (default RUNS).
#
#   bash bench/peer/run-peer.sh BUILD_DIR
#   RUNS=5 KEEP=1 bash bench/peer/run-peer.sh build
#   PEER12K=1 RUNS12K=2 bash bench/peer/run-peer.sh build
#
# PrusaSlicer (Debian package prusa-slicer) is a dependency of this benchmark
# only; it is installed here when missing. The build needs ZORV_BENCH on.
set -euo pipefail
build=$(realpath "${1:?usage: run-peer.sh BUILD_DIR}")
runs=${RUNS:-3}
bin=$build/zorvslicer
tube_gen=$build/bench/e2e/make_model
plate_gen=$build/bench/peer/make_plate
compare=$build/bench/peer/layer_compare
for f in "$bin" "$tube_gen" "$plate_gen" "$compare"; do
  [ -x "$f" ] || { echo "missing $f (build with -DZORV_BENCH=ON first)" >&2; exit 1; }
done

need=()
command -v prusa-slicer >/dev/null || need+=(prusa-slicer)
[ -x /usr/bin/time ] || need+=(time)
command -v unzip >/dev/null || need+=(unzip)
if [ ${#need[@]} -gt 0 ]; then
  echo "installing ${need[*]} (benchmark only)" >&2
  apt-get install -y --no-install-recommends "${need[@]}" >/dev/null ||
    { echo "cannot install ${need[*]}; run as root or install them first" >&2; exit 1; }
fi

work=$(mktemp -d)
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
echo "work folder: $work"
"$tube_gen" bench 1000000 "$work/tube.stl" >/dev/null
"$plate_gen" "$work/plate.stl" >/dev/null

# PrusaSlicer's SLA export with the same geometry. Its images are not
# mirrored (its printer default mirrors X), so both programs draw the same
# picture.
prusa_common=(--export-sla --printer-technology SLA --display-orientation landscape
  --no-display-mirror-x --no-display-mirror-y
  --layer-height 0.1 --initial-layer-height 0.1
  --no-supports-enable --no-pad-enable --no-hollowing-enable --loglevel 1)
# geometry W_MM H_MM W_PX H_PX: sets prusa_args (PrusaSlicer's display and
# bed) and ours_args (our frame size and pixel size in um) for peer.
geometry() {
  local wmm=$1 hmm=$2 wpx=$3 hpx=$4
  prusa_args=("${prusa_common[@]}" --display-width "$wmm" --display-height "$hmm"
    --display-pixels-x "$wpx" --display-pixels-y "$hpx" --bed-shape "0x0,${wmm}x0,${wmm}x${hmm},0x${hmm}")
  ours_args=(-w "$wpx" -e "$hpx" -r "$(awk -v w="$wmm" -v p="$wpx" 'BEGIN { printf "%g", w * 1000 / p }')")
}

# timed DIR OUTFILE CMD...: runs CMD in DIR and appends "wall_s peak_kb" to
# OUTFILE; a failed command ends the benchmark with its log.
timed() {
  local dir=$1 out=$2
  shift 2
  (cd "$dir" && /usr/bin/time -f "%e %M" -o time.txt "$@" >log.txt 2>&1) || {
    echo "failed in $dir: $*" >&2
    tail -20 "$dir/log.txt" >&2
    exit 1
  }
  cat "$dir/time.txt" >>"$out"
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# peer NAME LAYERS [MODEL]: both programs on one model (MODEL.stl, NAME
# when not given) in the geometry last set, checked, then timed.
peer() {
  local name=$1 layers=$2 model=${3:-$1}
  local a=$work/$name-ours b=$work/$name-prusa
  mkdir -p "$a" "$b"
  : >"$work/$name-ours.times"
  : >"$work/$name-prusa.times"
  for ((i = 0; i <= runs; i++)); do
    local ta=$work/$name-ours.times tb=$work/$name-prusa.times
    [ "$i" -eq 0 ] && ta=/dev/null tb=/dev/null  # warm-up
    rm -rf "$a/frames" "$a/out.zip" "$b/out.sl1"
    timed "$a" "$ta" "$bin" -f "$work/$model.stl" -o out "${ours_args[@]}"
    timed "$b" "$tb" prusa-slicer "${prusa_args[@]}" -o out.sl1 "$work/$model.stl"
  done

  # The outputs: layer counts, and the middle layer of each program.
  local ours_layers prusa_layers mid
  ours_layers=$(unzip -Z1 "$a/out.zip" | grep -cE '^[0-9]+\.png$')
  prusa_layers=$(unzip -Z1 "$b/out.sl1" | grep -cE '^out[0-9]+\.png$')
  echo "== $name: $ours_layers layers (ours), $prusa_layers layers (PrusaSlicer), $layers expected"
  [ "$ours_layers" -eq "$layers" ] && [ "$prusa_layers" -eq "$layers" ] ||
    { echo "layer counts differ from $layers" >&2; exit 1; }
  mid=$((layers / 2))
  unzip -o -q -j "$a/out.zip" "$mid.png" -d "$work"
  unzip -o -q -j "$b/out.sl1" "$(printf 'out%05d.png' $((mid - 1)))" -d "$work"
  "$compare" "$work/$mid.png" "$work/$(printf 'out%05d.png' $((mid - 1)))" "$work/$name-layer-$mid.png" |
    sed 's/^/   layer '"$mid"': /'
  echo "   archives: $(stat -c %s "$a/out.zip") bytes (ours), $(stat -c %s "$b/out.sl1") bytes (PrusaSlicer)"

  local wa wb ma mb ratio
  wa=$(awk '{print $1}' "$work/$name-ours.times" | median)
  wb=$(awk '{print $1}' "$work/$name-prusa.times" | median)
  ma=$(awk '{print $2}' "$work/$name-ours.times" | median)
  mb=$(awk '{print $2}' "$work/$name-prusa.times" | median)
  ratio=$(paste "$work/$name-ours.times" "$work/$name-prusa.times" | awk '{ print $3 / $1 }' | median)
  printf '   wall   %8.2f s ours   %8.2f s PrusaSlicer   (medians of %d)\n' "$wa" "$wb" "$runs"
  printf '   peak   %8.0f MB ours  %8.0f MB PrusaSlicer\n' "$((${ma%.*} / 1024))" "$((${mb%.*} / 1024))"
  printf '   PrusaSlicer / ours: %.2f (median of the pairs); ours: %.1f layers/s\n' "$ratio" \
    "$(awk -v n="$layers" -v w="$wa" 'BEGIN { print n / w }')"
}

echo "4K: 3840 x 2160 pixels of 25 um, 0.1 mm layers; $runs timed pairs per model"
geometry 96 54 3840 2160
peer tube 500
peer plate 432

if [ -n "${PEER12K:-}" ]; then
  runs4k=$runs
  runs=${RUNS12K:-$runs}
  echo "12K: 11520 x 5120 pixels of 19 um, 0.1 mm layers; $runs timed pairs"
  geometry 218.88 97.28 11520 5120
  peer plate12K 432 plate
  runs=$runs4k
fi

# Our program alone at three frame sizes on the plate.
echo "== plate, ours at 4K, 8K and 12K (medians of $runs)"
sweep() {
  local label=$1 w=$2 h=$3 r=$4
  local d=$work/sweep-$label
  mkdir -p "$d"
  : >"$d.times"
  for ((i = 1; i <= runs; i++)); do
    rm -rf "$d/frames" "$d/out.zip"
    timed "$d" "$d.times" "$bin" -f "$work/plate.stl" -o out -w "$w" -e "$h" -r "$r"
  done
  local wall peak
  wall=$(awk '{print $1}' "$d.times" | median)
  peak=$(awk '{print $2}' "$d.times" | median)
  printf '   %-4s %5d x %-5d %2d um: %7.2f s, %6.1f layers/s, peak %6.0f MB, archive %d MB\n' \
    "$label" "$w" "$h" "$r" "$wall" "$(awk -v w="$wall" 'BEGIN { print 432 / w }')" \
    "$((${peak%.*} / 1024))" "$(($(stat -c %s "$d/out.zip") / 1048576))"
}
sweep 4K 3840 2160 25
sweep 8K 7680 4320 25
sweep 12K 11520 5120 19
echo "   (layer workers: logical processors + 1 = $(($(getconf _NPROCESSORS_ONLN) + 1)))"

# The 12K job as a machine with 8 logical processors runs it: the program
# sizes its layer workers (processors + 1) and frame pools from the processor
# count the system reports, which a private mount namespace sets to 8 here
# (needs root). This shows the memory of 9 workers, not their speed: they
# still share this machine's cores.
echo 0-7 >"$work/online8"
if unshare -m sh -c 'mount --bind "$1" /sys/devices/system/cpu/online' sh "$work/online8" 2>/dev/null; then
  d=$work/sweep-12K-8
  mkdir -p "$d"
  (cd "$d" && unshare -m sh -c 'mount --bind "$1" /sys/devices/system/cpu/online &&
      exec /usr/bin/time -f "%e %M" -o time.txt "$2" -f "$3" -o out -w 11520 -e 5120 -r 19' \
    sh "$work/online8" "$bin" "$work/plate.stl" >log.txt 2>&1) ||
    { echo "failed: 12K with 8 processors" >&2; tail -20 "$d/log.txt" >&2; exit 1; }
  read -r wall peak <"$d/time.txt"
  printf '   12K as on 8 processors (9 workers): %7.2f s, %6.1f layers/s, peak %6.0f MB\n' "$wall" \
    "$(awk -v w="$wall" 'BEGIN { print 432 / w }')" "$((peak / 1024))"
else
  echo "   12K as on 8 processors: not measured (a private mount namespace needs root)"
fi
