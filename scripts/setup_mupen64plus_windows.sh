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

# The recipe's revision: part of the cache key, raised when the build
# changes in a way the source versions do not show.
recipe=1

cache="$HOME/.cache/tessarin"
out="${TESSARIN_MUPEN64PLUS_WINDOWS_DIR:-$cache/mupen64plus-mingw}"
sources="$cache/sources"
shared_sources="$root/../shared/sources"
sums="$root/scripts/upstream_sources.sha256"
sdl="$cache/sdl2-mingw"
host=x86_64-w64-mingw32
cc=$host-gcc-posix
cxx=$host-g++-posix

fail() {
  echo "setup_mupen64plus_windows: $*" >&2
  exit 1
}

for tool in "$cc" "$cxx" "$host-strings" "$host-windres" nasm make pkg-config dpkg-source sha256sum; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup_windows.sh installs it)"
done
[ -f "$sdl/bin/SDL2.dll" ] || fail "SDL2 for Windows is missing in $sdl (scripts/setup_windows.sh builds it)"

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

debian_version() {
  apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -1
}
# 1:1.2.13.dfsg-1+deb12u1 -> 1.2.13.dfsg; 2.5.9+341+gf82b37bf-1 -> 2.5.9+341+gf82b37bf
upstream_version() {
  local v=${1#*:}
  echo "${v%-*}"
}

declare -A version
key="recipe $recipe; SDL2 $(cat "$sdl/VERSION" 2>/dev/null)"
for name in "${packages[@]}"; do
  v=$(debian_version "$name")
  [ -n "$v" ] || fail "apt knows no source version of $name: a deb-src entry is needed (scripts/setup_windows.sh adds one)"
  version[$name]=$v
  key+="; $name $v"
done

if [ -f "$out/mupen64plus.dll" ] && [ "$(cat "$out/VERSIONS" 2>/dev/null)" = "$key" ]; then
  exit 0
fi

# The source tree of one package into $sources/<name>-<version> (made once):
# prints its path, or nothing when no source can be had.
fetch_source() {
  local name=$1 v=$2 upstream dest work extracted
  upstream=$(upstream_version "$v")
  dest="$sources/$name-$v"
  if [ -f "$dest/.tessarin-source" ]; then
    echo "$dest"
    return
  fi
  rm -rf "$dest"
  mkdir -p "$sources"
  work=$(mktemp -d "$sources/.fetch.XXXXXX")
  # Debian's source package, patched.
  if (cd "$work" && apt-get source -qq "$name=$v" >/dev/null 2>&1); then
    extracted=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -1)
    if [ -n "$extracted" ]; then
      mv "$extracted" "$dest"
      echo "apt-get source $name=$v (Debian's patches applied)" >"$dest/.tessarin-source"
      rm -rf "$work"
      echo "$dest"
      return
    fi
  fi
  # The upstream tarball alone, when apt downloads that much.
  local tarball
  tarball=$(find "$work" -maxdepth 1 -name "${name}_*.orig.tar.*" | head -1)
  if [ -n "$tarball" ]; then
    mkdir -p "$work/x"
    tar -xf "$tarball" -C "$work/x"
    extracted=$(find "$work/x" -mindepth 1 -maxdepth 1 -type d | head -1)
    if [ -n "$extracted" ]; then
      mv "$extracted" "$dest"
      echo "$(basename "$tarball") from apt (Debian's patches not applied: the rest of the source package was not served)" \
        >"$dest/.tessarin-source"
      rm -rf "$work"
      echo "$dest"
      return
    fi
  fi
  # The upstream tree from ../shared/sources, when its sum is the pinned one.
  local archive expected actual
  archive="${name}_${upstream}.orig.tar.gz"
  if [ -f "$shared_sources/$archive" ]; then
    expected=$(awk -v f="$archive" '$2 == f { print $1 }' "$sums")
    actual=$(sha256sum "$shared_sources/$archive" | cut -d' ' -f1)
    if [ -z "$expected" ]; then
      echo "setup_mupen64plus_windows: $archive has no pinned sum in $sums: not used" >&2
    elif [ "$actual" != "$expected" ]; then
      echo "setup_mupen64plus_windows: $archive: SHA-256 $actual, expected $expected: not used" >&2
    else
      mkdir -p "$work/x"
      tar -xzf "$shared_sources/$archive" -C "$work/x"
      extracted=$(find "$work/x" -mindepth 1 -maxdepth 1 -type d | head -1)
      if [ -n "$extracted" ]; then
        mv "$extracted" "$dest"
        echo "$archive from ../shared/sources, SHA-256 checked (Debian's patches not applied: apt did not serve the source package)" \
          >"$dest/.tessarin-source"
        rm -rf "$work"
        echo "$dest"
        return
      fi
    fi
  fi
  rm -rf "$work"
}

