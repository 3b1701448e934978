#!/usr/bin/env bash
# Runs whole test programs of a build (each in its own folder, as CTest
# would), one after the other; fails when any fails or is missing.
# Usage: scripts/run-test-programs.sh BUILD_DIR test_program...
set -uo pipefail
build=${1:?usage: $0 BUILD_DIR test_program...}
shift
failed=0
for name in "$@"; do
  prog=$(find "$build" -type f -name "$name" -perm -u+x | head -1)
  if [ -z "$prog" ]; then
    echo "missing test program $name in $build"
    failed=1
    continue
  fi
  echo "== $name"
  if ! (cd "$(dirname "$prog")" && "./$name" --gtest_brief=1); then
    echo "FAILED: $name"
    failed=1
  fi
done
exit $failed
