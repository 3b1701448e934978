#!/usr/bin/env bash
# Slices the bundled example model; until a model exists, shows the help page.
set -euo pipefail
bin=$1 model=$2 output=$3
if [ ! -f "$model" ]; then
  "$bin" --help
  exit 0
fi
"$bin" -f "$model" -o "$output"
echo "Frames written to $(realpath "$output")"
