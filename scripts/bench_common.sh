# What the session benchmarks share (sourced; runtime_run and console_run
# defined by the benchmark): the work folder and X server, timing, the runs
# in turn and the report.

# start_xvfb GEOMETRY [FIRST]: a virtual X server on a free-looking display
# number from FIRST (default 90) as $DISPLAY, with dummy SDL sound, ended when
# the script ends ($xvfb_pid).
start_xvfb() {
  display=:$((${2:-90} + RANDOM % 100))
  Xvfb "$display" -screen 0 "$1" -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
  export DISPLAY=$display SDL_AUDIODRIVER=dummy
  sleep 1
}

# bench_start NAME: a work folder $work (/tmp/NAME.XXXXXX) and one virtual X
# server for both programs (its own CPU time is in neither figure), both
# gone when the script ends.
bench_start() {
  work=$(mktemp -d "/tmp/$1.XXXXXX")
  start_xvfb 1280x1024x24
  trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
}

# user+system seconds of a command and the processes it waited for.
cpu_of() {
  /usr/bin/time -f '%U %S' -o "$work/time" "$@" >"$work/last.log" 2>&1 || {
    echo "bench: command failed: $*" >&2
    tail -20 "$work/last.log" >&2
    exit 1
  }
  awk '{ printf "%.3f\n", $1 + $2 }' "$work/time"
}

# user+system seconds of the processes named NAME in a command's process
# tree (scripts/cpu_of_process.py).
cpu_of_process() {
  python3 "$(dirname "${BASH_SOURCE[0]}")/cpu_of_process.py" "$@" 2>"$work/last.log" || {
    echo "bench: command failed: ${*:2}" >&2
    tail -20 "$work/last.log" >&2
    exit 1
  }
}

# bench_pairs RUNS: one warm-up of each (caches, shader compilation), then
# RUNS runtime runs and console runs in turn, into runtime_cpu and
# console_cpu.
bench_pairs() {
  runtime_cpu=()
  console_cpu=()
  runtime_run >/dev/null
  console_run >/dev/null
  for _ in $(seq "$1"); do
    runtime_cpu+=("$(runtime_run)")
    console_cpu+=("$(console_run)")
  done
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# bench_report RUNTIME_LABEL CONSOLE_LABEL
bench_report() {
  local rt co i
  rt=$(median "${runtime_cpu[@]}")
  co=$(median "${console_cpu[@]}")
  printf '%-48s %s s; median %s s\n' "$1:" "${runtime_cpu[*]}" "$rt"
  printf '%-48s %s s; median %s s\n' "$2:" "${console_cpu[*]}" "$co"
  awk -v a="$rt" -v b="$co" 'BEGIN { printf "ratio runtime / console (medians): %.3f (goal <= 1.10)\n", a / b }'
  # Each run paired with the console run after it: the ratio survives drift
  # of the machine's speed during the benchmark.
  local ratios=()
  for i in "${!runtime_cpu[@]}"; do
    ratios+=("$(awk -v a="${runtime_cpu[$i]}" -v b="${console_cpu[$i]}" 'BEGIN { printf "%.3f", a / b }')")
  done
  echo "ratio of each pair: ${ratios[*]}; median $(median "${ratios[@]}")"
}
