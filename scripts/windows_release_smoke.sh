#!/usr/bin/env bash
# The Windows release folder as a user receives it, started under Wine on a
# virtual X server: the launcher reports the missing client in its message
# file, the N64 setup menu draws its first screen with the SDL2.dll from the
# folder's dll/, the GB menu runs one frame; then each runtime starts on its
# own from another folder. Prints where the picture went.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

release=build/windows/release
[ -f "$release/tessarin_launcher.exe" ] || { echo "no release folder: cmake --build --preset windows --target release_folder" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$release" "$work/Tessarin Émulateur"
folder="$work/Tessarin Émulateur"
# Every Wine program through the wrapper and on a display: it may be the one
# that starts Wine's session, and a session started without a display cannot
# open windows later.
on_display() { xvfb-run -a -s "-screen 0 1280x1024x24" "$@"; }
dll_path=$(on_display "$root/scripts/wine_run.sh" winepath -w "$folder/dll" | tr -d '\r')
run() { on_display env WINEPATH="$dll_path" "$root/scripts/wine_run.sh" "$@"; }

status=0
TESSARIN_LAUNCHER_MESSAGE_FILE="$work/message.txt" run "$folder/tessarin_launcher.exe" || status=$?
message=$(cat "$work/message.txt" 2>/dev/null || true)
echo "launcher: exit $status, message: $message"
[ "$status" = 1 ] && [ "$message" = "The client runtime was not found." ] || exit 1
for made in roms config export; do [ -d "$folder/$made" ] || { echo "launcher did not create $made" >&2; exit 1; }; done

(cd "$folder" && run runtimes/n64/tessarin_n64_runtime_frontend.exe --menu-smoke menu.bmp)
[ -s "$folder/menu.bmp" ] || { echo "no menu picture" >&2; exit 1; }
mkdir -p build/windows/smoke
cp "$folder/menu.bmp" "$root/build/windows/smoke"/n64_menu.bmp
(cd "$folder" && run runtimes/gb/tessarin_gb_runtime_menu.exe --smoke-draw-ms 100)
# Each runtime started on its own, from another working folder and without
# the launcher's PATH: the DLLs beside it are enough (no c0000135).
alone="$work/elsewhere"
mkdir -p "$alone"
(cd "$alone" && on_display "$root/scripts/wine_run.sh" "$folder/runtimes/n64/tessarin_n64_runtime_frontend.exe" \
  --menu-smoke alone.bmp)
[ -s "$alone/alone.bmp" ] || { echo "the N64 runtime did not start on its own" >&2; exit 1; }
(cd "$alone" && GB_RUNTIME_PACKAGE_ROOT="$alone" on_display "$root/scripts/wine_run.sh" \
  "$folder/runtimes/gb/tessarin_gb_runtime_menu.exe" --smoke-draw-ms 100)
echo "windows release smoke: ok (build/windows/smoke/n64_menu.bmp)"
