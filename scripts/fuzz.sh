#!/usr/bin/env bash
# Runs the built fuzz targets one after another, each for the given seconds
# (default 5), one worker at a time:
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# Each target gets its format's largest valid input as -max_len (the table
# below) and, besides its small seeds from fuzz/corpus/<target>, the large
# seeds of every size class that scripts/fuzz_seeds.py builds. A line per
# target gives its executions, coverage and corpus; with FUZZ_LOG_DIR set,
# each target's whole log is kept there. A crash or leak stops the run with
# the fuzzer's report.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-5}
shift || true

# The largest valid input of each target's format, in bytes (what it takes
# beyond that, mutation may still try up to this length).
max_len_of() {
  case "$1" in
    # Control byte + the whole stream: two 128 KiB saves with clocks.
    fuzz_transfer_sav_receive) echo 262381 ;;
    # 336-byte ROM header + the largest save (128 KiB RAM + 48-byte clock).
    fuzz_transfer_sav_ready) echo 131456 ;;
    # 6 bytes of cart and run + the largest save.
    fuzz_save_stage) echo 131126 ;;
    # Control byte + the whole 6,237,376-byte channel.
    fuzz_remote_media_reader) echo 6237377 ;;
    # 6 bytes of geometry + the 256 KiB of source pixels the target derives.
    fuzz_scale_stream_frame) echo 262150 ;;
    # Clock + 28-byte record, with room past it.
    fuzz_remote_input_parse) echo 64 ;;
    # Host-size byte + a 1500-byte datagram (the receive buffer).
    fuzz_mdns_message) echo 1501 ;;
    # Start position + a 1500-byte datagram.
    fuzz_mdns_name) echo 1502 ;;
    # A SPEC as a setup file line holds it (1055 bytes with the key).
    fuzz_keymap_parse | fuzz_hotkeys_parse) echo 1056 ;;
    # The binding list's 1535 characters and its terminator.
    fuzz_binding_list_parse) echo 1536 ;;
    # A key name as a settings line holds it (511 bytes).
    fuzz_key_from_name) echo 512 ;;
    # Each of the 9 settings once on a line of 511 bytes and its end.
    fuzz_gb_menu_config) echo 4608 ;;
    # Each of the 14 settings once on a line of 1055 bytes and CR LF.
    fuzz_n64_menu_config) echo 14798 ;;
    # 64 names of 600 bytes added (past the 511-byte cut), and operations.
    fuzz_gb_menu_choice_list) echo 40960 ;;
    # The log settings: 32 lines of the reader's 127-byte pieces.
    fuzz_log_settings) echo 4096 ;;
    # The 9-byte request, with room for longer files.
    fuzz_stop_request) echo 64 ;;
    *) echo "fuzz: no -max_len for $1" >&2; return 1 ;;
  esac
}

targets=()
if [ $# -gt 0 ]; then
  for name in "$@"; do
    targets+=("build/fuzz/bin/$name")
  done
else
  shopt -s nullglob
  targets=(build/fuzz/bin/fuzz_*)
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no targets built"
  exit 0
fi

seeds=$(mktemp -d)
trap 'rm -rf "$seeds"' EXIT
python3 scripts/fuzz_seeds.py "$seeds"

for target in "${targets[@]}"; do
  name=$(basename "$target")
  max_len=$(max_len_of "$name")
  work=$(mktemp -d)
  corpora=()
  [ -d "fuzz/corpus/$name" ] && corpora+=("fuzz/corpus/$name")
  [ -d "$seeds/$name" ] && corpora+=("$seeds/$name")
  log="$work.log"
  echo "fuzz: $name for ${seconds}s, -max_len=$max_len"
  # The first folder takes what the run finds; the seeds are only read. One
  # process and one worker, libFuzzer's default (-jobs would fork workers).
  if ! "$target" -max_total_time="$seconds" -max_len="$max_len" -print_final_stats=1 \
      "$work" "${corpora[@]}" > "$log" 2>&1; then
    tail -40 "$log"
    echo "fuzz: $name found a failure" >&2
    [ -n "${FUZZ_LOG_DIR:-}" ] && mkdir -p "$FUZZ_LOG_DIR" && cp "$log" "$FUZZ_LOG_DIR/$name.log"
    exit 1
  fi
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  coverage=$(grep -E '^#[0-9]+' "$log" | tail -1 | sed -n 's/.* cov: \([0-9]*\) ft: \([0-9]*\) corp: \([0-9]*\).*/cov \1 ft \2 corpus \3/p')
  echo "fuzz: $name: ${executions:-?} executions, ${coverage:-no coverage line}"
  if [ -n "${FUZZ_LOG_DIR:-}" ]; then
    mkdir -p "$FUZZ_LOG_DIR"
    cp "$log" "$FUZZ_LOG_DIR/$name.log"
  fi
  rm -rf "$work" "$log"
done
