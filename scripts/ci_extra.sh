#!/usr/bin/env bash
# The builds CI checks beyond the test run: the Windows build with its tests
# under Wine (the real-core ones on Mupen64Plus for Windows and the product
# core, the live keys and high-DPI ones), its ZIP package checked as a user
# receives it and the Windows main job, the Linux main job on the product
# core, a one-minute remote-play soak, the ThreadSanitizer
# concurrency tests and short fuzzing runs.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

echo "== Windows x86-64: build, tests under Wine, the package"
# Wine, SDL2, Mupen64Plus for Windows and the product core for Windows
# (built once, then from the cache): the real-core tests under Wine run on
# them.
scripts/setup_windows.sh
cmake --preset windows
cmake --build --preset windows
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset windows -j2
# The package a Windows user receives: one ZIP, unpacked into a folder
# named with spaces and non-ASCII letters and started from there as a user
# would, with the build tree and the dependency cache out of reach.
cmake --build --preset windows --target package
scripts/windows_package_check.sh
# The main job as a Windows user sees it: the release folder's runtime plays
# the test ROM on Mupen64Plus for Windows (the frame-120 smoke run).
env -u DISPLAY scripts/run_windows.sh

echo "== The main job on the product core (Linux)"
env -u DISPLAY scripts/run.sh --product-core

echo "== Remote play soak (60 s in a window, 60 s headless)"
scripts/soak_remote_play.sh 1 --ci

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
