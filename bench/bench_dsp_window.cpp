// Windowing from the cache against a plain multiply loop over the same data: a cached window
// should cost one element-wise product (the rotation to the window centre included). The run
// ends with the ratios of each windowing call to the plain loop of the same length.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>
#include <xmmintrin.h>
#include <pmmintrin.h>

#include "bench_util.h"
#include "dsp.h"

namespace {

// Repeated windowing drives the samples towards zero; flushing subnormals keeps every pass at
// the speed of ordinary numbers on both sides.
void flush_subnormals() { _mm_setcsr(_mm_getcsr() | _MM_FLUSH_ZERO_ON | _MM_DENORMALS_ZERO_ON); }

std::vector<double> hann(int n)
{
    dsp_vector w;
    dsp_init(&w);
    w.points = n;
    if (dsp_alloc(&w) != 0)
        return {};
    for (int i = 0; i < n; ++i)
        w.data[i] = 1.0;
    dspi_window(&w, DSP_WINDOW_HANN, DSP_WNORM_PEAK | DSP_WFLAG_KEEP_ORDER);
    std::vector<double> r(w.data, w.data + n);
    dsp_destroy(&w);
    return r;
}

void plain_complex(benchmark::State &state)
{
    flush_subnormals();
    const int n = static_cast<int>(state.range(0));
    const std::vector<double> w = hann(n);
    std::vector<double> x(2 * static_cast<size_t>(n), 1.0);
    double *d = x.data();
    const double *g = w.data();
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) {
            d[2 * i] *= g[i];
            d[2 * i + 1] *= g[i];
        }
        benchmark::DoNotOptimize(d);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void window_complex(benchmark::State &state, unsigned flags)
{
    flush_subnormals();
    const int n = static_cast<int>(state.range(0));
    dsp_vector v;
    dsp_init(&v);
    v.points = n;
    v.complex = 1;
    if (dsp_alloc(&v) != 0) {
        state.SkipWithError("allocation failed");
        return;
    }
    for (int i = 0; i < 2 * n; ++i)
        v.data[i] = 1.0;
    if (dspi_window(&v, DSP_WINDOW_HANN, flags) != 0) {  // fills the cache
        state.SkipWithError("windowing failed");
        return;
    }
    for (auto _ : state) {
        dspi_window(&v, DSP_WINDOW_HANN, flags);
        benchmark::DoNotOptimize(v.data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
    dsp_destroy(&v);
    dsp_free_internal();
}

void window_rotated(benchmark::State &state) { window_complex(state, DSP_WNORM_PEAK); }
void window_kept(benchmark::State &state)
{
    window_complex(state, DSP_WNORM_PEAK | DSP_WFLAG_KEEP_ORDER);
}

BENCHMARK(plain_complex)->Arg(4095)->Arg(4096)->Arg(65536);
BENCHMARK(window_rotated)->Arg(4095)->Arg(4096)->Arg(65536);
BENCHMARK(window_kept)->Arg(4095)->Arg(4096)->Arg(65536);

// Each windowing time over the plain loop's of that length (medians when the run has
// repetitions).
void print_ratios(const benchutil::TimesReporter &rep)
{
    for (const auto &[name, t] : rep.times()) {
        const size_t slash = name.find('/');
        if (slash == std::string::npos || name.compare(0, slash, "plain_complex") == 0)
            continue;
        const double base = rep.time("plain_complex" + name.substr(slash));
        if (base > 0)
            std::printf("ratio %-22s / plain_complex%-8s = %.3f\n", name.c_str(),
                        name.substr(slash).c_str(), t / base);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_ratios(reporter);
    benchmark::Shutdown();
    return 0;
}
