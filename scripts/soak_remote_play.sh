#!/usr/bin/env bash
# Remote play held for a long time (release build, test ROM, a virtual X
# server): the viewer in its window, then again headless, each for MINUTES.
# Every 10 s a sampler notes the channel's header and producer statistics,
# the viewer's own report, the resident memory and open descriptors of the
# runtime and the viewer; the viewer logs every frame's publish-to-present
# time, the input stand-in every controller-state read's age, and the test
# audio source pushes a 440 Hz tone (the test ROM is silent). At the end
# scripts/soak_report.py prints the table, checks the goals and draws the
# plot (soak.png in the work folder).
#
#   scripts/soak_remote_play.sh MINUTES [--ci]
#
# --ci fails only on what must never happen whatever the machine: descriptor
# growth, a capture failure, a lost audio packet, a process left running or
# an unclean end. Without it the time and memory goals count too.
set -euo pipefail
cd "$(dirname "$0")/.."

minutes=${1:?usage: scripts/soak_remote_play.sh MINUTES [--ci]}
ci=${2:-}
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target tessarin_remote_play tessarin_n64_runtime_frontend \
  tessarin_standin_core tessarin_standin_input tessarin_standin_audio remote_play_input_age_probe \
  tessarin_test_audio_export_caller tessarin_remote_media_probe >/dev/null

rom=$(realpath "${TESSARIN_TEST_ROM:-../shared/roms/m64p_test_rom.v64}")
bin=$PWD/build/release/bin
work=$(mktemp -d /tmp/tessarin-soak.XXXXXX)
. scripts/bench_common.sh
start_xvfb 2000x1000x24 300
export TESSARIN_TEST_AUDIO_TONE=1
seconds=$((minutes * 60))

# Resident KiB and open descriptors of one process, "- -" once it is gone.
process_use() {
  local rss
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null || true)
  if [ -z "$rss" ]; then echo "- -"; return; fi
  echo "$rss $(ls "/proc/$1/fd" 2>/dev/null | wc -l)"
}

run_mode() {
  local mode=$1 dir=$work/$1
  mkdir -p "$dir"
  local extra=()
  [ "$mode" = headless ] && extra=(--headless 4000000000)
  TESSARIN_INPUT_AGE_STATE=$dir/session/controller.state TESSARIN_INPUT_AGE_LOG=$dir/input_age.txt \
    TESSARIN_TEST_AUDIO_COUNT_FILE=$dir/pushed.txt \
    "$bin/tessarin_remote_play" --rom "$rom" --root "$dir/session" --seconds "$seconds" "${extra[@]}" \
    --input "$bin/libremote_play_input_age_probe.so" --audio "$bin/libtessarin_test_audio_export_caller.so" \
    --latency-log "$dir/frames.txt" --report-ms 10000 >"$dir/viewer.out" 2>"$dir/viewer.err" &
  local viewer=$!
  local runtime=""
  : >"$dir/samples.txt"
  local start end_at now next
  start=$(date +%s%3N)
  next=$((start + 10000))
  while kill -0 "$viewer" 2>/dev/null; do
    sleep 0.5
    [ -z "$runtime" ] && runtime=$(pgrep -P "$viewer" -f tessarin_n64_runtime_frontend | head -1 || true)
    now=$(date +%s%3N)
    [ "$now" -lt "$next" ] && continue
    next=$((next + 10000))
    local probe=""
    [ -f "$dir/session/media.ipc" ] &&
      probe=$("$bin/tessarin_remote_media_probe" --channel "$dir/session/media.ipc" --header --metrics 2>/dev/null | tr '\n' ' ' || true)
    echo "t_ms=$((now - start)) runtime=$(process_use "${runtime:-0}" | tr ' ' ,) viewer=$(process_use "$viewer" | tr ' ' ,) probe=$probe" >>"$dir/samples.txt"
  done
  local status=0
  wait "$viewer" || status=$?
  echo "$status" >"$dir/viewer.status"
  sleep 1
  if [ -n "$runtime" ] && kill -0 "$runtime" 2>/dev/null; then
    echo "left running" >"$dir/runtime.left"
  fi
  echo "soak: $mode viewer exit status $status"
}

run_mode window
run_mode headless
# Debian's Python, which has the matplotlib the setup installed.
/usr/bin/python3 scripts/soak_report.py "$work" $ci
