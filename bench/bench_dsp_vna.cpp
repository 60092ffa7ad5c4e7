// Network-analyzer corrections against the same corrections written with numpy, and the "2"
// trace kernels against the plain ones.
//
// Before the benchmarks run, main() runs bench/numpy_vna.py with the distribution's python3 (the
// interpreter and the script's folder are compiled in) and reads numpy's seconds per call. Each
// correction benchmark then reports:
//   items_per_second       points per second of our correction
//   numpy_pts_per_s        points per second of the numpy formulation, measured in this run
//   x_numpy                ours / numpy (above 1: we are faster)
//   x_skrf                 ours / scikit-rf's TwelveTerm.apply_cal (Network objects included)
//   matrix_allocs_per_call matrices the pool obtained from the heap per call: constant in the
//                          number of points, so the per-point loop makes no heap calls
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_util.h"
#include "cmatrix.h"
#include "dsp.h"

namespace {

// Filled at most once, by run_numpy_peer before any benchmark runs, and afterwards only read, by
// report and main. When it stays empty the benchmarks still run, and report simply leaves out the
// comparison counters.
std::map<std::string, double> g_numpy;  // seconds per call, by name

// The script gets the point count as its only argument, so numpy works on the same size as the
// benchmarks at kPoints. Built without RF_PYTHON or RF_BENCH_DIR, the function leaves g_numpy
// empty.
void run_numpy_peer(int points)
{
#if defined(RF_PYTHON) && defined(RF_BENCH_DIR)
    g_numpy = benchutil::seconds_by_name(benchutil::command_output(
        std::string(RF_PYTHON) + " " + RF_BENCH_DIR + "/numpy_vna.py " + std::to_string(points)));
#else
    (void)points;
#endif
}

// The one size at which the peer is timed. report compares against numpy only at this size, since
// a time per call for 10001 points says nothing about another length.
constexpr int kPoints = 10001;

// Each value lies in a ring around the real number offset, at a distance between 0.2 r and r and
// at a random angle. With r = 0.1 and offset = 0.85 the real part stays between 0.75 and 0.95, so
// such a term cannot come near zero. A fixed seed gives the same data on every run.
std::vector<dsp_complex> random_terms(int n, double r, double offset, unsigned seed)
{
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(0.2, 1.0), ph(0.0, 6.283185307179586);
    std::vector<dsp_complex> v(static_cast<size_t>(n));
    for (auto &z : v) {
        // The magnitude is drawn before the angle; swapping the two would change the data produced
        // by every seed.
        const double m = r * u(g), a = ph(g);
        z = {offset + m * std::cos(a), m * std::sin(a)};
    }
    return v;
}

// allocs is the pool's count over the whole timing loop, not per call; it is divided by the
// iterations here. Call it after the loop, when the iteration count is final.
void report(benchmark::State &state, int points, const char *numpy_name, long long allocs,
            const char *skrf_name = nullptr)
{
    const double iters = static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * points);
    state.counters["matrix_allocs_per_call"] = static_cast<double>(allocs) / iters;
    auto it = g_numpy.find(numpy_name);
    if (it != g_numpy.end() && points == kPoints) {
        const double numpy_rate = points / it->second;
        state.counters["numpy_pts_per_s"] = numpy_rate;
        // A rate counter is divided by the elapsed time: points / numpy_rate / seconds gives
        // our rate over numpy's.
        state.counters["x_numpy"] =
            benchmark::Counter(iters * points / numpy_rate, benchmark::Counter::kIsRate);
    }
    // A null skrf_name gives the end iterator, so the counter is skipped. Otherwise the peer's
    // total time for the same number of calls is divided by the elapsed time: 1000 iterations at 2
    // ms each for the peer, done in 0.5 s, give 4.
    it = skrf_name != nullptr ? g_numpy.find(skrf_name) : g_numpy.end();
    if (it != g_numpy.end() && points == kPoints)
        state.counters["x_skrf"] =
            benchmark::Counter(iters * it->second, benchmark::Counter::kIsRate);
}

