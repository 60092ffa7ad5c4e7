#!/usr/bin/env bash
# Fuzzes the vector-file reader for a bounded time: builds the libFuzzer target with clang,
# replays every regression file, then fuzzes from the seeds for FUZZ_SECONDS (default 60).
# A crash leaves its input as build-fuzz/dspf-crash-*; add it to dsp/fuzz/regressions/ under a
# name that says what broke.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${FUZZ_SECONDS:-60}

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRF_FUZZ=ON \
  -DRF_BUILD_TESTS=OFF -DRF_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz --target fuzz_dspf_read -j8
fuzzer=build-fuzz/bin/fuzz_dspf_read

echo "replaying the regression files"
"$fuzzer" -rss_limit_mb=1024 -malloc_limit_mb=64 dsp/fuzz/regressions/*

# The reader may allocate only what the data present can fill: with inputs of at most 64 KiB a
# single allocation above 16 MB means a declared length drove it.
corpus=build-fuzz/dspf-corpus
mkdir -p "$corpus"
"$fuzzer" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=1024 -malloc_limit_mb=16 \
  -timeout=10 -print_final_stats=1 -artifact_prefix=build-fuzz/dspf- \
  "$corpus" dsp/fuzz/seeds
