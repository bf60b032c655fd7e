#!/usr/bin/env bash
# Glass-to-glass inside one machine, over a minute of remote play of the test
# ROM (release build, the viewer's window on a virtual X server):
#  - frame: from the runtime publishing a frame in the media channel to the
#    viewer presenting it (the channel's write time against the viewer's
#    clock after SDL_RenderPresent returned);
#  - input: the age of the controller-state record each time the input
#    plugin reads it through the runtime (the stand-in input wrapped by a
#    probe that notes now minus the record's time stamp).
# Both as median and 99th percentile. The channel's time stamps and the
# record's are whole milliseconds, so single values are +-1 ms.
#
#   scripts/bench_remote_play.sh [SECONDS [viewer options]]     (default 60)
#
# Viewer options go to tessarin_remote_play as they are (--stats: with the
# statistics overlay shown throughout).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift $(($# > 0 ? 1 : 0))
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target tessarin_remote_play tessarin_n64_runtime_frontend \
  tessarin_standin_core tessarin_standin_input remote_play_input_age_probe >/dev/null

rom=$(realpath "${TESSARIN_TEST_ROM:-../shared/roms/m64p_test_rom.v64}")
bin=$PWD/build/release/bin
work=$(mktemp -d /tmp/tessarin-bench-remote.XXXXXX)
. scripts/bench_common.sh
start_xvfb 2000x1000x24

export TESSARIN_INPUT_AGE_STATE=$work/session/controller.state
export TESSARIN_INPUT_AGE_LOG=$work/input_age.txt
status=0
"$bin/tessarin_remote_play" --rom "$rom" --root "$work/session" --seconds "$seconds" \
  --input "$bin/libremote_play_input_age_probe.so" --latency-log "$work/frames.txt" "$@" >"$work/viewer.out" 2>&1 ||
  status=$?
cat "$work/viewer.out"
if [ $status -ne 0 ]; then
  echo "bench: the viewer ended with status $status (runtime output in $work/session)" >&2
  exit $status
fi

# Median and 99th percentile (nearest rank) of one column, in milliseconds.
percentiles() {
  sort -n | awk -v scale="$1" '{ v[NR] = $1 / scale }
    END {
      if (NR == 0) { print "no samples"; exit }
      m = int((NR * 50 + 99) / 100); p = int((NR * 99 + 99) / 100)
      printf "%d samples, median %.2f ms, p99 %.2f ms\n", NR, v[m], v[p]
    }'
}
# The first seconds start the core and fill caches: leave the first 60
# frames out.
echo "bench: frame published -> presented: $(tail -n +61 "$work/frames.txt" | awk '{ print $3 }' | percentiles 1000)"
echo "bench: controller state age at read: $(tail -n +61 "$TESSARIN_INPUT_AGE_LOG" | percentiles 1)"
echo "bench: logs in $work"
