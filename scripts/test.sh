#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build (warnings as errors, with the numpy/scipy
# cross-checks, the benchmarks compiled), the AddressSanitizer + UndefinedBehaviorSanitizer
# build, then the stages of scripts/test.d (ARM cross builds under qemu, a CPU without AVX2,
# ThreadSanitizer, fuzzing, lint).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test bench

source scripts/jobs.sh
# Each stage's heading says how long the run has taken so far.
stage() { printf '== %s (%dm%02ds) ==\n' "$1" $((SECONDS / 60)) $((SECONDS % 60)); }

stage "normal build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRF_WERROR=ON -DRF_BUILD_TESTS=ON \
  -DRF_BUILD_BENCH=ON -DRF_BUILD_PROGRAMS=ON
cmake --build build -j"$RF_JOBS"
ctest --test-dir build -j"$RF_JOBS" --output-on-failure --timeout 600
# The run above used the best kernels of this CPU; the suites of the libraries with kernels and
# of the tools and Python package over them run again on the baseline ones, so every kernel path
# is compiled and tested.
stage "normal build, baseline kernels (RF_CPU=baseline)"
RF_CPU=baseline ctest --test-dir build -j"$RF_JOBS" -L 'dsp|ostrel|python|tools' --output-on-failure --timeout 600

stage "AddressSanitizer + UndefinedBehaviorSanitizer build"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DRF_WERROR=ON -DRF_SANITIZE=ON -DRF_BUILD_BENCH=OFF
cmake --build build-asan -j"$RF_JOBS"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j"$RF_JOBS" --output-on-failure --timeout 900

for extra in scripts/test.d/*.sh; do
  [ -e "$extra" ] || continue
  stage "$(basename "$extra" .sh)"
  bash "$extra"
done
stage "done"
echo "All tests passed."
