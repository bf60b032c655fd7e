#!/usr/bin/env bash
# The Windows package as a user receives it, checked under Wine: the ZIP
# that `cmake --build --preset windows --target package` makes is unpacked
# into a folder whose name has spaces and non-ASCII letters; every program
# and library in it must find what it imports in its own folder; then, with
# the build tree and the cache of built dependencies hidden from every
# process (a mount namespace of its own, where the machine allows one), the
# launcher, both menus' smoke entries, each runtime started on its own from
# another folder, and the N64 runtime's frame-120 smoke run on the test ROM
# run from that folder, on the Mupen64Plus the package ships (the product's
# own core loaded directly when the package ships it, else the stock core
# through the core stand-in). Prints the archive's size and contents.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# The programs from the unpacked folder, started by the outer part below
# inside its mount namespace and virtual X server.
inside() {
  local folder=$TESSARIN_PACKAGE_FOLDER
  export TESSARIN_WINEPREFIX="$HOME/.cache/tessarin/wineprefix-package"
  unset WINEPATH TESSARIN_MUPEN64PLUS_WINDOWS_DIR TESSARIN_STANDIN_REAL_CORE TESSARIN_STANDIN_INPUT_PLUGIN \
    TESSARIN_STANDIN_AUDIO_PLUGIN GB_RUNTIME_PACKAGE_ROOT
  export SDL_AUDIODRIVER=dummy
  # A server of this prefix started elsewhere would see the hidden folders.
  WINEPREFIX=$TESSARIN_WINEPREFIX wineserver -k 2>/dev/null || true
  WINEPREFIX=$TESSARIN_WINEPREFIX wineserver -w 2>/dev/null || true
  run() { "$root/scripts/wine_run.sh" "$@"; }
  fail() { echo "package: $*" >&2; exit 1; }
  if [ -n "${TESSARIN_PACKAGE_HIDDEN:-}" ]; then
    [ -z "$(ls -A "$root/build")" ] || fail "the build tree is still visible"
  fi

  local status=0
  TESSARIN_LAUNCHER_MESSAGE_FILE="$folder/message.txt" run "$folder/tessarin_launcher.exe" || status=$?
  local message
  message=$(cat "$folder/message.txt" 2>/dev/null || true)
  rm -f "$folder/message.txt"
  echo "package: launcher exit $status, message: $message"
  [ "$status" = 1 ] && [ "$message" = "The client runtime was not found." ] || fail "the launcher did not report the missing client"
  for made in roms config export; do [ -d "$folder/$made" ] || fail "the launcher did not create $made"; done

  # The N64 setup menu's five smoke screens from the folder the launcher
  # makes the working folder (its roms/ holds the test ROM).
  local screen out
  for screen in menu-smoke menu-smoke-controllers menu-smoke-transfer menu-smoke-key-config menu-smoke-hotkeys; do
    (cd "$folder" && run runtimes/n64/tessarin_n64_runtime_frontend.exe "--$screen" "$screen.bmp" >/dev/null) ||
      fail "--$screen failed"
    /usr/bin/python3 -c 'import sys; from PIL import Image; assert Image.open(sys.argv[1]).size == (480, 480)' \
      "$folder/$screen.bmp" || fail "--$screen: no 480x480 picture"
    rm "$folder/$screen.bmp"
  done
  (cd "$folder" && run runtimes/n64/tessarin_n64_runtime_frontend.exe --config-load-smoke >/dev/null 2>&1) || true
  echo "package: N64 setup menu smoke screens drawn"
  # The GB menu's smoke entries, in its own folder as a double-click starts it.
  # With no Game Boy ROM in its roms/ the report ends with status 1.
  status=0
  out=$(cd "$folder/runtimes/gb" && run ./tessarin_gb_runtime_menu.exe --smoke-test 2>/dev/null) || status=$?
  [ "$status" = 1 ] && echo "$out" | grep -q "^  rom candidates: 0" && echo "$out" | grep -q "^  display scale: 0" ||
    { echo "$out" >&2; fail "GB menu --smoke-test: exit $status"; }
  (cd "$folder/runtimes/gb" && run ./tessarin_gb_runtime_menu.exe --smoke-save-key-config >/dev/null 2>&1) ||
    fail "GB menu --smoke-save-key-config failed"
  [ -f "$folder/runtimes/gb/config/gb_runtime_keys.conf" ] || fail "GB menu saved no settings in its folder"
  (cd "$folder/runtimes/gb" && run ./tessarin_gb_runtime_menu.exe --smoke-draw-ms 100 >/dev/null 2>&1) ||
    fail "GB menu --smoke-draw-ms failed"
  echo "package: GB menu smoke entries ran"
  # Each runtime on its own from another working folder, without the
  # launcher's PATH: the DLLs beside it are enough (no c0000135).
  local alone="$folder/../elsewhere"
  mkdir -p "$alone"
  (cd "$alone" && run "$folder/runtimes/n64/tessarin_n64_runtime_frontend.exe" --menu-smoke alone.bmp >/dev/null) ||
    fail "the N64 runtime did not start on its own"
  (cd "$alone" && GB_RUNTIME_PACKAGE_ROOT=. run "$folder/runtimes/gb/tessarin_gb_runtime_menu.exe" --smoke-draw-ms 100 \
    >/dev/null 2>&1) || fail "the GB menu did not start on its own"
  echo "package: each runtime starts on its own from another folder"

  # The frame-120 smoke run as the package's README gives it, from
  # runtimes/n64 on the Mupen64Plus beside the runtime; the paths are
  # relative to the unpacked folder.
  local session=../../session core=.\\mupen64plus.dll
  [ -f "$folder/runtimes/n64/tessarin_standin_core.dll" ] && core=.\\tessarin_standin_core.dll
  mkdir -p "$folder/session/config" "$folder/session/screenshots"
  out=$(cd "$folder/runtimes/n64" && run ./tessarin_n64_runtime_frontend.exe --rom ..\\..\\roms\\m64p_test_rom.v64 \
    --core "$core" --video .\\mupen64plus-video-rice.dll --audio .\\tessarin_standin_audio.dll \
    --input .\\tessarin_standin_input.dll --rsp .\\mupen64plus-rsp-hle.dll --data-dir . \
    --config-dir "$session/config" --screenshot-dir "$session/screenshots" --save-dir "$session/saves" \
    --save-name m64p_test_rom --frame 120 2>&1) || { echo "$out" | tail -20 >&2; fail "the frame-120 smoke run failed"; }
  echo "$out" | grep -q "N64 Runtime: execution complete at frame 121" || { echo "$out" | tail -20 >&2; fail "the smoke run did not complete"; }
  local shot
  shot=$(ls "$folder/session/screenshots"/*.png 2>/dev/null | head -1)
  [ -n "$shot" ] || fail "the smoke run left no screenshot"
  /usr/bin/python3 - "$shot" <<'PY' || fail "the screenshot is not the test ROM's 640x480 picture"
import sys
from PIL import Image
image = Image.open(sys.argv[1]).convert("RGB")
assert image.size == (640, 480), image.size
assert len(set(image.getdata())) > 16, "a plain picture"
PY
  echo "$out" | grep -E "loaded (core|Video|Audio|Input|RSP)" | sed 's/^/  /'
  echo "package: frame-120 smoke run on the test ROM, screenshot $(basename "$shot")"
  WINEPREFIX=$TESSARIN_WINEPREFIX wineserver -k 2>/dev/null || true
}

if [ "${1:-}" = --inside ]; then
  root=$(cd "$(dirname "$0")/.." && pwd)
  inside
  exit 0
fi

zip=$(ls build/windows/package/Tessarin-*-windows-x86_64.zip 2>/dev/null | head -1 || true)
[ -n "$zip" ] || { echo "no package: cmake --build --preset windows --target package" >&2; exit 1; }
rom=${TESSARIN_TEST_ROM:-../shared/roms/m64p_test_rom.v64}
[ -f "$rom" ] || { echo "windows package check: test ROM not found at $rom (set TESSARIN_TEST_ROM)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
parent="$work/Spiele für Jürgen/Tessarin Émulateur"
mkdir -p "$parent"
/usr/bin/python3 - "$zip" "$parent" <<'EOF'
import os, sys, zipfile
archive, target = sys.argv[1:3]
with zipfile.ZipFile(archive) as z:
    names = z.namelist()
    z.extractall(target)
    files = [i for i in z.infolist() if not i.is_dir()]
    print("package: %s, %.1f MiB, %d files (%.1f MiB unpacked)" % (
        os.path.basename(archive), os.path.getsize(archive) / 2**20, len(files),
        sum(i.file_size for i in files) / 2**20))
    tops = {n.split("/")[0] for n in names}
    if len(tops) != 1:
        sys.exit("package: more than one top folder: %s" % sorted(tops))
EOF
folder="$parent/$(ls "$parent")"

# What a user gets, and nothing else.
expected="README.txt
client/
dll/SDL2.dll
licenses/Apache-2.0.txt
licenses/GPL-2.txt
licenses/LGPL-2.1.txt
licenses/SDL2.txt
licenses/gcc-runtime-libraries.txt
licenses/libpng.txt
licenses/mingw-w64-runtime.txt
licenses/mupen64plus-audio-sdl.txt
licenses/mupen64plus-core.txt
licenses/mupen64plus-input-sdl.txt
licenses/mupen64plus-rsp-hle.txt
licenses/mupen64plus-sources.txt
licenses/mupen64plus-video-rice.txt
licenses/zlib.txt
runtimes/gb/SDL2.dll
runtimes/gb/tessarin_gb_runtime_menu.exe
runtimes/n64/InputAutoCfg.ini
runtimes/n64/RiceVideoLinux.ini
runtimes/n64/SDL2.dll
runtimes/n64/libpng16.dll
runtimes/n64/mupen64plus-audio-sdl.dll
runtimes/n64/mupen64plus-input-sdl.dll
runtimes/n64/mupen64plus-rsp-hle.dll
runtimes/n64/mupen64plus-video-rice.dll
runtimes/n64/mupen64plus.dll
runtimes/n64/mupen64plus.ini
runtimes/n64/tessarin_n64_runtime_frontend.exe
runtimes/n64/tessarin_standin_audio.dll
runtimes/n64/tessarin_standin_input.dll
runtimes/n64/zlib1.dll
tessarin_launcher.exe"
# The core stand-in only beside a stock core: the product's own core (with
# its entry point TessarinSetTransferPakMemory) is loaded directly.
if grep -aq TessarinSetTransferPakMemory "$folder/runtimes/n64/mupen64plus.dll"; then
  echo "package: the product's own core ships as runtimes/n64/mupen64plus.dll"
else
  expected+="
runtimes/n64/tessarin_standin_core.dll"
fi
listed=$(cd "$folder" && { find . -type f; find . -type d -empty -printf '%p/\n'; } | sed 's|^\./||' | LC_ALL=C sort)
echo "$listed" | sed 's/^/  /'
if [ "$listed" != "$(echo "$expected" | LC_ALL=C sort)" ]; then
  diff <(echo "$expected" | LC_ALL=C sort) <(echo "$listed") >&2 || true
  echo "package: contents differ from the expected list (< expected, > found)" >&2
  exit 1
fi

# Every DLL a program or library imports is beside it or part of Windows.
system_dlls=" advapi32.dll comdlg32.dll gdi32.dll imm32.dll iphlpapi.dll kernel32.dll msvcrt.dll ole32.dll "
system_dlls+="oleaut32.dll opengl32.dll setupapi.dll shell32.dll user32.dll version.dll winmm.dll winspool.drv "
system_dlls+="ws2_32.dll "
while IFS= read -r -d '' pe; do
  for dll in $(x86_64-w64-mingw32-objdump -p "$pe" | sed -n 's/^\tDLL Name: //p' | tr 'A-Z' 'a-z'); do
    case "$system_dlls" in *" $dll "*) continue ;; esac
    if ! ls "$(dirname "$pe")" | tr 'A-Z' 'a-z' | grep -qxF "$dll"; then
      echo "package: ${pe#"$folder/"} imports $dll, which is neither beside it nor part of Windows" >&2
      exit 1
    fi
  done
done < <(find "$folder" \( -name '*.exe' -o -name '*.dll' \) -print0)
echo "package: every import is beside its program or part of Windows"

# The test ROM goes where the user keeps ROMs; the rest of the checks run
# with the build tree and the dependency cache hidden.
mkdir -p "$folder/roms"
cp "$rom" "$folder/roms/m64p_test_rom.v64"
export TESSARIN_PACKAGE_FOLDER="$folder"
hidden=("$root/build" "$HOME/.cache/tessarin/sdl2-mingw" "$HOME/.cache/tessarin/mupen64plus-mingw"
  "$HOME/.cache/tessarin/sources")
on_display() { xvfb-run -a -s "-screen 0 1280x1024x24" "$@"; }
if [ "$(id -u)" -eq 0 ] && unshare --mount true 2>/dev/null; then
  on_display unshare --mount --propagation private bash -c '
    set -e
    script=$1
    shift
    for dir in "$@"; do
      if [ -d "$dir" ]; then mount -t tmpfs -o ro,size=1m none "$dir"; fi
    done
    TESSARIN_PACKAGE_HIDDEN=1 exec "$script" --inside' _ "$root/scripts/windows_package_check.sh" "${hidden[@]}"
  echo "package: checked with the build tree and the dependency cache hidden"
else
  echo "package: no mount namespace here: the build tree and cache stay visible (WINEPATH and the tests' variables cleared)"
  on_display "$root/scripts/windows_package_check.sh" --inside
fi
echo "windows package check: ok ($zip)"
