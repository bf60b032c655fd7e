#!/usr/bin/env bash
# Sets up, builds the release build and runs the main job: the N64 runtime
# on the Mupen64Plus test ROM (or the ROM given as the first argument) with
# the stand-in core, input and audio libraries over the Debian ones (they
# read the runtime's scancode key maps and hotkeys as the product's builds
# do) and Debian's video and RSP plugins; with --product-core, on the
# product's own core instead of the core stand-in (scripts/setup.sh builds
# it). With a display it plays in a window until the window's Stop key
# (Escape) or Ctrl+C; without one it makes a frame-limited smoke run under a
# virtual X server and says where its screenshot went. Further arguments go
# to the runtime.
set -euo pipefail
cd "$(dirname "$0")/.."

core=
passed=()
for arg in "$@"; do
  if [ "$arg" = --product-core ]; then
    core=${TESSARIN_PRODUCT_CORE_DIR:-$HOME/.cache/tessarin/mupen64plus-product-linux}/libmupen64plus.so.2
  else
    passed+=("$arg")
  fi
done
set -- ${passed[@]+"${passed[@]}"}

scripts/setup.sh run
cmake --preset run >/dev/null
cmake --build --preset run --target tessarin_n64_runtime_frontend tessarin_standin_core tessarin_standin_input \
  tessarin_standin_audio

rom=${TESSARIN_TEST_ROM:-../shared/roms/m64p_test_rom.v64}
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
  rom=$1
  shift
fi
if [ ! -f "$rom" ]; then
  echo "run: ROM not found at $rom (give one as the first argument or set TESSARIN_TEST_ROM)" >&2
  exit 1
fi
plugins=/usr/lib/x86_64-linux-gnu/mupen64plus
bin=build/run/bin
core=${core:-$bin/libtessarin_standin_core.so}
session=$(mktemp -d /tmp/tessarin-run.XXXXXX)
mkdir -p "$session/config" "$session/screenshots" "$session/saves"
args=(
  --rom "$rom"
  --core "$core"
  --config-dir "$session/config" --data-dir /usr/share/games/mupen64plus
  --screenshot-dir "$session/screenshots"
  --video "$plugins/mupen64plus-video-rice.so" --audio "$bin/libtessarin_standin_audio.so"
  --input "$bin/libtessarin_standin_input.so" --rsp "$plugins/mupen64plus-rsp-hle.so"
  --save-dir "$session/saves" --save-name "$(basename "${rom%.*}")"
)

status=0
if [ -n "${DISPLAY:-}" ]; then
  # Escape is the core's Stop key (scancode 41).
  stop_key=$(printf '0:0:0:-1,%.0s' $(seq 26))
  "$bin/tessarin_n64_runtime_frontend" "${args[@]}" --interactive \
    --hotkeys "1:41:0:-1,${stop_key%,}" "$@" || status=$?
else
  SDL_AUDIODRIVER=dummy xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$bin/tessarin_n64_runtime_frontend" "${args[@]}" --frame 120 "$@" || status=$?
  for shot in "$session"/screenshots/*; do
    [ -f "$shot" ] && echo "run: screenshot of frame 120 at $shot"
  done
fi
echo "run: exit status $status, session files in $session"
exit $status
