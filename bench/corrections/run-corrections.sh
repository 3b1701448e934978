#!/usr/bin/env bash
# Each frame correction against the plain job, whole commands side by side.
#
# The model is the plate of many small features of the peer benchmark (432
# layers of 0.1 mm). For each frame size (4K: 3840 x 2160 pixels of 25 um;
# 12K: 11520 x 5120 of 19 um) and each correction, the plain job and the
# corrected job run in turn, RUNS times each (plain, corrected, plain, ...);
# every pair gives the ratios corrected / plain of CPU (user + system), wall
# time and peak memory, and the figures printed are the medians of those
# pair ratios, beside the corrected job's own medians. Pairing keeps a ratio
# meaningful while the machine's speed drifts.
#
#   bash bench/corrections/run-corrections.sh BUILD_DIR
#   RUNS=5 SIZES="4K" ONLY="lens hatching" bash bench/corrections/run-corrections.sh build
#
# The corrections (ONLY picks some by name):
#   aa3d       cross-layer anti-aliasing (profile AntiAlias3D 1)
#   dimming    -d 2 -a 20 -l 8
#   elephant   profile ElephantType 2, ElephantWall 10, ElephantLayers 20, ElephantAmount 128
#   mask       a light mask of the frame's size (a grey falloff toward the corners)
#   together   dimming, elephant foot and mask in one job
#   lens       printer BarrelFactor 0.1, centred
#   hatching   -ht 1 -hg 40 -hw 3 -ho 12 -hb 5 -hc 5
#   hatch255   hatching with caps of 255 and 255 (the longest window)
#
# Each corrected job must succeed and write 432 frames; a failure ends the
# benchmark with the job's log. The build needs ZORV_BENCH on (the model's
# generator); python3 writes the mask pictures.
set -euo pipefail
build=$(realpath "${1:?usage: run-corrections.sh BUILD_DIR}")
runs=${RUNS:-3}
sizes=${SIZES:-4K 12K}
only=${ONLY:-aa3d dimming elephant mask together lens hatching hatch255}
bin=$build/zorvslicer
plate_gen=$build/bench/peer/make_plate
for f in "$bin" "$plate_gen"; do
  [ -x "$f" ] || { echo "missing $f (build with -DZORV_BENCH=ON first)" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "needs python3" >&2; exit 1; }

work=$(mktemp -d)
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
echo "work folder: $work"
"$plate_gen" "$work/plate.stl" >/dev/null

# write_mask W H PATH: a grey mask, full light in the middle falling to about
# 70 % in the corners, as a real panel's light falls off.
write_mask() {
  python3 - "$1" "$2" "$3" <<'EOF'
import struct, sys, zlib
w, h, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
rows = []
for y in range(h):
    dy = (y - h / 2) / (h / 2)
    row = bytearray(b"\0")
    for x in range(w):
        dx = (x - w / 2) / (w / 2)
        v = max(0, min(255, int(255 - 38 * (dx * dx + dy * dy))))
        row += bytes((v, v, v))
    rows.append(bytes(row))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b"")
open(path, "wb").write(png)
EOF
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# timed DIR OUTFILE CMD...: runs CMD in DIR (a fresh output each time) and
# appends "wall cpu peak_kb" to OUTFILE; a failed command ends the benchmark.
timed() {
  local dir=$1 out=$2
  shift 2
  rm -rf "$dir/out" "$dir/out.zip"
  (cd "$dir" && /usr/bin/time -f "%e %U %S %M" -o time.txt "$@" >log.txt 2>&1) || {
    echo "failed in $dir: $*" >&2
    tail -20 "$dir/log.txt" >&2
    exit 1
  }
  awk '{ print $1, $2 + $3, $4 }' "$dir/time.txt" >>"$out"
}

