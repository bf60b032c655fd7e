#!/usr/bin/env bash
# What the Windows build and its tests need beyond scripts/setup.sh: Wine,
# SDL2 for Windows built from Debian's own SDL2 source package with the
# MinGW compiler, and Mupen64Plus for Windows on it
# (scripts/setup_mupen64plus_windows.sh). The SDL2 build is cached in
# ~/.cache/tessarin/sdl2-mingw (where the windows preset looks) and redone
# only when Debian's version changes; Mupen64Plus likewise in
# ~/.cache/tessarin/mupen64plus-mingw, and the product's own core for
# Windows (scripts/setup_product_core.sh windows) in
# ~/.cache/tessarin/mupen64plus-product-mingw.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
export DEBIAN_FRONTEND=noninteractive

need=()
for package in wine64 wine dpkg-dev xz-utils nasm make; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  [ "$status" = "installed" ] || need+=("$package")
done
if [ ${#need[@]} -ne 0 ]; then
  echo "setup: installing ${need[*]}"
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

# The Wine prefix the tests use, made now rather than inside a timed test.
# On a display: a Wine session started without one cannot open windows later.
xvfb-run -a scripts/wine_run.sh cmd /c exit 0

cache="$HOME/.cache/tessarin"
prefix="$cache/sdl2-mingw"

# Source packages need a deb-src entry; the machine's own binary entries
# name the mirror and suites to use.
has_deb_src() {
  grep -rqsE '^(deb-src[[:space:]]|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/
}
if ! has_deb_src; then
  echo "setup: adding deb-src entries derived from the binary ones"
  tmp=$(mktemp)
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -e "$file" ] || continue
    sed -n 's/^Types:[[:space:]]*deb[[:space:]]*$/Types: deb-src/;p' "$file" >> "$tmp"
    echo >> "$tmp"
  done
  if [ -f /etc/apt/sources.list ]; then
    grep -E '^deb[[:space:]]' /etc/apt/sources.list | sed 's/^deb[[:space:]]/deb-src /' > "$tmp.list" || true
    [ -s "$tmp.list" ] && $SUDO cp "$tmp.list" /etc/apt/sources.list.d/tessarin-src.list
  fi
  [ -s "$tmp" ] && $SUDO cp "$tmp" /etc/apt/sources.list.d/tessarin-src.sources
  rm -f "$tmp" "$tmp.list"
  $SUDO apt-get update -qq
fi

version=$(apt-cache showsrc libsdl2 | sed -n 's/^Version: //p' | sort -V | tail -1)
if [ -z "$version" ]; then
  apt-get update -qq >/dev/null 2>&1 || $SUDO apt-get update -qq
  version=$(apt-cache showsrc libsdl2 | sed -n 's/^Version: //p' | sort -V | tail -1)
fi
if [ -f "$prefix/bin/SDL2.dll" ] && [ "$(cat "$prefix/VERSION" 2>/dev/null)" = "$version" ]; then
  scripts/setup_mupen64plus_windows.sh
  exec scripts/setup_product_core.sh windows
fi

echo "setup: building SDL2 $version for Windows (a few minutes; cached in $prefix)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get source --download-only -qq "libsdl2=$version" >/dev/null)
tar -xf "$work"/libsdl2_*.orig.tar.* -C "$work"
src=$(find "$work" -maxdepth 1 -type d -name 'SDL2-*' | head -1)
cmake -S "$src" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TEST=OFF -DSDL2_DISABLE_SDL2MAIN=OFF \
  > "$work/configure.log" || { tail -40 "$work/configure.log"; exit 1; }
cmake --build "$work/build" > "$work/build.log" || { tail -40 "$work/build.log"; exit 1; }
rm -rf "$prefix"
cmake --install "$work/build" > /dev/null
echo "$version" > "$prefix/VERSION"
echo "setup: SDL2 for Windows in $prefix"
rm -rf "$work"
trap - EXIT
scripts/setup_mupen64plus_windows.sh
exec scripts/setup_product_core.sh windows
