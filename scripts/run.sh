#!/usr/bin/env bash
# Sets up, builds the release build and runs the main job: the N64 runtime
# on the Mupen64Plus test ROM (or the ROM given as the first argument) with
# the stand-in core, input and audio libraries over the Debian ones (they
# read the runtime's scancode key maps and hotkeys as the product's builds
# do) and Debian's video and RSP plugins; with --product-core, on the
# product's own core instead of the core stand-in (scripts/setup.sh product
# builds it). With a display it plays in a window
# until the window's Stop key (Escape) or Ctrl+C; without one it makes a
# frame-limited smoke run under a virtual X server and says where its
# screenshot went. Further arguments go to the runtime.
#
# `scripts/run.sh --transfer-pak-demo [--cartN FILE --saveN FILE]...` runs
# the Transfer Pak test ROM (test_roms/transfer_pak) instead, with Game Boy
# carts in the Transfer Paks of the four controllers: two demo carts, or
# the carts and saves given for slots 1 to 4 (copied into the session's
# storage folder; the saves there get the ROM's writes). It shows what the
# ROM read and prints its report from the EEPROM save afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."

demo=0
product=0
carts=()
rest=()
while [ $# -gt 0 ]; do
  case "$1" in
    --transfer-pak-demo) demo=1 ;;
    --product-core) product=1 ;;
    --cart[1-4] | --save[1-4])
      [ $# -ge 2 ] || { echo "run: $1 needs a file" >&2; exit 1; }
      carts+=("$1" "$2")
      shift
      ;;
    *) rest+=("$1") ;;
  esac
  shift
done
set -- ${rest[@]+"${rest[@]}"}
if [ "$demo" = 0 ] && [ ${#carts[@]} -gt 0 ]; then
  echo "run: --cartN and --saveN go with --transfer-pak-demo" >&2
  exit 1
fi

targets=(tessarin_n64_runtime_frontend tessarin_standin_core tessarin_standin_input tessarin_standin_audio)
if [ "$demo" = 1 ]; then
  scripts/setup.sh demo
  targets+=(tessarin_transfer_pak_rom)
else
  scripts/setup.sh run
fi
core=
if [ "$product" = 1 ]; then
  scripts/setup.sh product
  core=${TESSARIN_PRODUCT_CORE_DIR:-$HOME/.cache/tessarin/mupen64plus-product-linux}/libmupen64plus.so.2
fi
cmake --preset run >/dev/null
cmake --build --preset run --target "${targets[@]}"

plugins=/usr/lib/x86_64-linux-gnu/mupen64plus
bin=build/run/bin
session=$(mktemp -d /tmp/tessarin-run.XXXXXX)
mkdir -p "$session/config" "$session/screenshots" "$session/saves"
data=/usr/share/games/mupen64plus
demo_args=()
if [ "$demo" = 1 ]; then
  rom=$bin/tessarin_transfer_pak_test.z64
  # Mupen64Plus offers a Transfer Pak only to ROMs its database marks.
  data=$session/data
  mkdir -p "$data" "$session/storage"
  cp /usr/share/games/mupen64plus/* "$data/"
  cat "$bin/tessarin_transfer_pak_test.ini" >>"$data/mupen64plus.ini"
  for ((i = 0; i < ${#carts[@]}; i += 2)); do
    slot=${carts[i]: -1}
    case "${carts[i]}" in
      --cart*) cp "${carts[i + 1]}" "$session/storage/slot$slot.gbc" ;;
      --save*) cp "${carts[i + 1]}" "$session/storage/slot$slot.sav" ;;
    esac
  done
  if [ ${#carts[@]} -eq 0 ]; then
    python3 test_roms/transfer_pak/demo_carts.py "$session/storage"
  fi
  # Every port plugged: Debian's input plugin leaves an automatic port
  # without a joystick empty, and its Transfer Pak with it.
  demo_args=(--transfer-storage "$session/storage" --controller1 keyboard --controller2 keyboard
    --controller3 keyboard --controller4 keyboard)
else
  rom=${TESSARIN_TEST_ROM:-../shared/roms/m64p_test_rom.v64}
  if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
    rom=$1
    shift
  fi
fi
if [ ! -f "$rom" ]; then
  echo "run: ROM not found at $rom (give one as the first argument or set TESSARIN_TEST_ROM)" >&2
  exit 1
fi
args=(
  --rom "$rom"
  --core "${core:-$bin/libtessarin_standin_core.so}"
  --config-dir "$session/config" --data-dir "$data"
  --screenshot-dir "$session/screenshots"
  --video "$plugins/mupen64plus-video-rice.so" --audio "$bin/libtessarin_standin_audio.so"
  --input "$bin/libtessarin_standin_input.so" --rsp "$plugins/mupen64plus-rsp-hle.so"
  --save-dir "$session/saves" --save-name "$(basename "${rom%.*}")"
  ${demo_args[@]+"${demo_args[@]}"}
)

status=0
if [ -n "${DISPLAY:-}" ]; then
  # Escape is the core's Stop key (scancode 41).
  stop_key=$(printf '0:0:0:-1,%.0s' $(seq 26))
  "$bin/tessarin_n64_runtime_frontend" "${args[@]}" --interactive \
    --hotkeys "1:41:0:-1,${stop_key%,}" "$@" || status=$?
else
  SDL_AUDIODRIVER=dummy xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$bin/tessarin_n64_runtime_frontend" "${args[@]}" --frame 120 "$@" || status=$?
  for shot in "$session"/screenshots/*; do
    [ -f "$shot" ] && echo "run: screenshot of frame 120 at $shot"
  done
fi
if [ "$demo" = 1 ]; then
  for eeprom in "$session"/saves/*.eep; do
    [ -f "$eeprom" ] && python3 test_roms/transfer_pak/read_report.py "$eeprom"
  done
  echo "run: the carts and their saves are in $session/storage"
fi
echo "run: exit status $status, session files in $session"
exit $status
