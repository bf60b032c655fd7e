#!/usr/bin/env bash
# Sets up, builds the sanitizer build and runs every test under a virtual
# X server (SDL windows and the video plugin need one).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset debug
cmake --build --preset debug
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset debug -j2 "$@"
