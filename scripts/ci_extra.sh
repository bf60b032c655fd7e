#!/usr/bin/env bash
# The builds CI checks beyond the test run: the Windows cross build, the
# ThreadSanitizer concurrency tests and short fuzzing runs.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

echo "== Windows x86-64 cross build"
cmake --preset windows
cmake --build --preset windows

echo "== ThreadSanitizer"
cmake --preset tsan
cmake --build --preset tsan
if ctest --preset tsan -N | grep -q "Total Tests: [1-9]"; then
  xvfb-run -a ctest --preset tsan -j2
else
  echo "no concurrency tests yet"
fi

echo "== Fuzzing (short runs)"
cmake --preset fuzz
cmake --build --preset fuzz
scripts/fuzz.sh "${TESSARIN_FUZZ_SECONDS:-5}"
