#!/usr/bin/env bash
# Sets up, builds and runs the main demonstration.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
jobs=$(nproc 2>/dev/null || echo 2)
if [ "$jobs" -gt 8 ]; then jobs=8; fi
cmake --build build -j"$jobs" --target rf_sweep_demo
# The trace files go beside the build; options given to this script come after and win.
./build/bin/rf_sweep_demo --csv build/sweep.csv --png build/sweep.png "$@"
