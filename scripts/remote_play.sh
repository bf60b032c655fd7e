#!/usr/bin/env bash
# Plays the test ROM (or the ROM given as the first argument) remotely on
# this machine: builds the release build and starts tessarin_remote_play,
# which starts the runtime with the stand-in core, input and audio libraries,
# sends two blank Transfer Pak saves over a pipe and shows the media channel
# in its window with sound; the keyboard and game controllers drive
# controller 1 (F1 lists the keys, F3 shows the statistics, F12 takes a
# screenshot). Closing the window stops the runtime. Further arguments go to
# the viewer (see tessarin_remote_play --help). Without a display the viewer
# runs on a virtual X server, ends after 10 seconds and leaves a picture of
# its window in the session folder. With --product-core the runtime loads
# the product's own core directly instead of the core stand-in.
set -euo pipefail
cd "$(dirname "$0")/.."

core=()
passed=()
for arg in "$@"; do
  if [ "$arg" = --product-core ]; then
    core=(--core "${TESSARIN_PRODUCT_CORE_DIR:-$HOME/.cache/tessarin/mupen64plus-product-linux}/libmupen64plus.so.2")
  else
    passed+=("$arg")
  fi
done
set -- ${passed[@]+"${passed[@]}"}

scripts/setup.sh run
cmake --preset run >/dev/null
cmake --build --preset run --target tessarin_remote_play tessarin_n64_runtime_frontend \
  tessarin_standin_core tessarin_standin_input tessarin_standin_audio >/dev/null

rom=${TESSARIN_TEST_ROM:-../shared/roms/m64p_test_rom.v64}
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
  rom=$1
  shift
fi
if [ ! -f "$rom" ]; then
  echo "remote play: ROM not found at $rom (give one as the first argument or set TESSARIN_TEST_ROM)" >&2
  exit 1
fi
bin=$PWD/build/run/bin
session=$(mktemp -d /tmp/tessarin-remote-play.XXXXXX)

if [ -n "${DISPLAY:-}" ]; then
  exec "$bin/tessarin_remote_play" --rom "$rom" --root "$session/session" ${core[@]+"${core[@]}"} "$@"
fi

# No display: a virtual X server, a run of 10 seconds with the statistics
# shown, and a picture of the window taken through the X server.
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 2000x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
export DISPLAY=$display SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
sleep 1
"$bin/tessarin_remote_play" --rom "$rom" --root "$session/session" --seconds 10 --stats ${core[@]+"${core[@]}"} "$@" &
viewer=$!
for _ in $(seq 100); do
  window=$(xdotool search --onlyvisible --name "Tessarin Remote Play" 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
if [ -n "${window:-}" ]; then
  # The video plugin's own window opens centred; keep the viewer clear of it.
  xdotool windowmove "$window" 0 0
  sleep 7
  /usr/bin/python3 -c "import sys; from PIL import ImageGrab; \
ImageGrab.grab(xdisplay=sys.argv[1]).crop((0, 0, 640, 480)).save(sys.argv[2])" "$display" "$session/viewer.png"
  echo "remote play: the viewer's window is in $session/viewer.png"
fi
status=0
wait "$viewer" || status=$?
echo "remote play: session folder $session/session, exit status $status"
exit $status
