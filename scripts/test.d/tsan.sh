#!/usr/bin/env bash
# ThreadSanitizer stage: the platform layer, the USB kit, tarvik and morvane built with
# -fsanitize=thread and their tests run, the kit's callbacks racing the exports included.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/jobs.sh
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DRF_WERROR=ON -DRF_TSAN=ON -DRF_BUILD_BENCH=OFF
cmake --build build-tsan -j"$RF_JOBS" --target usb_tests
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp" \
  ctest --test-dir build-tsan -j"$RF_JOBS" -L usb -LE soak --output-on-failure --timeout 300
