#!/usr/bin/env bash
# Sets up, builds and runs the main demonstration.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh demo
# A fresh build tree leaves out the tests and benchmarks, whose packages the demonstration
# does not install; a tree that scripts/test.sh configured keeps them.
options=()
[ -f build/CMakeCache.txt ] || options=(-DRF_BUILD_TESTS=OFF -DRF_BUILD_BENCH=OFF)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}"
source scripts/jobs.sh
cmake --build build -j"$RF_JOBS" --target rf_sweep_demo
# The trace files go beside the build; options given to this script come after and win.
./build/bin/rf_sweep_demo --csv build/sweep.csv --png build/sweep.png "$@"
