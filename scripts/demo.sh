#!/usr/bin/env bash
# Sets up, builds and runs the main demonstration.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc 2>/dev/null || echo 2)" --target rf_demo
./build/bin/rf_demo "$@"
