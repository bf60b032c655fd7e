#!/usr/bin/env bash
# Mupen64Plus for Windows x86-64, built with the project's MinGW compiler from
# the source versions Debian packages: the core, rice video, HLE RSP, SDL
# input, SDL audio and the console front-end, with zlib (and its minizip) and
# libpng from Debian's versions too, on the SDL2 that scripts/setup_windows.sh
# builds. Called by scripts/setup_windows.sh.
#
# Result: one flat folder as Windows Mupen64Plus builds ship it,
# ~/.cache/tessarin/mupen64plus-mingw/ (TESSARIN_MUPEN64PLUS_WINDOWS_DIR),
# holding mupen64plus.dll, the four plugin DLLs, mupen64plus.exe (the console
# front-end), zlib1.dll, libpng16.dll, SDL2.dll and the data files. It is
# rebuilt only when a source version (or this recipe's revision) changes.
#
# Sources: each package from `apt-get source` at Debian's version when the
# mirror serves it (Debian's patches applied); else its upstream release
# tarball when apt downloads that alone; else the upstream tree at the
# revision Debian's version names, from ../shared/sources
# (<package>_<upstream version>.orig.tar.gz), checked against the SHA-256
# sums pinned in scripts/upstream_sources.sha256 before it is unpacked.
# What cannot be had from any of them is listed, and the script fails.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
m64p_name=setup_mupen64plus_windows
. scripts/mupen64plus_common.sh

# The recipe's revision: part of the cache key, raised when the build
# changes in a way the source versions do not show.
recipe=1

cache="$HOME/.cache/tessarin"
out="${TESSARIN_MUPEN64PLUS_WINDOWS_DIR:-$cache/mupen64plus-mingw}"
m64p_sources="$cache/sources"
sdl="$cache/sdl2-mingw"
host=x86_64-w64-mingw32
cc=$host-gcc-posix
cxx=$host-g++-posix

for tool in "$cc" "$cxx" "$host-strings" "$host-windres" nasm make pkg-config dpkg-source sha256sum; do
  command -v "$tool" >/dev/null || m64p_fail "$tool is missing (scripts/setup_windows.sh installs it)"
done
[ -f "$sdl/bin/SDL2.dll" ] || m64p_fail "SDL2 for Windows is missing in $sdl (scripts/setup_windows.sh builds it)"

# The source packages, in build order.
packages=(
  zlib
  libpng1.6
  mupen64plus-core
  mupen64plus-video-rice
  mupen64plus-rsp-hle
  mupen64plus-input-sdl
  mupen64plus-audio-sdl
  mupen64plus-ui-console
)

declare -A version
key="recipe $recipe; SDL2 $(cat "$sdl/VERSION" 2>/dev/null)"
for name in "${packages[@]}"; do
  v=$(debian_version "$name")
  [ -n "$v" ] || m64p_fail "apt knows no source version of $name: a deb-src entry is needed (scripts/setup_windows.sh adds one)"
  version[$name]=$v
  key+="; $name $v"
done

if [ -f "$out/mupen64plus.dll" ] && [ "$(cat "$out/VERSIONS" 2>/dev/null)" = "$key" ]; then
  exit 0
fi

declare -A src
missing=()
for name in "${packages[@]}"; do
  path=$(m64p_fetch_source "$name" "${version[$name]}")
  if [ -z "$path" ]; then
    upstream=$(upstream_version "${version[$name]}")
    missing+=("$name ${version[$name]}: apt-get source failed and ../shared/sources has no ${name}_${upstream}.orig.tar.gz with the pinned sum")
  else
    src[$name]=$path
    echo "setup_mupen64plus_windows: $name ${version[$name]}: $(cat "$path/.tessarin-source")"
  fi
done
if [ ${#missing[@]} -ne 0 ]; then
  echo "setup_mupen64plus_windows: sources missing:" >&2
  printf '  %s\n' "${missing[@]}" >&2
  exit 1
fi

echo "setup_mupen64plus_windows: building Mupen64Plus for Windows (several minutes; cached in $out)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
deps="$work/deps"
m64p_log="$work/build.log"
m64p_mingw_deps "${src[zlib]}" "${src[libpng1.6]}" "$work" "$deps"

m64p_mingw_core_variables "$deps"
m64p_mingw_make core "$work" "${src[mupen64plus-core]}" "${m64p_core_variables[@]}"
api="$work/core/src/api"
# Rice's image loader calls GDI, which its Makefile leaves to the system's
# default libraries; MinGW's defaults lack it.
m64p_mingw_make video-rice "$work" "${src[mupen64plus-video-rice]}" APIDIR="$api" GL_LDLIBS="-lopengl32 -lgdi32" \
  LIBPNG_CFLAGS="-I$deps/include" LIBPNG_LDLIBS="$deps/lib/libpng16.dll.a $deps/lib/libz.dll.a"
m64p_mingw_make rsp-hle "$work" "${src[mupen64plus-rsp-hle]}" APIDIR="$api"
m64p_mingw_make input-sdl "$work" "${src[mupen64plus-input-sdl]}" APIDIR="$api"
m64p_mingw_make audio-sdl "$work" "${src[mupen64plus-audio-sdl]}" APIDIR="$api" NO_SPEEX=1 NO_SRC=1
m64p_mingw_make ui-console "$work" "${src[mupen64plus-ui-console]}" APIDIR="$api" \
  SDL_LDLIBS="-L$sdl/lib -lmingw32 -lSDL2main $sdl/lib/libSDL2.dll.a"

rm -rf "$out.new"
mkdir -p "$out.new"
cp "$work/core/projects/unix/mupen64plus.dll" "$work/core/data/mupen64plus.ini" "$out.new/"
cp "$work/video-rice/projects/unix/mupen64plus-video-rice.dll" "$work/video-rice/data/RiceVideoLinux.ini" "$out.new/"
cp "$work/rsp-hle/projects/unix/mupen64plus-rsp-hle.dll" "$out.new/"
cp "$work/input-sdl/projects/unix/mupen64plus-input-sdl.dll" "$work/input-sdl/data/InputAutoCfg.ini" "$out.new/"
cp "$work/audio-sdl/projects/unix/mupen64plus-audio-sdl.dll" "$out.new/"
cp "$work/ui-console/projects/unix/mupen64plus.exe" "$out.new/"
cp "$deps/bin/zlib1.dll" "$deps/bin/libpng16.dll" "$sdl/bin/SDL2.dll" "$out.new/"
for name in "${packages[@]}"; do
  echo "$name ${version[$name]}: $(cat "${src[$name]}/.tessarin-source")"
done >"$out.new/SOURCES"
echo "$key" >"$out.new/VERSIONS"
rm -rf "$out"
mv "$out.new" "$out"
echo "setup_mupen64plus_windows: Mupen64Plus for Windows in $out"