# The options of each correction; records are written into DIR.
correction_args() {
  local name=$1 dir=$2 w=$3 h=$4
  case $name in
    aa3d)
      echo '{"AntiAlias3D": 1}' >"$dir/profile.json"
      echo "--profile profile.json" ;;
    dimming) echo "-d 2 -a 20 -l 8" ;;
    elephant)
      echo '{"ElephantType": 2, "ElephantWall": 10, "ElephantLayers": 20, "ElephantAmount": 128}' \
        >"$dir/profile.json"
      echo "--profile profile.json" ;;
    mask)
      mkdir -p "$dir/printer"
      echo '{}' >"$dir/printer/printer.json"
      write_mask "$w" "$h" "$dir/printer/mask.png"
      echo "--printer printer/printer.json" ;;
    together)
      mkdir -p "$dir/printer"
      echo '{}' >"$dir/printer/printer.json"
      write_mask "$w" "$h" "$dir/printer/mask.png"
      echo '{"ElephantType": 2, "ElephantWall": 10, "ElephantLayers": 20, "ElephantAmount": 128}' \
        >"$dir/profile.json"
      echo "-d 2 -a 20 -l 8 --profile profile.json --printer printer/printer.json" ;;
    lens)
      echo "{\"BarrelFactor\": 0.1, \"BarrelX\": $((w / 2)), \"BarrelY\": $((h / 2))}" >"$dir/printer.json"
      echo "--printer printer.json" ;;
    hatching) echo "-ht 1 -hg 40 -hw 3 -ho 12 -hb 5 -hc 5" ;;
    hatch255) echo "-ht 1 -hg 40 -hw 3 -ho 12 -hb 255 -hc 255" ;;
    *) echo "unknown correction $name" >&2; exit 2 ;;
  esac
}

# pair SIZE W H R NAME: the plain and the corrected job in turn, then the
# medians of the pair ratios.
pair() {
  local size=$1 w=$2 h=$3 r=$4 name=$5
  local d=$work/$size-$name p=$work/$size-$name-plain
  mkdir -p "$d" "$p"
  local args
  args=$(correction_args "$name" "$d" "$w" "$h")
  : >"$d.times"
  : >"$p.times"
  for ((i = 1; i <= runs; i++)); do
    timed "$p" "$p.times" "$bin" -f "$work/plate.stl" -o out -w "$w" -e "$h" -r "$r"
    # shellcheck disable=SC2086 # the correction's options are words
    timed "$d" "$d.times" "$bin" -f "$work/plate.stl" -o out -w "$w" -e "$h" -r "$r" $args
  done
  local frames
  frames=$(unzip -Z1 "$d/out.zip" | grep -cE '^[0-9]+\.png$')
  [ "$frames" -eq 432 ] || { echo "$size $name: $frames frames, 432 expected" >&2; exit 1; }
  local cpu wall peak rc rw rp
  wall=$(awk '{ print $1 }' "$d.times" | median)
  cpu=$(awk '{ print $2 }' "$d.times" | median)
  peak=$(awk '{ print $3 }' "$d.times" | median)
  rw=$(paste "$d.times" "$p.times" | awk '{ print $1 / $4 }' | median)
  rc=$(paste "$d.times" "$p.times" | awk '{ print $2 / $5 }' | median)
  rp=$(paste "$d.times" "$p.times" | awk '{ print $3 / $6 }' | median)
  printf '   %-4s %-9s cpu %5.2fx  wall %5.2fx  peak %5.2fx   (%6.2f s cpu, %6.2f s wall, %5d MB)\n' \
    "$size" "$name" "$rc" "$rw" "$rp" "$cpu" "$wall" "$(awk -v k="$peak" 'BEGIN { printf "%d", k / 1024 }')"
}

echo "each correction against the plain job, medians of $runs pairs; load: $(cut -d' ' -f1-3 /proc/loadavg)"
for size in $sizes; do
  case $size in
    4K) geometry="3840 2160 25" ;;
    12K) geometry="11520 5120 19" ;;
    *) echo "unknown size $size (4K or 12K)" >&2; exit 2 ;;
  esac
  for name in $only; do
    # shellcheck disable=SC2086
    pair "$size" $geometry "$name"
  done
done
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