declare -A src
missing=()
for name in "${packages[@]}"; do
  path=$(fetch_source "$name" "${version[$name]}")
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
mkdir -p "$deps/bin" "$deps/lib" "$deps/include"
log="$work/build.log"
step() {
  local what=$1
  shift
  echo "setup_mupen64plus_windows: $what"
  if ! "$@" >>"$log" 2>&1; then
    tail -40 "$log" >&2
    fail "$what failed (the lines above are the end of its log)"
  fi
}

# zlib: zlib1.dll with its import library, built by its own MinGW makefile.
cp -r "${src[zlib]}" "$work/zlib"
step "zlib" make -C "$work/zlib" -f win32/Makefile.gcc -j2 PREFIX=$host- CC="$cc" \
  SHARED_MODE=1 BINARY_PATH="$deps/bin" INCLUDE_PATH="$deps/include" LIBRARY_PATH="$deps/lib" all install

# minizip, from zlib's contrib folder: a static library inside the core, as
# the core reads zipped ROMs only.
minizip="$work/zlib/contrib/minizip"
step "minizip" bash -c "cd '$minizip' && $cc -O2 -c -I'$deps/include' ioapi.c unzip.c zip.c iowin32.c && $host-ar rcs '$deps/lib/libminizip.a' ioapi.o unzip.o zip.o iowin32.o"
mkdir -p "$deps/include/minizip"
cp "$minizip"/{ioapi.h,unzip.h,zip.h,iowin32.h} "$deps/include/minizip/"

# libpng: libpng16.dll on that zlib.
step "libpng" cmake -S "${src[libpng1.6]}" -B "$work/libpng" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$deps" -DCMAKE_FIND_ROOT_PATH="$deps" \
  -DZLIB_INCLUDE_DIR="$deps/include" -DZLIB_LIBRARY="$deps/lib/libz.dll.a" \
  -DPNG_SHARED=ON -DPNG_STATIC=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
step "libpng (build)" cmake --build "$work/libpng"
step "libpng (install)" cmake --install "$work/libpng"

# The Mupen64Plus projects, each with its own Makefile's MinGW target. The
# libraries' flags are given, so no pkg-config of this machine is asked;
# the MinGW runtime is linked in statically (-static), as in our programs.
export LDFLAGS="-static"
export PKG_CONFIG_LIBDIR=/nonexistent
sdl_cflags="-I$sdl/include/SDL2 -Dmain=SDL_main"
m64p_make() {
  local what=$1 dir=$2
  shift 2
  cp -r "$dir" "$work/$what"
  step "$what" make -C "$work/$what/projects/unix" -j2 all \
    UNAME=MINGW OS=MINGW HOST_CPU=x86_64 CROSS_COMPILE=$host- CC="$cc" CXX="$cxx" \
    OPTFLAGS="-O2" PKG_CONFIG=pkg-config \
    SDL_CFLAGS="$sdl_cflags" SDL_LDLIBS="$sdl/lib/libSDL2.dll.a" "$@"
}
m64p_make core "${src[mupen64plus-core]}" OSD=0 NETPLAY=0 OPENCV=0 \
  ZLIB_CFLAGS="-I$deps/include" ZLIB_LDLIBS="$deps/lib/libz.dll.a" \
  MINIZIP_CFLAGS="-I$deps/include/minizip -DNOCRYPT -DNOUNCRYPT" MINIZIP_LDLIBS="$deps/lib/libminizip.a $deps/lib/libz.dll.a" \
  LIBPNG_CFLAGS="-I$deps/include" LIBPNG_LDLIBS="$deps/lib/libpng16.dll.a"
api="$work/core/src/api"
# Rice's image loader calls GDI, which its Makefile leaves to the system's
# default libraries; MinGW's defaults lack it.
m64p_make video-rice "${src[mupen64plus-video-rice]}" APIDIR="$api" GL_LDLIBS="-lopengl32 -lgdi32" \
  LIBPNG_CFLAGS="-I$deps/include" LIBPNG_LDLIBS="$deps/lib/libpng16.dll.a $deps/lib/libz.dll.a"
m64p_make rsp-hle "${src[mupen64plus-rsp-hle]}" APIDIR="$api"
m64p_make input-sdl "${src[mupen64plus-input-sdl]}" APIDIR="$api"
m64p_make audio-sdl "${src[mupen64plus-audio-sdl]}" APIDIR="$api" NO_SPEEX=1 NO_SRC=1
m64p_make ui-console "${src[mupen64plus-ui-console]}" APIDIR="$api" \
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
