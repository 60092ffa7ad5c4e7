#!/usr/bin/env bash
# A CPU without AVX, AVX2 or FMA: the default build's dsp and ostrel suites and its installed
# shape (the C consumers on the shared libraries, dspvec) run under qemu-x86_64 -cpu Nehalem,
# where one AVX2 instruction stops the program with SIGILL. The kernel path must be the
# baseline one there, also when RF_CPU asks for avx2.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/jobs.sh
cmake --build build -j"$RF_JOBS"
export RF_NEHALEM_LOGS=build/nehalem
# The suites with a long-double reference take their short forms under the emulator.
export RF_TEST_EMULATED=1
rm -rf "$RF_NEHALEM_LOGS" && mkdir -p "$RF_NEHALEM_LOGS"

run() {  # run NAME COMMAND...: under the emulated CPU, at most 10 minutes, output to the log
  local name=$1
  shift
  if timeout 600 qemu-x86_64 -cpu Nehalem "$@" >"$RF_NEHALEM_LOGS/$name.log" 2>&1; then
    echo "ok   $name"
  else
    echo "FAIL $name (exit $?): $RF_NEHALEM_LOGS/$name.log" >&2
    tail -20 "$RF_NEHALEM_LOGS/$name.log" >&2
    return 1
  fi
}
export -f run

binaries=$(cd build/bin && ls | grep -E '^(dsp|ostrel)_test_|^(dsp|ostrel)_c_header' | sort)
printf '%s\n' $binaries | xargs -P"$RF_JOBS" -I{} bash -c 'run {} build/bin/{}'

# The kernel path there, and the note when RF_CPU asks for AVX2.
for want in "" avx2; do
  out=$(RF_CPU=$want qemu-x86_64 -cpu Nehalem build/bin/dspvec --version)
  note=$([ -z "$want" ] || echo 'RF_CPU=avx2: no AVX2+FMA kernels')
  if ! grep -q 'kernels: baseline' <<<"$out" || ! grep -q "$note" <<<"$out"; then
    echo "FAIL dspvec --version with RF_CPU='$want' on Nehalem: $out" >&2
    exit 1
  fi
done
echo "nehalem: $(wc -w <<<"$binaries") programs and dspvec on the baseline kernels"
