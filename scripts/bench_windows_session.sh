#!/usr/bin/env bash
# CPU time (user + system) of 600 frames of the test ROM under Wine: the
# Windows runtime with the remote media channel open and capturing 30 frames
# a second (a remote session by tessarin_remote_session.exe on the product's
# own core with the input stand-in, as the product's Windows sessions run)
# against the
# Windows console front-end `mupen64plus.exe` built from the same sources,
# with the same rice video, HLE RSP and SDL input and no audio, both on one
# virtual X server, run in turn. Only the runtime's own process is counted
# (scripts/cpu_of_process.py: Wine leaves a program's children orphaned, so
# the time of the whole tree is not what a parent waits for); the client is
# not.
#
#   scripts/bench_windows_session.sh [RUNS]     (default 5 runs of each)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

runs=${1:-5}
frames=600
scripts/setup_windows.sh >/dev/null
cmake --preset windows >/dev/null
cmake --build --preset windows --target tessarin_n64_runtime_frontend tessarin_remote_session \
  tessarin_standin_input >/dev/null

rom=$(realpath "${TESSARIN_TEST_ROM:-../shared/roms/m64p_test_rom.v64}")
m64p=${TESSARIN_MUPEN64PLUS_WINDOWS_DIR:-$HOME/.cache/tessarin/mupen64plus-mingw}
product=${TESSARIN_PRODUCT_CORE_WINDOWS_DIR:-$HOME/.cache/tessarin/mupen64plus-product-mingw}
bin="$root/build/windows/bin"
. scripts/bench_common.sh
bench_start "tessarin-bench-windows"
# Wine's server and session started once, before anything is timed; each
# timed run is then the program's own process.
scripts/wine_run.sh cmd /c exit 0
export WINEDEBUG=-all WINEPREFIX="${TESSARIN_WINEPREFIX:-${WINEPREFIX:-$HOME/.cache/tessarin/wineprefix}}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

runtime_run() {
  rm -rf "$work/session"
  TESSARIN_STANDIN_INPUT_PLUGIN="Z:$m64p/mupen64plus-input-sdl.dll" \
    cpu_of_process tessarin_n64_runtime_frontend.exe wine "$bin/tessarin_remote_session.exe" \
    --root "Z:$work/session" --rom "Z:$rom" --frames $frames --frontend "Z:$bin/tessarin_n64_runtime_frontend.exe" \
    --audio dummy --core "Z:$product/mupen64plus.dll" --input "Z:$bin/tessarin_standin_input.dll" \
    --video "Z:$m64p/mupen64plus-video-rice.dll" --rsp "Z:$m64p/mupen64plus-rsp-hle.dll" --data-dir "Z:$m64p"
}

console_run() {
  rm -rf "$work/console"
  mkdir -p "$work/console"
  cpu_of_process mupen64plus.exe wine "$m64p/mupen64plus.exe" --noosd --windowed --resolution 640x480 --emumode 1 \
    --configdir "Z:$work/console" --datadir "Z:$m64p" --sshotdir "Z:$work/console" --plugindir "Z:$m64p" \
    --gfx mupen64plus-video-rice.dll --audio dummy --input mupen64plus-input-sdl.dll \
    --rsp mupen64plus-rsp-hle.dll --testshots $frames "Z:$rom"
}

bench_pairs "$runs"
bench_report "Windows runtime (remote channel, 30 captures/s)" "Windows mupen64plus.exe console"
