# One mode of the remote-play soak (sourced by scripts/soak_remote_play.sh
# and by its test): soak_run_mode MODE DIR runs the viewer for $seconds on
# $rom with the programs in $bin, samples it and the runtime, and leaves in
# DIR what scripts/soak_report.py reads. Every process started here has a
# bound, so a viewer or probe that hangs cannot keep the caller waiting.

# Past --seconds the viewer writes the stop request and gives the runtime
# 15 s before ending it; a viewer still there after this much more is hung.
soak_viewer_slack_s=${soak_viewer_slack_s:-60}
soak_probe_limit_s=${soak_probe_limit_s:-10}
soak_sample_ms=${soak_sample_ms:-10000}
# Between TERM at a bound and KILL.
soak_kill_grace_s=${soak_kill_grace_s:-5}

# Resident KiB and open descriptors of one process, "- -" once it is gone.
soak_process_use() {
  local rss
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null || true)
  if [ -z "$rss" ]; then echo "- -"; return; fi
  echo "$rss $(ls "/proc/$1/fd" 2>/dev/null | wc -l)"
}

# The channel's header and producer statistics as one line (nothing when
# the probe fails or runs out of time).
soak_probe() {
  timeout -k "$soak_kill_grace_s" "$soak_probe_limit_s" \
    "$bin/tessarin_remote_media_probe" --channel "$1" --header --metrics 2>/dev/null | tr '\n' ' ' || true
}

soak_run_mode() {
  local mode=$1 dir=$2
  mkdir -p "$dir"
  local extra=()
  [ "$mode" = headless ] && extra=(--headless 4000000000)
  local bound=$((seconds + soak_viewer_slack_s))
  # timeout leads a process group of its own and ends the whole group at
  # the bound: the viewer and the runtime it started.
  TESSARIN_INPUT_AGE_STATE=$dir/session/controller.state TESSARIN_INPUT_AGE_LOG=$dir/input_age.txt \
    TESSARIN_TEST_AUDIO_COUNT_FILE=$dir/pushed.txt \
    timeout -k "$soak_kill_grace_s" "$bound" \
    "$bin/tessarin_remote_play" --rom "$rom" --root "$dir/session" --seconds "$seconds" "${extra[@]}" \
    --input "$bin/libremote_play_input_age_probe.so" --audio "$bin/libtessarin_test_audio_export_caller.so" \
    --latency-log "$dir/frames.txt" --report-ms 10000 >"$dir/viewer.out" 2>"$dir/viewer.err" &
  local bounded=$!
  # The group is not the caller's: a Ctrl+C or TERM to the soak is passed on
  # (the viewer takes either as its stop).
  trap 'kill -TERM "$bounded" 2>/dev/null; exit 143' INT TERM
  local viewer="" runtime=""
  : >"$dir/samples.txt"
  local start now next
  start=$(date +%s%3N)
  next=$((start + soak_sample_ms))
  while kill -0 "$bounded" 2>/dev/null; do
    sleep 0.5
    [ -z "$viewer" ] && viewer=$(pgrep -P "$bounded" | head -1 || true)
    if [ -n "$viewer" ] && [ -z "$runtime" ]; then
      runtime=$(pgrep -P "$viewer" -f tessarin_n64_runtime_frontend | head -1 || true)
      [ -n "$runtime" ] && echo "$runtime" >"$dir/runtime.pid"
    fi
    now=$(date +%s%3N)
    [ "$now" -lt "$next" ] && continue
    next=$((next + soak_sample_ms))
    local probe=""
    [ -f "$dir/session/media.ipc" ] && probe=$(soak_probe "$dir/session/media.ipc")
    echo "t_ms=$((now - start)) runtime=$(soak_process_use "${runtime:-0}" | tr ' ' ,)" \
      "viewer=$(soak_process_use "${viewer:-0}" | tr ' ' ,) probe=$probe" >>"$dir/samples.txt"
  done
  local status=0
  wait "$bounded" || status=$?
  trap - INT TERM
  echo "$status" >"$dir/viewer.status"
  sleep 1
  if [ -n "$runtime" ] && kill -0 "$runtime" 2>/dev/null; then
    echo "left running" >"$dir/runtime.left"
    kill -KILL "$runtime" 2>/dev/null || true
  fi
  # The channel outlives the session: its counters at the end cover the
  # whole run, whatever the samples missed.
  [ -f "$dir/session/media.ipc" ] && soak_probe "$dir/session/media.ipc" >"$dir/end.txt"
  case $status in
    124 | 137) echo "soak: $mode viewer did not end within ${bound} s and was ended (status $status)" ;;
    *) echo "soak: $mode viewer exit status $status" ;;
  esac
}
