#!/usr/bin/env bash
# Runs every built fuzz target for the given seconds each (default 5) with
# its seed corpus from fuzz/corpus/<target> when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-5}
shopt -s nullglob
targets=(build/fuzz/bin/fuzz_*)
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no targets built"
  exit 0
fi
for target in "${targets[@]}"; do
  name=$(basename "$target")
  work=$(mktemp -d)
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  echo "fuzz: $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -print_final_stats=0 "$work" "${seeds[@]}" > "$work.log" 2>&1 || {
    tail -40 "$work.log"
    echo "fuzz: $name found a failure" >&2
    exit 1
  }
  rm -rf "$work" "$work.log"
done
