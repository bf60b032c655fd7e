#!/usr/bin/env bash
# CPU time (user + system) of 600 frames of the test ROM under Wine: the
# Windows runtime with the remote media channel open (capturing 30 frames a
# second, as in scripts/bench_session.sh) against the Windows console
# front-end `mupen64plus.exe` built from the same sources, with the same
# core, rice video, HLE RSP and SDL input and no audio, both on one virtual
# X server, run in turn. Each run ends at frame 600 with one screenshot.
# The runtime runs on the stock Windows core (no stand-ins): nothing of the
# remote session's client is counted.
#
#   scripts/bench_windows_session.sh [RUNS]     (default 5 runs of each)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

runs=${1:-5}
frames=600
scripts/setup_windows.sh >/dev/null
cmake --preset windows >/dev/null
cmake --build --preset windows --target release_folder >/dev/null

rom=$(realpath "${TESSARIN_TEST_ROM:-../shared/roms/m64p_test_rom.v64}")
m64p=${TESSARIN_MUPEN64PLUS_WINDOWS_DIR:-$HOME/.cache/tessarin/mupen64plus-mingw}
runtime="$root/build/windows/release/runtimes/n64/tessarin_n64_runtime_frontend.exe"
. scripts/bench_common.sh
bench_start "tessarin-bench-windows"
# Wine's server and session started once, before anything is timed; each
# timed run is then the program's own process.
scripts/wine_run.sh cmd /c exit 0
export WINEDEBUG=-all WINEPREFIX="${TESSARIN_WINEPREFIX:-${WINEPREFIX:-$HOME/.cache/tessarin/wineprefix}}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

runtime_run() {
  rm -rf "$work/session"
  mkdir -p "$work/session/config" "$work/session/screenshots"
  cpu_of wine "$runtime" --rom "Z:$rom" --core "Z:$m64p/mupen64plus.dll" \
    --config-dir "Z:$work/session/config" --data-dir "Z:$m64p" --screenshot-dir "Z:$work/session/screenshots" \
    --video "Z:$m64p/mupen64plus-video-rice.dll" --audio dummy --input "Z:$m64p/mupen64plus-input-sdl.dll" \
    --rsp "Z:$m64p/mupen64plus-rsp-hle.dll" --save-dir "Z:$work/session/saves" --save-name bench \
    --remote-media-file "Z:$work/session/media.ipc" --frame $frames
}

console_run() {
  rm -rf "$work/console"
  mkdir -p "$work/console"
  cpu_of wine "$m64p/mupen64plus.exe" --noosd --windowed --resolution 640x480 --emumode 1 \
    --configdir "Z:$work/console" --datadir "Z:$m64p" --sshotdir "Z:$work/console" --plugindir "Z:$m64p" \
    --gfx mupen64plus-video-rice.dll --audio dummy --input mupen64plus-input-sdl.dll \
    --rsp mupen64plus-rsp-hle.dll --testshots $frames "Z:$rom"
}

bench_pairs "$runs"
bench_report "Windows runtime (remote channel, 30 captures/s)" "Windows mupen64plus.exe console"
