# What the Mupen64Plus builds share (sourced by setup_mupen64plus_windows.sh
# and setup_product_core.sh): where a package's source comes from, and the
# MinGW recipes of the libraries and projects. The caller sets
#   m64p_name      its name, for messages
#   root           the checkout
#   m64p_sources   the folder of unpacked sources (~/.cache/tessarin/sources)
#   m64p_log       the build log (for m64p_step)
# and, for the MinGW recipes, host, cc, cxx and sdl (SDL2 for Windows).

m64p_fail() {
  echo "$m64p_name: $*" >&2
  exit 1
}

# Runs one build step with its output in the log; on failure shows the end
# of the log and fails.
m64p_step() {
  local what=$1
  shift
  echo "$m64p_name: $what"
  if ! "$@" >>"$m64p_log" 2>&1; then
    tail -40 "$m64p_log" >&2
    m64p_fail "$what failed (the lines above are the end of its log)"
  fi
}

# Debian's source version of a package, from the deb-src entries.
debian_version() {
  apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -1
}

# 1:1.2.13.dfsg-1+deb12u1 -> 1.2.13.dfsg; 2.5.9+341+gf82b37bf-1 -> 2.5.9+341+gf82b37bf
upstream_version() {
  local v=${1#*:}
  echo "${v%-*}"
}

# The source tree of one package into $m64p_sources/<name>-<version> (made
# once): prints its path, or nothing when no source can be had. In turn:
# Debian's source package, patched; the upstream tarball alone when apt
# downloads that much; the upstream tree from ../shared/sources when its sum
# is the one pinned in scripts/upstream_sources.sha256.
m64p_fetch_source() {
  local name=$1 v=$2 upstream dest work extracted
  local shared_sources="$root/../shared/sources" sums="$root/scripts/upstream_sources.sha256"
  upstream=$(upstream_version "$v")
  dest="$m64p_sources/$name-$v"
  if [ -f "$dest/.tessarin-source" ]; then
    echo "$dest"
    return
  fi
  rm -rf "$dest"
  mkdir -p "$m64p_sources"
  work=$(mktemp -d "$m64p_sources/.fetch.XXXXXX")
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
      echo "$m64p_name: $archive has no pinned sum in $sums: not used" >&2
    elif [ "$actual" != "$expected" ]; then
      echo "$m64p_name: $archive: SHA-256 $actual, expected $expected: not used" >&2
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

# zlib (zlib1.dll and its import library), minizip (a static library, from
# zlib's contrib folder) and libpng (libpng16.dll) for Windows, built from
# the trees $1 (zlib) and $2 (libpng) in the work folder $3, installed into
# $4 (bin, lib, include).
m64p_mingw_deps() {
  local zlib_src=$1 libpng_src=$2 work=$3 deps=$4
  mkdir -p "$deps/bin" "$deps/lib" "$deps/include"
  # zlib: zlib1.dll with its import library, built by its own MinGW makefile.
  cp -r "$zlib_src" "$work/zlib"
  m64p_step "zlib" make -C "$work/zlib" -f win32/Makefile.gcc -j2 PREFIX=$host- CC="$cc" \
    SHARED_MODE=1 BINARY_PATH="$deps/bin" INCLUDE_PATH="$deps/include" LIBRARY_PATH="$deps/lib" all install

  # minizip, from zlib's contrib folder: a static library inside the core, as
  # the core reads zipped ROMs only.
  local minizip="$work/zlib/contrib/minizip"
  m64p_step "minizip" bash -c "cd '$minizip' && $cc -O2 -c -I'$deps/include' ioapi.c unzip.c zip.c iowin32.c && $host-ar rcs '$deps/lib/libminizip.a' ioapi.o unzip.o zip.o iowin32.o"
  mkdir -p "$deps/include/minizip"
  cp "$minizip"/{ioapi.h,unzip.h,zip.h,iowin32.h} "$deps/include/minizip/"

  # libpng: libpng16.dll on that zlib.
  m64p_step "libpng" cmake -S "$libpng_src" -B "$work/libpng" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$deps" -DCMAKE_FIND_ROOT_PATH="$deps" \
    -DZLIB_INCLUDE_DIR="$deps/include" -DZLIB_LIBRARY="$deps/lib/libz.dll.a" \
    -DPNG_SHARED=ON -DPNG_STATIC=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
  m64p_step "libpng (build)" cmake --build "$work/libpng"
  m64p_step "libpng (install)" cmake --install "$work/libpng"
}

# One Mupen64Plus project for Windows, by its own Makefile's MinGW target: $1
# names the copy in the work folder $2, $3 is its source tree, the rest are
# make variables. The libraries' flags are given, so no pkg-config of this
# machine is asked; the MinGW runtime is linked in statically (-static), as
# in our programs.
m64p_mingw_make() {
  local what=$1 work=$2 dir=$3
  shift 3
  cp -r "$dir" "$work/$what"
  m64p_step "$what" env LDFLAGS="-static" PKG_CONFIG_LIBDIR=/nonexistent \
    make -C "$work/$what/projects/unix" -j2 all \
    UNAME=MINGW OS=MINGW HOST_CPU=x86_64 CROSS_COMPILE=$host- CC="$cc" CXX="$cxx" \
    OPTFLAGS="-O2" PKG_CONFIG=pkg-config \
    SDL_CFLAGS="-I$sdl/include/SDL2 -Dmain=SDL_main" SDL_LDLIBS="$sdl/lib/libSDL2.dll.a" "$@"
}

# The make variables of the core for Windows on the libraries in $1, into
# the array m64p_core_variables: no on-screen display, netplay or OpenCV
# camera (they need freetype, SDL2_net and OpenCV for Windows, which nothing
# here needs).
m64p_mingw_core_variables() {
  local deps=$1
  m64p_core_variables=(
    OSD=0 NETPLAY=0 OPENCV=0
    ZLIB_CFLAGS="-I$deps/include" ZLIB_LDLIBS="$deps/lib/libz.dll.a"
    MINIZIP_CFLAGS="-I$deps/include/minizip -DNOCRYPT -DNOUNCRYPT"
    MINIZIP_LDLIBS="$deps/lib/libminizip.a $deps/lib/libz.dll.a"
    LIBPNG_CFLAGS="-I$deps/include" LIBPNG_LDLIBS="$deps/lib/libpng16.dll.a"
  )
}
