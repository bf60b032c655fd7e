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
# growth, a capture failure, an audio packet lost or never heard, a runtime
# never seen or left running, or an unclean end (a viewer that overruns its
# bound is ended and counts as one). Without it the time and memory goals
# count too.
set -euo pipefail
cd "$(dirname "$0")/.."

minutes=${1:?usage: scripts/soak_remote_play.sh MINUTES [--ci]}
ci=${2:-}
# Even the preparation has a bound: CI is never left waiting on the soak.
timeout --foreground 1800 scripts/setup.sh
timeout --foreground 600 cmake --preset release >/dev/null
timeout --foreground 3600 cmake --build --preset release --target tessarin_remote_play tessarin_n64_runtime_frontend \
  tessarin_standin_core tessarin_standin_input tessarin_standin_audio remote_play_input_age_probe \
  tessarin_test_audio_export_caller tessarin_remote_media_probe >/dev/null

rom=$(realpath "${TESSARIN_TEST_ROM:-../shared/roms/m64p_test_rom.v64}")
bin=$PWD/build/release/bin
work=$(mktemp -d /tmp/tessarin-soak.XXXXXX)
. scripts/bench_common.sh
start_xvfb 2000x1000x24 300
export TESSARIN_TEST_AUDIO_TONE=1
seconds=$((minutes * 60))

. scripts/soak_run.sh

soak_run_mode window "$work/window"
soak_run_mode headless "$work/headless"
# Debian's Python, which has the matplotlib the setup installed.
timeout --foreground -k 5 600 /usr/bin/python3 scripts/soak_report.py "$work" $ci
