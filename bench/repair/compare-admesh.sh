#!/usr/bin/env bash
# Our repair mode beside Debian's admesh on the same files: real meshes from
# Debian packages (the test models of OpenSCAD and assimp, and PrusaSlicer's
# shapes when that package is installed) and damaged copies made from them
# (facets taken out, corners moved a hair), plus the damaged torus of
# bench_repair. For every file and both tools: facets, open and
# non-manifold edges before and after (counted by mesh_edges, the same way
# for both), faulty layers when the file is sliced (the slicer's summary
# line), and the median wall time of five runs of each command ("ms"; ours
# includes the command line's fixed start-up cost) and of our repair run
# inside one process (load, repair, save: "in-ms").
#
#   bash bench/repair/compare-admesh.sh [BUILD_DIR]
#
# Installs admesh, openscad-testing-data and assimp-testmodels when missing.
set -euo pipefail
build=$(realpath "${1:-build}")
bin=$build/zorvslicer
edges=$build/bench/repair/mesh_edges
torus=$build/bench/repair/bench_repair
here=$(dirname "$(realpath "$0")")
for f in "$bin" "$edges" "$torus"; do
  [ -x "$f" ] || { echo "missing $f (build zorvslicer, mesh_edges and bench_repair first)" >&2; exit 1; }
done

need=()
command -v admesh >/dev/null || need+=(admesh)
[ -d /usr/share/openscad/testdata ] || need+=(openscad-testing-data)
[ -d /usr/share/assimp/models/STL ] || need+=(assimp-testmodels)
command -v python3 >/dev/null || need+=(python3)
if [ ${#need[@]} -gt 0 ]; then
  echo "installing ${need[*]}" >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need[@]}" >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in"

# Real meshes, each copied under a short name.
add() { [ -f "$2" ] && cp "$2" "$work/in/$1.stl" || true; }
add wing /usr/share/openscad/testdata/scad/misc/bad-stl-wing.stl
add pcbvicebar /usr/share/openscad/testdata/scad/misc/bad-stl-pcbvicebar.stl
add tardis /usr/share/openscad/testdata/scad/misc/bad-stl-tardis.stl
add adns2610 /usr/share/openscad/testdata/stl/adns2610_dev_circuit_inv.stl
add import /usr/share/openscad/testdata/scad/3D/features/import.stl
add sphere-hole /usr/share/assimp/models/STL/sphereWithHole.stl
add spider /usr/share/assimp/models/STL/Spider_binary.stl
add wuson /usr/share/assimp/models/STL/Wuson.stl
add bunny /usr/share/PrusaSlicer/shapes/bunny.stl
add torus-shape /usr/share/PrusaSlicer/shapes/torus.stl
add hex-nut /usr/share/PrusaSlicer/shapes/M3_hex_nut.stl
add screw /usr/share/PrusaSlicer/shapes/M3x10_screw.stl

# Damaged copies of the closed ones, and the generated damaged torus.
for f in "$work"/in/*.stl; do
  read -r _ _ open nm < <("$edges" "$f")
  [ "$open" = 0 ] && [ "$nm" = 0 ] || continue
  name=$(basename "$f" .stl)
  python3 "$here/damage.py" holes 5 "$f" "$work/in/$name-5holes.stl"
  python3 "$here/damage.py" jitter "$f" "$work/in/$name-jitter.stl"
done
"$torus" --write-stl="$work/in/torus-damaged.stl" --facets=50000

# Median wall time in ms of five runs of a command.
median_ms() {
  local t=()
  for _ in 1 2 3 4 5; do
    local s e
    s=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    e=$(date +%s%N)
    t+=($(((e - s) / 1000000)))
  done
  printf '%s\n' "${t[@]}" | sort -n | sed -n 3p
}

# Faulty layers of a file, sliced with small frames (the count comes from
# the slicing, not from the pixels).
faulty() {
  (cd "$work/slice" && "$bin" -f "$1" -o out.zip -w 480 -e 270 -r 200 2>&1 >/dev/null |
    grep -o '[0-9]* faulty' | tail -1 | awk '{print $1}')
}

mkdir -p "$work/ours" "$work/admesh" "$work/slice"
printf '%-22s %7s %5s %4s %5s | %7s %5s %4s %5s %6s %6s | %7s %5s %4s %5s %6s\n' \
  file facets open nm fault "ours:f" open nm fault ms in-ms "admesh:f" open nm fault ms
for f in "$work"/in/*.stl; do
  name=$(basename "$f" .stl)
  read -r _ facets open nm < <("$edges" "$f")
  fin=$(faulty "$f")

  cp "$f" "$work/ours/$name.stl"
  ms_ours=$(median_ms "$bin" -rep -f "$work/ours/$name.stl")
  in_ours=$("$edges" --time "$work/ours/$name.stl" | tail -1)
  ours="$work/ours/$name.stl.repaired.stl"
  read -r _ of oo on < <("$edges" "$ours")
  ofl=$(faulty "$ours")

  ad="$work/admesh/$name.stl"
  ms_ad=$(median_ms admesh -b "$ad" "$f")
  if [ -f "$ad" ]; then
    read -r _ af ao an < <("$edges" "$ad")
    afl=$(faulty "$ad")
  else
    af=- ao=- an=- afl=-
  fi
  printf '%-22s %7s %5s %4s %5s | %7s %5s %4s %5s %6s %6s | %7s %5s %4s %5s %6s\n' \
    "$name" "$facets" "$open" "$nm" "$fin" "$of" "$oo" "$on" "$ofl" "$ms_ours" "$in_ours" \
    "$af" "$ao" "$an" "$afl" "$ms_ad"
done
