#!/usr/bin/env bash
# Sets up, builds the release build and runs the main job: the N64 runtime on
# the Mupen64Plus test ROM with the Debian core and plugins.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset release
cmake --build --preset release --target tessarin_n64_runtime_frontend

rom=${TESSARIN_TEST_ROM:-../shared/roms/m64p_test_rom.v64}
if [ ! -f "$rom" ]; then
  echo "run: test ROM not found at $rom (set TESSARIN_TEST_ROM)" >&2
  exit 1
fi
plugins=/usr/lib/x86_64-linux-gnu/mupen64plus
session=$(mktemp -d /tmp/tessarin-run.XXXXXX)
mkdir -p "$session/config" "$session/data" "$session/screenshots" "$session/saves"

status=0
xvfb-run -a -s "-screen 0 1280x1024x24" build/release/bin/tessarin_n64_runtime_frontend \
  --rom "$rom" \
  --core /usr/lib/x86_64-linux-gnu/libmupen64plus.so.2 \
  --config-dir "$session/config" --data-dir /usr/share/games/mupen64plus \
  --screenshot-dir "$session/screenshots" \
  --video "$plugins/mupen64plus-video-rice.so" --audio dummy \
  --input "$plugins/mupen64plus-input-sdl.so" --rsp "$plugins/mupen64plus-rsp-hle.so" \
  --save-dir "$session/saves" --save-name m64p_test_rom \
  --frame 120 "$@" || status=$?
echo "run: exit status $status, session files in $session"
exit $status
