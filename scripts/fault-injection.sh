#!/usr/bin/env bash
# Runs a small job again and again with one failing file-system call at a
# time (the shim tests/faults/fail_shim.c, preloaded), at points sampled
# over every call of each kind a clean run makes. Every run must end either
# with exit 0 and an archive holding exactly the clean run's members, or
# with an exit status other than 0 and no archive under its name; never a
# crash, a hang, or a temporary file left behind. Then the same job with a
# full temporary folder, which must not matter at all.
# Usage: scripts/fault-injection.sh path/to/zorvslicer path/to/fail_shim.so
set -uo pipefail
bin=$(realpath "${1:?usage: $0 zorvslicer fail_shim.so}")
shim=$(realpath "${2:?usage: $0 zorvslicer fail_shim.so}")
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
failures=0
tried=0

args=(-f part.stl -w 200 -e 150 -r 100 -t 0.5)
cube() {
  local v=(
    "0 0 0" "5 0 0" "5 5 0" "0 5 0" "0 0 5" "5 0 5" "5 5 5" "0 5 5")
  local f=("0 2 1" "0 3 2" "4 5 6" "4 6 7" "0 1 5" "0 5 4" "1 2 6" "1 6 5" "2 3 7" "2 7 6" "3 0 4" "3 4 7")
  echo "solid c"
  for t in "${f[@]}"; do
    echo "facet normal 0 0 0"; echo "outer loop"
    for k in $t; do echo "vertex ${v[$k]}"; done
    echo "endloop"; echo "endfacet"
  done
  echo "endsolid c"
}

# Member names and the checksum of each member's bytes, one per line.
contents() {
  unzip -Z1 "$1" | while IFS= read -r m; do
    printf '%s %s\n' "$m" "$(unzip -p "$1" "$m" | sha256sum | cut -c1-16)"
  done
}

# run NAME ENV... : the job in a fresh folder; sets status and dir.
run() {
  local name=$1
  shift
  dir="$work/$name"
  mkdir -p "$dir/tmp"
  cube >"$dir/part.stl"
  (cd "$dir" && timeout 60 env TMPDIR="$dir/tmp" "$@" "$bin" "${args[@]}" >"$dir.out" 2>&1 </dev/null)
  status=$?
}

fail() {
  failures=$((failures + 1))
  echo "FAIL $1: $2"
  tail -3 "$work/$1.out" | sed 's/^/    /'
}

# check NAME: the outcome of the run just made.
check() {
  local name=$1
  tried=$((tried + 1))
  if [ "$status" -eq 124 ]; then fail "$name" "hung"; return; fi
  if [ "$status" -ge 128 ]; then fail "$name" "ended by signal $((status - 128))"; return; fi
  local left
  left=$(cd "$dir" && find . -name '*.tmp' | head -3)
  if [ -n "$left" ]; then fail "$name" "left $left"; return; fi
  if [ "$status" -eq 0 ]; then
    if [ ! -f "$dir/frames.zip" ]; then fail "$name" "exit 0 without an archive"; return; fi
    # A folder that could not be removed is named, so the user can.
    if [ -e "$dir/frames" ] && ! grep -q 'cannot remove the folder "frames"' "$work/$name.out"; then
      fail "$name" "exit 0 with the frames folder left without a word"
      return
    fi
    if [ "$(contents "$dir/frames.zip")" != "$clean" ]; then
      fail "$name" "exit 0 with an archive unlike the clean run's"
      return
    fi
  elif [ -e "$dir/frames.zip" ]; then
    fail "$name" "exit $status with an archive under its name"
    return
  fi
  echo "ok   $name (exit $status)"
  [ -n "${KEEP:-}" ] || rm -rf "$dir" "$dir.out"
}

run clean env ZORV_FAULT_COUNT="$work/counts" LD_PRELOAD="$shim"
if [ "$status" -ne 0 ] || [ ! -f "$dir/frames.zip" ]; then
  echo "FAIL the clean run: exit $status"
  cat "$work/clean.out"
  exit 1
fi
clean=$(contents "$dir/frames.zip")

# Points of each call: the first few, then spread over the run to its last.
while read -r call count; do
  [ "$count" -gt 0 ] || continue
  points=$(
    for p in 1 2 3 $((count / 4)) $((count / 2)) $((3 * count / 4)) $((count - 1)) "$count"; do
      [ "$p" -ge 1 ] && [ "$p" -le "$count" ] && echo "$p"
    done | sort -nu
  )
  for n in $points; do
    run "$call-$n" env ZORV_FAULT="$call:$n" LD_PRELOAD="$shim"
    check "$call-$n"
  done
done <"$work/counts"

# A full temporary folder: nothing of the job goes there, so nothing changes.
mkdir -p "$work/full"
run full-tmpdir env ZORV_FULL="$work/full/" LD_PRELOAD="$shim" TMPDIR="$work/full"
# (run sets its own TMPDIR first; the later assignment wins)
check full-tmpdir
# A temporary folder that is not a folder at all.
touch "$work/not-a-folder"
run file-as-tmpdir env TMPDIR="$work/not-a-folder"
check file-as-tmpdir
# A profile asked for on the full file system is lost, and only the profile.
run full-profile env ZORV_FULL="$work/full/" LD_PRELOAD="$shim" CPUPROFILE="$work/full/cpu.prof"
if [ "$status" -eq 0 ] && ! grep -q "the profile was not written" "$work/full-profile.out"; then
  fail full-profile "no word of the lost profile"
else
  check full-profile
fi

echo "$tried runs with one fault each, $failures failed"
[ "$failures" -eq 0 ]
