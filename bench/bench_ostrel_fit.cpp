// performCurveFit of 1000 points, order 5, against numpy.polyfit of the same data. The numpy
// figure is measured once by the distribution's python3 (timeit, best of 7) and reported
// through manual timing, so both appear in one run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_util.h"
#include "ostrel.h"

namespace {

constexpr int kPoints = 1000;
constexpr int kOrder = 5;

struct Data {
    std::vector<double> x, y;
    Data() : x(kPoints), y(kPoints)
    {
        std::mt19937 gen(11);
        std::normal_distribution<double> normal;
        for (int i = 0; i < kPoints; ++i) {
            x[i] = 1e9 + 1e4 * i;
            y[i] = std::cos(i * 0.003) + 0.01 * normal(gen);
        }
    }
};

void BM_performCurveFit(benchmark::State &state)
{
    Data d;
    performCurveFit(kPoints, d.x.data(), d.y.data(), kOrder);  // workspace in place
    for (auto _ : state) {
        performCurveFit(kPoints, d.x.data(), d.y.data(), kOrder);
        benchmark::DoNotOptimize(responseOfCurveFit(1e9));
    }
    purgeCurveFitResources();
}
BENCHMARK(BM_performCurveFit);

// Seconds per numpy.polyfit call on the same data, or a negative value without numpy.
double numpy_polyfit_seconds()
{
    const std::string script =
        "import timeit, numpy as np\n"
        "rng = np.random.default_rng(11)\n"
        "x = 1e9 + 1e4 * np.arange(1000.0)\n"
        "y = np.cos(np.arange(1000.0) * 0.003) + 0.01 * rng.standard_normal(1000)\n"
        "t = timeit.Timer(lambda: np.polyfit(x, y, 5))\n"
        "n, _ = t.autorange()\n"
        "print(min(t.repeat(7, n)) / n)\n";
    return benchutil::first_seconds(
        benchutil::command_output("/usr/bin/python3 -c '" + script + "'"));
}

void BM_numpy_polyfit(benchmark::State &state)
{
    static const double seconds = numpy_polyfit_seconds();
    if (seconds <= 0.0) {
        state.SkipWithError("numpy not available");
        return;
    }
    for (auto _ : state)
        state.SetIterationTime(seconds);
}
BENCHMARK(BM_numpy_polyfit)->UseManualTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
