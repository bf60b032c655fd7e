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
work=$(mktemp -d /tmp/tessarin-bench.XXXXXX)
trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -rf "$work"' EXIT

# One X server for both; its own CPU time is not in either figure.
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display SDL_AUDIODRIVER=dummy
sleep 1

# user+system seconds of a command and the processes it waited for.
cpu_of() {
  /usr/bin/time -f '%U %S' -o "$work/time" "$@" >"$work/last.log" 2>&1 || {
    echo "bench: command failed: $*" >&2
    tail -20 "$work/last.log" >&2
    exit 1
  }
  awk '{ printf "%.3f\n", $1 + $2 }' "$work/time"
}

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

runtime_cpu=()
console_cpu=()
runtime_run >/dev/null  # warm-up: caches, shader compilation
console_run >/dev/null
for _ in $(seq "$runs"); do
  runtime_cpu+=("$(runtime_run)")
  console_cpu+=("$(console_run)")
done

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
rt=$(median "${runtime_cpu[@]}")
co=$(median "${console_cpu[@]}")
echo "runtime (remote channel, 30 captures/s): ${runtime_cpu[*]} s; median $rt s"
echo "mupen64plus console:                     ${console_cpu[*]} s; median $co s"
awk -v a="$rt" -v b="$co" 'BEGIN { printf "ratio runtime / console (medians): %.3f (goal <= 1.10)\n", a / b }'
# Each run paired with the console run after it: the ratio survives drift of
# the machine's speed during the benchmark.
ratios=()
for i in "${!runtime_cpu[@]}"; do
  ratios+=("$(awk -v a="${runtime_cpu[$i]}" -v b="${console_cpu[$i]}" 'BEGIN { printf "%.3f", a / b }')")
done
echo "ratio of each pair: ${ratios[*]}; median $(median "${ratios[@]}")"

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
