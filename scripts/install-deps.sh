#!/usr/bin/env bash
# Installs every package the build, the tests and ./run.sh need on a fresh Debian 12 machine.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libopencv-dev libfftw3-dev libexiv2-dev libexpat1-dev zlib1g-dev libheif-dev libjpeg-dev libtiff-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  ocl-icd-libopencl1 opencl-c-headers pocl-opencl-icd clinfo libvkfft-dev
  xvfb xauth
  help2man dpkg-dev desktop-file-utils appstream
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
