#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the main job need.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libsdl2-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libmupen64plus2 libmupen64plus-dev
  mupen64plus-video-rice mupen64plus-rsp-hle mupen64plus-input-sdl mupen64plus-audio-sdl
  xvfb xauth libgl1-mesa-dri xdotool
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
  gcc-mips-linux-gnu binutils-mips-linux-gnu
  clang libclang-rt-14-dev
  python3 python3-dnspython python3-pil python3-matplotlib
  mupen64plus-ui-console time
  libssl-dev openssl
  iproute2
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$package")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
