#!/usr/bin/env bash
# ARM stage: the libraries and their GoogleTest suites cross-built for the instrument's CPUs,
# armhf (ARMv7-A, VFPv3 with NEON) and aarch64, and run under qemu-user (the toolchain files in
# cmake/toolchains name the emulator). A lean build: no programs, no benchmarks, and no Python
# cross-checks (those run on the host); the soak programs (label soak: the heap stays flat over
# thousands of sweeps) run on the host builds only. -O2 rather than Release's -O3, under which
# g++ 12 warns inside GoogleTest's headers on aarch64. RF_ARM_TARGETS=armhf (or aarch64) runs
# one target only.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/jobs.sh
for target in ${RF_ARM_TARGETS:-armhf aarch64}; do
  dir=build-$target
  echo "-- $target: cross build in $dir"
  cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/$target.cmake \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DRF_WERROR=ON -DRF_BUILD_TESTS=ON \
    -DRF_BUILD_BENCH=OFF -DRF_BUILD_PROGRAMS=OFF >/dev/null
  cmake --build "$dir" -j"$RF_JOBS"
  ctest --test-dir "$dir" -j"$RF_JOBS" -LE soak --output-on-failure --timeout 900
done
