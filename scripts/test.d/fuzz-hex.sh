#!/usr/bin/env bash
# Fuzz stage: the Intel HEX loader under libFuzzer (clang, with AddressSanitizer and UBSan) in
# a small separate build. First every committed regression input runs once; then the fuzzer
# runs for a bounded time (FUZZ_SECONDS, 60 by default) from the seed corpus. A crash fails
# the stage and leaves the input in build-fuzz/artifacts/: commit it under
# tarvik/fuzz/regression/ with a name that says what it broke.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${FUZZ_SECONDS:-60}
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DRF_FUZZ=ON -DRF_WERROR=ON -DRF_BUILD_TESTS=OFF -DRF_BUILD_BENCH=OFF
cmake --build build-fuzz -j"$jobs" --target tarvik_fuzz_hex
fuzzer=build-fuzz/bin/tarvik_fuzz_hex
mkdir -p build-fuzz/corpus build-fuzz/artifacts
export ASAN_OPTIONS=abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
"$fuzzer" -runs=1 tarvik/fuzz/regression/*
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -artifact_prefix=build-fuzz/artifacts/ -print_final_stats=1 \
  build-fuzz/corpus tarvik/fuzz/corpus tarvik/tests/fixtures
