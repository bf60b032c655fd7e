#!/usr/bin/env bash
# The product's own Mupen64Plus core: the core from the source version Debian
# packages, with our extension (core_ext/: TessarinSetTransferPakMemory,
# scancode hotkeys, the screenshot outcome and names, the Transfer Pak offered
# to every controller set up with one, the "LocalFourPorts" setting), for
# Linux or for Windows x86-64.
#
#   scripts/setup_product_core.sh linux     (scripts/setup.sh calls it)
#   scripts/setup_product_core.sh windows   (scripts/setup_windows.sh calls it,
#                                            after Mupen64Plus for Windows)
#
# Results, each rebuilt only when the core's source version, our extension
# (core_ext/*.c, *.h and the patch) or this recipe's revision changes:
# - linux: ~/.cache/tessarin/mupen64plus-product-linux
#   (TESSARIN_PRODUCT_CORE_DIR): libmupen64plus.so.2, mupen64plus.ini, and
#   src/, the patched source tree it was built from (the extension's unit
#   tests compile the core's Game Boy cart code from it);
# - windows: ~/.cache/tessarin/mupen64plus-product-mingw
#   (TESSARIN_PRODUCT_CORE_WINDOWS_DIR): mupen64plus.dll with the DLLs it
#   imports (zlib1.dll, libpng16.dll, SDL2.dll) and mupen64plus.ini; the
#   plugins stay in Mupen64Plus for Windows' folder.
# Both carry SOURCES (where the source came from) and VERSIONS (the cache
# key). The build is the stock one but for our files: no on-screen display,
# netplay or OpenCV camera on either system, so both are the same core.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
m64p_name=setup_product_core
. scripts/mupen64plus_common.sh

# Part of the cache key: raised when the build changes in a way the inputs
# below do not show.
recipe=1

platform=${1:-}
cache="$HOME/.cache/tessarin"
m64p_sources="$cache/sources"
case "$platform" in
  linux) out="${TESSARIN_PRODUCT_CORE_DIR:-$cache/mupen64plus-product-linux}" ;;
  windows) out="${TESSARIN_PRODUCT_CORE_WINDOWS_DIR:-$cache/mupen64plus-product-mingw}" ;;
  *) m64p_fail "usage: scripts/setup_product_core.sh linux|windows" ;;
esac

# The core's source version: Debian's, as the deb-src entries give it, else
# the source version of the installed core package (no deb-src entry needed).
core_version=$(debian_version mupen64plus-core)
if [ -z "$core_version" ]; then
  core_version=$(dpkg-query -W -f='${source:Version}' libmupen64plus2 2>/dev/null || true)
fi
[ -n "$core_version" ] || m64p_fail "no version of mupen64plus-core known (scripts/setup.sh installs libmupen64plus2)"

extension=$(cd core_ext && sha256sum mupen64plus-core.patch ./*.c ./*.h | sha256sum | cut -d' ' -f1)
key="recipe $recipe; $platform; mupen64plus-core $core_version; core_ext $extension"

if [ "$platform" = windows ]; then
  host=x86_64-w64-mingw32
  cc=$host-gcc-posix
  cxx=$host-g++-posix
  sdl="$cache/sdl2-mingw"
  for tool in "$cc" "$cxx" nasm make patch sha256sum; do
    command -v "$tool" >/dev/null || m64p_fail "$tool is missing (scripts/setup_windows.sh installs it)"
  done
  [ -f "$sdl/bin/SDL2.dll" ] || m64p_fail "SDL2 for Windows is missing in $sdl (scripts/setup_windows.sh builds it)"
  declare -A version
  for name in zlib libpng1.6; do
    version[$name]=$(debian_version "$name")
    [ -n "${version[$name]}" ] || m64p_fail "apt knows no source version of $name: a deb-src entry is needed (scripts/setup_windows.sh adds one)"
    key+="; $name ${version[$name]}"
  done
  key+="; SDL2 $(cat "$sdl/VERSION" 2>/dev/null)"
  built=mupen64plus.dll
else
  for tool in gcc nasm make patch pkg-config sha256sum; do
    command -v "$tool" >/dev/null || m64p_fail "$tool is missing (scripts/setup.sh installs it)"
  done
  for lib in sdl2 zlib libpng minizip; do
    pkg-config --exists "$lib" || m64p_fail "the $lib development files are missing (scripts/setup.sh installs them)"
    key+="; $lib $(pkg-config --modversion "$lib")"
  done
  built=libmupen64plus.so.2
fi

if [ -f "$out/$built" ] && [ "$(cat "$out/VERSIONS" 2>/dev/null)" = "$key" ]; then
  exit 0
fi

core_src=$(m64p_fetch_source mupen64plus-core "$core_version")
if [ -z "$core_src" ]; then
  m64p_fail "no source of mupen64plus-core $core_version: apt-get source failed and ../shared/sources has no mupen64plus-core_$(upstream_version "$core_version").orig.tar.gz with the pinned sum"
fi
echo "$m64p_name: mupen64plus-core $core_version: $(cat "$core_src/.tessarin-source")"

echo "$m64p_name: building the product core for $platform (a few minutes; cached in $out)"
started=$(date +%s)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
m64p_log="$work/build.log"

# Our change: the patch to the core's own files, and our files beside them.
cp -r "$core_src" "$work/core-src"
m64p_step "patch" patch -p1 -d "$work/core-src" -i "$root/core_ext/mupen64plus-core.patch"
mkdir -p "$work/core-src/src/tessarin"
cp core_ext/*.c core_ext/*.h "$work/core-src/src/tessarin/"

rm -rf "$out.new"
mkdir -p "$out.new"
if [ "$platform" = windows ]; then
  declare -A src
  for name in zlib libpng1.6; do
    src[$name]=$(m64p_fetch_source "$name" "${version[$name]}")
    [ -n "${src[$name]}" ] || m64p_fail "no source of $name ${version[$name]} (scripts/setup_mupen64plus_windows.sh says where it comes from)"
  done
  deps="$work/deps"
  m64p_mingw_deps "${src[zlib]}" "${src[libpng1.6]}" "$work" "$deps"
  m64p_mingw_core_variables "$deps"
  m64p_mingw_make core "$work" "$work/core-src" "${m64p_core_variables[@]}"
  cp "$work/core/projects/unix/mupen64plus.dll" "$work/core/data/mupen64plus.ini" "$out.new/"
  cp "$deps/bin/zlib1.dll" "$deps/bin/libpng16.dll" "$sdl/bin/SDL2.dll" "$out.new/"
else
  m64p_step "core" make -C "$work/core-src/projects/unix" -j2 all OSD=0 NETPLAY=0 OPENCV=0 OPTFLAGS="-O2"
  cp "$work/core-src/projects/unix/libmupen64plus.so.2.0.0" "$out.new/libmupen64plus.so.2"
  cp "$work/core-src/data/mupen64plus.ini" "$out.new/"
  # The tree as built, without the build's objects.
  cp -r "$work/core-src/src" "$out.new/src"
fi
echo "mupen64plus-core $core_version: $(cat "$core_src/.tessarin-source"); core_ext/mupen64plus-core.patch and core_ext/*.c, *.h applied" \
  >"$out.new/SOURCES"
echo "$key" >"$out.new/VERSIONS"
rm -rf "$out"
mv "$out.new" "$out"
echo "$m64p_name: the product core for $platform in $out (built in $(($(date +%s) - started)) s)"
