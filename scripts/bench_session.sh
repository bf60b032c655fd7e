#!/usr/bin/env bash
# CPU time (user + system) of 600 frames of the test ROM: the runtime with the
# remote media channel open and capturing 30 frames per second, against the
# Debian console front-end `mupen64plus` with the same video, RSP and input
# plugins and no audio, both on one virtual X server, run in turn.
# Then the cost of one capture (read-back, scale and publish), from the
# producer statistics the runtime left in the channel.
#
#   scripts/bench_session.sh [RUNS]     (default 5 runs of each)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-5}
frames=600
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target tessarin_n64_runtime_frontend tessarin_remote_session \
  tessarin_remote_media_probe tessarin_standin_core tessarin_standin_input >/dev/null

rom=$(realpath "${TESSARIN_TEST_ROM:-../shared/roms/m64p_test_rom.v64}")
plugins=/usr/lib/x86_64-linux-gnu/mupen64plus
bin=$PWD/build/release/bin
. scripts/bench_common.sh
bench_start "tessarin-bench"

# The client side (tessarin_remote_session: saves over the pipe, a fresh
# controller state every 16 ms) is not counted: only the runtime is timed,
# through a wrapper that keeps the inherited pipe.
cat >"$work/timed_frontend" <<WRAPPER
#!/bin/sh
exec /usr/bin/time -f '%U %S' -o "$work/runtime_time" "$bin/tessarin_n64_runtime_frontend" "\$@"
WRAPPER
chmod +x "$work/timed_frontend"

runtime_run() {
  rm -rf "$work/session"
  cpu_of "$bin/tessarin_remote_session" --root "$work/session" --rom "$rom" --frames $frames \
    --frontend "$work/timed_frontend" --audio dummy \
    --core "$bin/libtessarin_standin_core.so" --input "$bin/libtessarin_standin_input.so" >/dev/null
  awk '{ printf "%.3f\n", $1 + $2 }' "$work/runtime_time"
}

console_run() {
  rm -rf "$work/console"
  mkdir -p "$work/console"
  cpu_of /usr/games/mupen64plus --noosd --windowed --resolution 640x480 --emumode 1 \
    --configdir "$work/console" --datadir /usr/share/games/mupen64plus --sshotdir "$work/console" \
    --gfx "$plugins/mupen64plus-video-rice.so" --audio dummy \
    --input "$plugins/mupen64plus-input-sdl.so" --rsp "$plugins/mupen64plus-rsp-hle.so" \
    --testshots $frames "$rom"
}

bench_pairs "$runs"
bench_report "runtime (remote channel, 30 captures/s)" "mupen64plus console"

# The last runtime run's statistics, read from the channel it left behind.
"$bin/tessarin_remote_media_probe" --channel "$work/session/media.ipc" --metrics |
  grep '"metrics"' | sed 's/[{},]/ /g' | awk '{
    for (i = 1; i <= NF; i++) { split($i, kv, ":"); gsub(/"/, "", kv[1]); m[kv[1]] = kv[2] }
    printf "captures: %d published, %d failed of %d attempts\n", m["frames_published"], m["capture_failures"], m["capture_attempts"]
    printf "read-back: %.0f us mean, %d us max; scale + publish: %.0f us mean, %d us max; one capture: %.0f us\n",
      m["readback_sum_us"] / m["readback_count"], m["readback_max_us"],
      m["publish_sum_us"] / m["publish_count"], m["publish_max_us"],
      m["readback_sum_us"] / m["readback_count"] + m["publish_sum_us"] / m["publish_count"]
  }'
