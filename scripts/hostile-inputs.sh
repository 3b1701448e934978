#!/usr/bin/env bash
# Runs the program against a table of hostile inputs and checks, for each,
# the exit status, a word of the message and that nothing is left behind but
# what the case expects. Usage: scripts/hostile-inputs.sh path/to/zorvslicer
set -uo pipefail
bin=$(realpath "${1:?usage: $0 path/to/zorvslicer}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
cases=0

# check NAME STATUS MESSAGE-WORDS EXPECTED-LISTING -- ARGS...
# Runs in a fresh folder prepared by the function "prepare_NAME" when one
# exists. EXPECTED-LISTING is the folder's content afterwards, sorted, joined
# by spaces.
check() {
  local name=$1 want=$2 words=$3 listing=$4
  shift 5
  cases=$((cases + 1))
  local dir="$work/$name"
  mkdir -p "$dir"
  (cd "$dir" && if declare -F "prepare_$name" >/dev/null; then "prepare_$name"; fi)
  local out status
  out=$(cd "$dir" && timeout 120 "$bin" "$@" 2>&1 </dev/null)
  status=$?
  local got
  got=$(cd "$dir" && ls -A | sort | tr '\n' ' ' | sed 's/ $//')
  local problem=""
  [ "$status" = "$want" ] || problem="exit $status, expected $want"
  if [ -z "$problem" ] && ! grep -qF -- "$words" <<<"$out"; then
    problem="message lacks \"$words\""
  fi
  if [ -z "$problem" ] && [ "$got" != "$listing" ]; then
    problem="left \"$got\", expected \"$listing\""
  fi
  if [ -n "$problem" ]; then
    failures=$((failures + 1))
    echo "FAIL $name: $problem"
    sed 's/^/    /' <<<"$out" | tail -5
  else
    echo "ok   $name"
  fi
}

tetra() {
  printf 'solid t\nfacet normal 0 0 0\nouter loop\nvertex 0 0 0\nvertex 10 0 0\nvertex 0 10 0\nendloop\nendfacet\n'
  printf 'facet normal 0 0 0\nouter loop\nvertex 0 0 0\nvertex 0 10 0\nvertex 0 0 10\nendloop\nendfacet\n'
  printf 'facet normal 0 0 0\nouter loop\nvertex 0 0 0\nvertex 0 0 10\nvertex 10 0 0\nendloop\nendfacet\n'
  printf 'facet normal 0 0 0\nouter loop\nvertex 10 0 0\nvertex 0 0 10\nvertex 0 10 0\nendloop\nendfacet\nendsolid t\n'
}
# A binary STL whose header promises 1000 facets but holds one and a half.
prepare_short_binary() {
  local z='\x00\x00\x00\x00' ten='\x00\x00\x20\x41' five='\x00\x00\xa0\x40'
  local facet="$z$z$z$z$z$z$ten$z$z$z$ten$five\x00\x00"
  { head -c 80 /dev/zero; printf '\xe8\x03\x00\x00'; printf "$facet"; printf "$facet" | head -c 20; } >short.stl
}
prepare_nan_vertices() {
  { tetra; printf 'solid n\nfacet normal 0 0 0\nouter loop\nvertex nan 0 0\nvertex inf 1 1\nvertex 0 0 1\nendloop\nendfacet\nendsolid n\n'; } >nan.stl
}
prepare_folder_input() { mkdir d.stl; }
prepare_empty_input() { : >e.stl; }
prepare_text_input() { echo "notes about the part" >notes.stl; }
prepare_upper_case() { tetra >PART.STL; }
prepare_frames_exist() { tetra >part.stl; mkdir frames; echo mine >frames/keep.png; }
prepare_too_tall() {
  printf 'solid t\nfacet normal 0 0 0\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 0 1000000\nendloop\nendfacet\nendsolid t\n' >tall.stl
}
prepare_repair_text() { echo "notes about the part" >notes.stl; }
# Two tetrahedra touching along one edge (the second is the first turned half
# round the X axis): the repair could not close them again, so it writes the
# input's facets and warns, and the run succeeds.
prepare_repair_touching() {
  { tetra | sed '$d'; tetra | sed -e '1d' -e 's/^vertex \([^ ]*\) \([^ ]*\) \([^ ]*\)$/vertex \1 -\2 -\3/'; } >touching.stl
}
prepare_bad_resolution() { tetra >part.stl; }
prepare_bad_export() { tetra >part.stl; }
prepare_empty_output() { tetra >part.stl; }
prepare_good() { tetra >part.stl; }
prepare_unwritable_archive() { tetra >part.stl; }

small=(-w 400 -e 300 -r 50)
check missing_input 1 "no such file" "" -- -f nothere.stl
check folder_input 1 "it is a folder" "d.stl" -- -f d.stl
check empty_input 1 "the file is empty" "e.stl" -- -f e.stl
check text_input 1 "holds no triangle" "notes.stl" -- -f notes.stl
check upper_case 1 "not a supported file" "PART.STL" -- -f PART.STL
check frames_exist 1 "already exists" "frames part.stl" -- -f part.stl
check too_tall 1 "at most 1000000" "tall.stl" -- -f tall.stl
check bad_resolution 2 "-r" "part.stl" -- -f part.stl -r 0
check bad_export 2 "-ex" "part.stl" -- -f part.stl -ex 2
check empty_output 2 "-o" "part.stl" -- -f part.stl -o ""
check unknown_option 2 "-nosuch" "" -- -nosuch
check short_binary 0 "layers" "frames.zip short.stl" -- -f short.stl "${small[@]}"
check nan_vertices 0 "NaN or infinite" "frames.zip nan.stl" -- -f nan.stl "${small[@]}"
check good 0 "0 faulty" "frames.zip part.stl" -- -f part.stl "${small[@]}"
check unwritable_archive 2 "cannot create files in no/such/folder" "part.stl" -- -f part.stl -o no/such/folder/out.zip "${small[@]}"
check repair_text 1 "holds no facet" "notes.stl" -- -rep -f notes.stl
check repair_touching 0 "written unchanged" "touching.stl touching.stl.repaired.stl" -- -rep -f touching.stl
prepare_huge_number_record() { tetra >part.stl; echo '{"Depth": 50, "DimAmount": 1e400}' >p.json; }
check huge_number_record 2 'p.json: "DimAmount" is out of range' "p.json part.stl" -- -f part.stl --profile p.json
prepare_twice_record() { tetra >part.stl; echo '{"Depth": 50, "Depth": 25}' >p.json; }
check twice_record 2 'p.json: "Depth" is given twice' "p.json part.stl" -- -f part.stl --profile p.json
prepare_thin_record() { tetra >part.stl; echo '{"Depth": 1e-15}' >p.json; }
check thin_record 2 'p.json: "Depth" gives a layer thickness below' "p.json part.stl" -- -f part.stl --profile p.json
prepare_pipe_record() { tetra >part.stl; }
check pipe_record 0 "0 faulty" "frames.zip part.stl" -- -f part.stl --profile <(echo '{"Depth": 200}') "${small[@]}"
prepare_frames_as_input() { tetra >part.stl; "$bin" -f part.stl "${small[@]}" -o old.zip >/dev/null 2>&1; rm part.stl; }
check frames_as_input 1 "failed: old.zip is not a sliced package" "old.zip" -- -f old.zip "${small[@]}"
prepare_deep_svg() { { echo '<svg>'; yes '<g>' | head -n 100000; } >deep.svg; }
check deep_svg 1 "nested more than 256 deep" "deep.svg" -- -f deep.svg "${small[@]}"
prepare_output_is_input() { tetra >part.stl; }
check output_is_input 2 "is the input file part.stl itself" "part.stl" -- -f part.stl -ex 1 -o part.stl

echo "$cases cases, $failures failed"
[ "$failures" -eq 0 ]
