#!/usr/bin/env bash
# Sets up, builds and runs one remote session on the test ROM (or the ROM
# given as the first argument) as the client would: the runtime with the
# stand-in core, input and audio libraries, two Transfer Pak saves sent over
# a pipe, a controller state kept fresh, and the reference probe reading the
# media channel. The probe prints the channel's header, a screenshot request
# and the producer statistics as JSON lines and saves what arrives: frames as
# BMP files, audio as one WAV file (the test ROM is silent). With
# --product-core the runtime loads the product's own core directly (memory
# mode then needs no anonymous file) instead of the core stand-in.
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
cmake --build --preset run --target tessarin_n64_runtime_frontend tessarin_remote_session \
  tessarin_remote_media_probe tessarin_standin_core tessarin_standin_input tessarin_standin_audio >/dev/null

rom=$(realpath "${1:-${TESSARIN_TEST_ROM:-../shared/roms/m64p_test_rom.v64}}")
bin=$PWD/build/run/bin
out=$(mktemp -d /tmp/tessarin-remote.XXXXXX)
mkdir -p "$out/frames"
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

run() {
  "$bin/tessarin_remote_session" --root "$out/session" --rom "$rom" --seconds 10 --state 0x10 ${core[@]+"${core[@]}"} &
  host=$!
  # The runtime creates the channel once start-up is through.
  for _ in $(seq 300); do
    [ -f "$out/session/media.ipc" ] && break
    sleep 0.1
  done
  sleep 1
  "$bin/tessarin_remote_media_probe" --channel "$out/session/media.ipc" --header --metrics --screenshot \
    --frames "$out/frames" --audio "$out/audio.wav" --watch-ms 5000 --max-frames 150 | grep -v '"event":"frame"\|"event":"audio"' || true
  wait $host
}

status=0
if [ -z "${DISPLAY:-}" ]; then
  # No display: give the runtime's window a virtual X server of its own.
  display=:$((90 + RANDOM % 100))
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
  export DISPLAY=$display
  sleep 1
fi
run || status=$?
echo "remote session: $(ls "$out/frames" | wc -l) frames in $out/frames, audio in $out/audio.wav,"
echo "remote session: runtime output in $out/session/runtime.out, exit status $status"
exit $status
