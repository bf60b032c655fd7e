#!/usr/bin/env bash
# The main job as a Windows user sees it, under Wine: the Windows runtime
# from the release folder plays the Mupen64Plus test ROM (or the ROM given as
# the first argument) on the Mupen64Plus beside it in runtimes/n64, as the
# package ships it: the product's own core (scripts/setup_product_core.sh
# windows) loaded directly, and the input and audio stand-ins (they read the
# runtime's key maps as the product's builds do) over the rice video, HLE
# RSP, SDL input and SDL audio of Mupen64Plus for Windows
# (scripts/setup_mupen64plus_windows.sh builds them from Debian's source
# versions); a package built with the stock core instead runs it through the
# core stand-in. With a display it plays in a window until Escape (the Stop
# key); without one it makes the frame-120 smoke run under a virtual X
# server and says where its screenshot went. Further arguments go to the
# runtime (a whole --hotkeys set replaces the script's).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/setup_windows.sh
cmake --preset windows >/dev/null
cmake --build --preset windows --target release_folder

rom=${TESSARIN_TEST_ROM:-../shared/roms/m64p_test_rom.v64}
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
  rom=$1
  shift
fi
if [ ! -f "$rom" ]; then
  echo "run_windows: ROM not found at $rom (give one as the first argument or set TESSARIN_TEST_ROM)" >&2
  exit 1
fi
rom=$(realpath "$rom")
n64="$root/build/windows/release/runtimes/n64"
runtime="$n64/tessarin_n64_runtime_frontend.exe"
# The package ships the core stand-in only over the stock core.
core="$n64/mupen64plus.dll"
[ -f "$n64/tessarin_standin_core.dll" ] && core="$n64/tessarin_standin_core.dll"
session=$(mktemp -d /tmp/tessarin-run-windows.XXXXXX)
mkdir -p "$session/config" "$session/screenshots" "$session/saves"
# Linux paths reach the Windows program as Wine's drive Z:.
z() { echo "Z:$1"; }
args=(
  --rom "$(z "$rom")"
  --core "$(z "$core")"
  --config-dir "$(z "$session/config")" --data-dir "$(z "$n64")"
  --screenshot-dir "$(z "$session/screenshots")"
  --video "$(z "$n64/mupen64plus-video-rice.dll")" --audio "$(z "$n64/tessarin_standin_audio.dll")"
  --input "$(z "$n64/tessarin_standin_input.dll")" --rsp "$(z "$n64/mupen64plus-rsp-hle.dll")"
  --save-dir "$(z "$session/saves")" --save-name "$(basename "${rom%.*}")"
)

# Started from the session folder, not the runtime's: the runtime, the
# stand-ins and the core find their DLLs beside themselves.
status=0
if [ -n "${DISPLAY:-}" ]; then
  # Escape is the core's Stop key (scancode 41).
  stop_key=$(printf '0:0:0:-1,%.0s' $(seq 26))
  (cd "$session" && "$root/scripts/wine_run.sh" "$runtime" "${args[@]}" --interactive \
    --hotkeys "1:41:0:-1,${stop_key%,}" "$@") || status=$?
else
  (cd "$session" && SDL_AUDIODRIVER=dummy xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$root/scripts/wine_run.sh" "$runtime" "${args[@]}" --frame 120 "$@") || status=$?
  for shot in "$session"/screenshots/*; do
    [ -f "$shot" ] && echo "run_windows: screenshot of frame 120 at $shot"
  done
fi
echo "run_windows: exit status $status, session files in $session"
exit $status
