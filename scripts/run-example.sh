#!/usr/bin/env bash
# Slices the bundled example model (examples/example.stl) into the archive
# named by the third argument and says where it went. Without the model the
# help page is shown instead.
set -euo pipefail
bin=$1 model=$2 output=$3
if [ ! -f "$model" ]; then
  "$bin" --help
  exit 0
fi
"$bin" -f "$model" -o "$output"
echo "Frames written to $(realpath "$output")"
