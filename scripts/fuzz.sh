#!/usr/bin/env bash
# One fuzz stage: scripts/fuzz.sh <lib> <name> [extra corpus folders...]
# Builds <lib>_fuzz_<name> with clang in build-fuzz/, replays every input of
# <lib>/fuzz/regressions/ once, then fuzzes for FUZZ_SECONDS (default 60) from <lib>/fuzz/seeds/
# and the extra folders, with the options of <lib>/fuzz/options. A crash fails the stage and
# leaves its input in build-fuzz/artifacts/<lib>_<name>-*: commit it under
# <lib>/fuzz/regressions/ with a name that says what it broke.
set -euo pipefail
cd "$(dirname "$0")/.."
lib=$1 name=$2
shift 2
source scripts/jobs.sh
seconds=${FUZZ_SECONDS:-60}
target=${lib}_fuzz_${name}

cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DRF_FUZZ=ON -DRF_WERROR=ON -DRF_BUILD_TESTS=OFF \
  -DRF_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$RF_JOBS" --target "$target"
fuzzer=build-fuzz/bin/$target

options=()
if [ -f "$lib/fuzz/options" ]; then
  mapfile -t options < <(grep -v '^[[:space:]]*\(#\|$\)' "$lib/fuzz/options")
fi
export ASAN_OPTIONS=abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

echo "replaying $lib/fuzz/regressions"
"$fuzzer" -runs=1 "${options[@]}" "$lib"/fuzz/regressions/*

corpus=build-fuzz/corpus/${lib}_${name}
mkdir -p "$corpus" build-fuzz/artifacts
"$fuzzer" -max_total_time="$seconds" -print_final_stats=1 "${options[@]}" \
  -artifact_prefix="build-fuzz/artifacts/${lib}_${name}-" "$corpus" "$lib/fuzz/seeds" "$@"
