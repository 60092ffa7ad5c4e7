#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the benchmarks need. Packages
# already present are not fetched again. Runs apt-get through sudo when not root.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-numpy python3-scipy python3-scikit-rf python3-pyvisa-py python3-usb
  python3-intelhex python3-cffi python3-pytest
  nlohmann-json3-dev
  libfftw3-dev libkissfft-dev libsoxr-dev
  libusb-1.0-0-dev umockdev libumockdev-dev
  clang libclang-rt-14-dev clang-format clang-tidy
  sdcc srecord
  libsoapysdr-dev libmicrohttpd-dev help2man chromium chromium-driver python3-selenium
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq "${missing[@]}"