void BM_Correct1Port(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    const auto ed = random_terms(n, 0.1, 0.0, 1), es = random_terms(n, 0.2, 0.0, 2);
    // er stays within 0.1 of 0.9, so its magnitude is at least 0.8, while m reaches at most 0.9.
    const auto er = random_terms(n, 0.1, 0.9, 3), m = random_terms(n, 0.9, 0.0, 4);
    std::vector<dsp_complex> out(static_cast<size_t>(n));
    // Taken after the inputs and the output exist, so the difference covers the loop alone.
    const long long a0 = dsp::matrix_pool_stats().allocations;
    for (auto _ : state) {
        Correct1Port(ed.data(), es.data(), er.data(), m.data(), out.data(), 0, n);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    report(state, n, "numpy_correct1port", dsp::matrix_pool_stats().allocations - a0);
}
BENCHMARK(BM_Correct1Port)->Arg(kPoints);

void BM_Correct2Port(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    std::vector<std::vector<dsp_complex>> in;
    // The sixteen inputs fall into three groups: 0 to 3 lie within 0.1 of 0.85, 4 to 11 have
    // magnitudes up to 0.2, and 12 to 15 up to 0.8. Seeds 10 to 25 keep them distinct. The order
    // matters, because the call below passes them by position.
    for (unsigned k = 0; k < 16; ++k) {
        const bool tracking = k < 4;
        in.push_back(
            random_terms(n, tracking ? 0.1 : (k < 12 ? 0.2 : 0.8), tracking ? 0.85 : 0.0, 10 + k));
    }
    std::vector<std::vector<dsp_complex>> out(4, std::vector<dsp_complex>(static_cast<size_t>(n)));
    const long long a0 = dsp::matrix_pool_stats().allocations;
    for (auto _ : state) {
        Correct2Port(in[0].data(), in[1].data(), in[2].data(), in[3].data(), in[4].data(),
                     in[5].data(), in[6].data(), in[7].data(), in[8].data(), in[9].data(),
                     in[10].data(), in[11].data(), in[12].data(), in[13].data(), in[14].data(),
                     in[15].data(), out[0].data(), out[1].data(), out[2].data(), out[3].data(), 0,
                     n);
        benchmark::DoNotOptimize(out[0].data());
        benchmark::ClobberMemory();
    }
    report(state, n, "numpy_correct2port", dsp::matrix_pool_stats().allocations - a0,
           "skrf_twelveterm_apply_cal");
}
// The short run gets no numpy or scikit-rf ratio; its matrix_allocs_per_call can be set beside
// that of the long run to see whether it depends on the number of points.
BENCHMARK(BM_Correct2Port)->Arg(101)->Arg(kPoints);

void BM_Compute1PortTerms(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    // The three sets stay well apart: g1 within 0.01 of -0.99, g2 within 0.01 of 0.99, and g3
    // within 0.03 of zero.
    const auto g1 = random_terms(n, 0.01, -0.99, 20), g2 = random_terms(n, 0.01, 0.99, 21);
    const auto g3 = random_terms(n, 0.03, 0.0, 22);
    const auto m1 = random_terms(n, 0.5, 0.0, 23), m2 = random_terms(n, 0.5, 0.0, 24);
    const auto m3 = random_terms(n, 0.5, 0.0, 25);
    auto a = m1, b = m2, c = m3;
    const long long a0 = dsp::matrix_pool_stats().allocations;
    for (auto _ : state) {
        state.PauseTiming();
        // Every call starts from the same values, and the copying is kept out of the measured
        // time. The sizes match, so the vectors reuse their storage.
        a = m1, b = m2, c = m3;
        state.ResumeTiming();
        Compute1PortTerms(a.data(), b.data(), c.data(), g1.data(), g2.data(), g3.data(), 0, n);
        benchmark::ClobberMemory();
    }
    report(state, n, "", dsp::matrix_pool_stats().allocations - a0);
}
BENCHMARK(BM_Compute1PortTerms)->Arg(kPoints);

// ---- "2" kernels against the plain ones over 100000 elements ---------------------------------

constexpr int kElems = 100000;

// The kernel is a template argument, so both variants run through an identical loop. The array is
// not restored between calls; the factor is close enough to 1 that a million multiplications take
// an element only from 1 to about 1.12.
template <void (*Mul)(float, float *, int)>
void BM_MulF(benchmark::State &state)
{
    std::vector<float> v(kElems, 1.0f);
    for (auto _ : state) {
        Mul(1.0000001f, v.data(), kElems);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kElems);
}

template <void (*Mul)(double, double *, int)>
void BM_MulD(benchmark::State &state)
{
    std::vector<double> v(kElems, 1.0);
    for (auto _ : state) {
        Mul(1.0000000001, v.data(), kElems);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kElems);
}

// The samples swing between -220 and -20 while the limits passed are -100 and 0, so somewhat under
// half fall inside the range, the rest lie below it, and none lie above.
template <class T, void (*Scale)(const T *, int, T, T, int *, int, int)>
void BM_ScaleToInt(benchmark::State &state)
{
    std::vector<T> src(kElems);
    for (int i = 0; i < kElems; ++i)
        src[i] = static_cast<T>(-120.0 + 100.0 * std::sin(0.001 * i));
    std::vector<int> dst(kElems);
    for (auto _ : state) {
        Scale(src.data(), kElems, T(-100), T(0), dst.data(), 0, 479);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kElems);
}

BENCHMARK(BM_MulF<vfpsbMul1>)->Name("vfpsbMul1");
BENCHMARK(BM_MulF<vfpsbMul2>)->Name("vfpsbMul2");
BENCHMARK(BM_MulD<vfpdbMul1>)->Name("vfpdbMul1");
BENCHMARK(BM_MulD<vfpdbMul2>)->Name("vfpdbMul2");
BENCHMARK(BM_ScaleToInt<float, vfpsb_ScaleToInt>)->Name("vfpsb_ScaleToInt");
BENCHMARK(BM_ScaleToInt<float, vfpsb_ScaleToInt2>)->Name("vfpsb_ScaleToInt2");
BENCHMARK(BM_ScaleToInt<double, vfpdb_ScaleToInt>)->Name("vfpdb_ScaleToInt");
BENCHMARK(BM_ScaleToInt<double, vfpdb_ScaleToInt2>)->Name("vfpdb_ScaleToInt2");

}  // namespace

int main(int argc, char **argv)
{
    // Initialize removes the benchmark flags from argv, so whatever remains is unknown and ends
    // the program before time is spent on the Python run.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Must come before RunSpecifiedBenchmarks, because report looks the peer times up as each
    // benchmark finishes.
    run_numpy_peer(kPoints);
    for (const auto &kv : g_numpy)
        std::printf("peer %-28s %.3f us per call of %d points\n", kv.first.c_str(), kv.second * 1e6,
                    kPoints);
    if (g_numpy.empty())
        std::printf("peer numpy not measured (no python3 or numpy)\n");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
