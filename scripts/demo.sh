#!/usr/bin/env bash
# Sets up, builds and runs the main demonstration.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
source scripts/jobs.sh
cmake --build build -j"$RF_JOBS" --target rf_sweep_demo
# The trace files go beside the build; options given to this script come after and win.
./build/bin/rf_sweep_demo --csv build/sweep.csv --png build/sweep.png "$@"
