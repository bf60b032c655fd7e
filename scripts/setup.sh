#!/usr/bin/env bash
# Installs the Debian packages a job needs, and returns at once when all
# are there. `scripts/setup.sh run`: what building and running the programs
# needs (the main job, remote play and its picture); `scripts/setup.sh demo`: that and
# the MIPS cross toolchain the Transfer Pak test ROM is built with (`scripts/run.sh
# --transfer-pak-demo`); `scripts/setup.sh product`: run's and the product core's
# (`scripts/run.sh --product-core`); `scripts/setup.sh` alone: all that and what the tests,
# benchmarks, fuzzing and the Windows build need, and then the product's own
# Mupen64Plus core for Linux (scripts/setup_product_core.sh linux, cached in
# ~/.cache/tessarin/mupen64plus-product-linux; the product profile builds
# it too).
set -euo pipefail
cd "$(dirname "$0")/.."

run_packages=(
  build-essential cmake ninja-build pkg-config
  libsdl2-dev
  libmupen64plus2 libmupen64plus-dev
  mupen64plus-video-rice mupen64plus-rsp-hle mupen64plus-input-sdl mupen64plus-audio-sdl
  xvfb xauth libgl1-mesa-dri
  xdotool python3 python3-pil
)
core_packages=(
  nasm patch zlib1g-dev libpng-dev libminizip-dev
)
rom_packages=(
  gcc-mips-linux-gnu binutils-mips-linux-gnu
)
test_packages=(
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
  clang libclang-rt-14-dev
  python3-dnspython python3-matplotlib
  mupen64plus-ui-console time
  libssl-dev openssl
  iproute2
)

case "${1:-all}" in
  run) packages=("${run_packages[@]}") ;;
  demo) packages=("${run_packages[@]}" "${rom_packages[@]}") ;;
  product) packages=("${run_packages[@]}" "${core_packages[@]}") ;;
  all) packages=("${run_packages[@]}" "${core_packages[@]}" "${rom_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: scripts/setup.sh [run|demo|product|all]" >&2
    exit 2
    ;;
esac

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$package")
done

if [ ${#missing[@]} -ne 0 ]; then
  echo "setup: installing ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    SUDO=sudo
  else
    SUDO=
  fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

case "${1:-all}" in
  product | all) scripts/setup_product_core.sh linux ;;
esac
