#!/usr/bin/env bash
# Installs the Debian 12 packages for what is being set up:
#   bash scripts/setup.sh [demo] [test] [bench]      (no argument: demo)
#   demo   building the libraries and the demonstration programs
#   test   everything scripts/test.sh runs: GoogleTest, the numpy/scipy and USB peers, the
#          Python package's suites, umockdev, rfsweep (SoapySDR, libmicrohttpd) and its live
#          view in a headless browser, the sanitizer, fuzz and lint stages, man pages and
#          Debian packages, and the ARM stage (cross compilers, qemu-user and the arm64/armhf libraries, which
#          need those architectures added to dpkg)
#   bench  the benchmark binaries and their peers (FFTW, KissFFT, soxr, numpy)
# Packages already present are not fetched again. Runs apt-get through sudo when not root.
set -euo pipefail

demo=(
  build-essential cmake pkg-config git
  libusb-1.0-0-dev nlohmann-json3-dev
)
test=(
  libgtest-dev libgmock-dev
  python3 python3-numpy python3-scipy python3-scikit-rf python3-pyvisa-py python3-usb
  python3-intelhex python3-cffi python3-pytest
  umockdev libumockdev-dev
  clang libclang-rt-14-dev clang-format clang-tidy
  sdcc srecord
  libsoapysdr-dev libmicrohttpd-dev chromium chromium-driver python3-selenium
  help2man dpkg-dev
  qemu-user g++-aarch64-linux-gnu g++-arm-linux-gnueabihf
  libusb-1.0-0-dev:arm64 libgtest-dev:arm64
  libusb-1.0-0-dev:armhf libgtest-dev:armhf
)
# Architectures the test packages above name (multiarch).
test_architectures=(arm64 armhf)
bench=(
  libbenchmark-dev
  libfftw3-dev libkissfft-dev libsoxr-dev
  python3 python3-numpy
)

[ $# -gt 0 ] || set -- demo
packages=("${demo[@]}")
architectures=()
for mode in "$@"; do
  case "$mode" in
    demo) ;;
    test) packages+=("${test[@]}"); architectures+=("${test_architectures[@]}") ;;
    bench) packages+=("${bench[@]}") ;;
    *) echo "setup.sh: unknown mode '$mode' (demo, test or bench)" >&2; exit 2 ;;
  esac
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi

added_architecture=0
for a in "${architectures[@]}"; do
  if ! dpkg --print-foreign-architectures | grep -qx "$a"; then
    $SUDO dpkg --add-architecture "$a"
    added_architecture=1
  fi
done

# Installed: a package named with its architecture, or else one of this machine's architecture
# or of none (architecture all).
native=$(dpkg --print-architecture)
installed() {
  local want="$native|all"
  case "$1" in *:*) want='.*' ;; esac
  dpkg-query -W -f='${Status} ${Architecture}\n' "$1" 2>/dev/null |
    grep -Eq "^install ok installed ($want)\$"
}
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ] && [ "$added_architecture" -eq 0 ]; then
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get install -y -qq "${missing[@]}"
fi
