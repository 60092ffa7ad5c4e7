#!/usr/bin/env bash
# The dispatched default build (baseline code, AVX2 kernels chosen at run time) beside a build
# for one CPU (-DRF_ARCH=x86-64-v3 unless another -march value is given), on the FFT, FIR and
# sweep benchmarks, in one run: the two builds' benchmark binaries run in turn, ROUNDS times
# (default 3), and the table gives each benchmark's best time in both and their ratio.
#   bash scripts/bench-arch.sh [march]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh bench
source scripts/jobs.sh
march=${1:-x86-64-v3}
rounds=${ROUNDS:-3}
out=build-bench-arch
mkdir -p "$out"

declare -A filters=(
  [bench_dsp_fft]='^(complex|real)/dsp/(1024|65536)$'
  [bench_dsp_filter]='^fir/dsp/'
  [bench_ostrel_sweep]='^BM_(acquisition|sweep_exports)/'
)
for arch in dispatch "$march"; do
  cmake -S . -B "build-bench-$arch" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRF_ARCH="$arch" \
    -DRF_BUILD_TESTS=OFF -DRF_BUILD_BENCH=ON -DRF_BUILD_PROGRAMS=OFF >/dev/null
  cmake --build "build-bench-$arch" -j"$RF_JOBS" --target "${!filters[@]}" >/dev/null
done

for round in $(seq "$rounds"); do
  for bin in "${!filters[@]}"; do
    for arch in dispatch "$march"; do
      "build-bench-$arch/bin/$bin" --benchmark_filter="${filters[$bin]}" \
        --benchmark_repetitions=3 --benchmark_out_format=json \
        --benchmark_out="$out/$bin.$arch.$round.json" >/dev/null
    done
  done
done

/usr/bin/python3 - "$out" "$march" <<'PY'
import glob, json, os, sys
out, march = sys.argv[1], sys.argv[2]
best = {}
order = []
for path in sorted(glob.glob(os.path.join(out, "*.json"))):
    binary, arch = os.path.basename(path).split(".")[:2]
    for b in json.load(open(path))["benchmarks"]:
        if b.get("run_type") == "aggregate":
            continue
        key = (binary, b["run_name"])
        if key not in order:
            order.append(key)
        t = b["real_time"] * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
        best.setdefault(key, {})
        best[key][arch] = min(best[key].get(arch, t), t)
print(f"| benchmark | dispatch (default) | -march={march} | dispatch / {march} |")
print("|---|---:|---:|---:|")
worst = 0.0
for key in order:
    d, m = best[key].get("dispatch"), best[key].get(march)
    if d is None or m is None:
        continue
    worst = max(worst, d / m)
    print(f"| {key[0]} {key[1]} | {d * 1e6:.2f} us | {m * 1e6:.2f} us | {d / m:.3f} |")
print(f"\nlargest ratio: {worst:.3f}")
PY
