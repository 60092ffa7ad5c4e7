// The element-wise core against plain loops compiled with the same flags: dspb_mul and
// dspi_db on 4096-point complex vectors. The ratio library / plain is the figure of merit.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "dsp.h"

namespace {

constexpr int kPoints = 4096;

// A complex vector of kPoints random samples, owned by the library.
struct Signal {
    dsp_vector v;
    explicit Signal(unsigned seed)
    {
        dsp_init(&v);
        v.points = kPoints;
        v.complex = 1;
        if (dsp_alloc(&v) != 0)
            std::abort();
        std::mt19937 gen(seed);
        std::normal_distribution<double> normal;
        for (int i = 0; i < 2 * kPoints; ++i)
            v.data[i] = normal(gen);
    }
    ~Signal() { dsp_destroy(&v); }
    Signal(const Signal &) = delete;
    Signal &operator=(const Signal &) = delete;
};

void BM_dspb_mul(benchmark::State &state)
{
    Signal a(1), b(2), r(3);
    for (auto _ : state) {
        dspb_mul(&a.v, &b.v, &r.v);
        benchmark::DoNotOptimize(r.v.data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_dspb_mul);

// r == a. b holds unit phasors so that repeated products keep their magnitude (no overflow
// or denormals after millions of passes).
void BM_dspb_mul_in_place(benchmark::State &state)
{
    Signal a(1), b(2);
    for (int i = 0; i < kPoints; ++i) {
        const double m = std::hypot(b.v.data[2 * i], b.v.data[2 * i + 1]);
        b.v.data[2 * i] /= m;
        b.v.data[2 * i + 1] /= m;
    }
    for (auto _ : state) {
        dspb_mul(&a.v, &b.v, &a.v);
        benchmark::DoNotOptimize(a.v.data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_dspb_mul_in_place);

// The plain loop: interleaved complex product into a separate block.
void BM_plain_mul(benchmark::State &state)
{
    Signal a(1), b(2), r(3);
    const double *x = a.v.data, *y = b.v.data;
    double *out = r.v.data;
    for (auto _ : state) {
        for (int i = 0; i < kPoints; ++i) {
            const double xr = x[2 * i], xi = x[2 * i + 1], yr = y[2 * i], yi = y[2 * i + 1];
            out[2 * i] = xr * yr - xi * yi;
            out[2 * i + 1] = xi * yr + xr * yi;
        }
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_plain_mul);

// dspi_db works in place: both sides restore the input first (one 64 KiB copy).
void BM_dspi_db(benchmark::State &state)
{
    Signal in(4), work(5);
    const size_t bytes = 2 * kPoints * sizeof(double);
    for (auto _ : state) {
        std::memcpy(work.v.data, in.v.data, bytes);
        dspi_db(&work.v, 20.0);
        benchmark::DoNotOptimize(work.v.data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_dspi_db);

// The plain loop: 20*log10|z| and 20*arg(z)/ln 10, without the library's range guards.
void BM_plain_db(benchmark::State &state)
{
    Signal in(4), work(5);
    const size_t bytes = 2 * kPoints * sizeof(double);
    const double inv_ln10 = 1.0 / std::log(10.0);
    double *x = work.v.data;
    for (auto _ : state) {
        std::memcpy(x, in.v.data, bytes);
        for (int i = 0; i < kPoints; ++i) {
            const double re = x[2 * i], im = x[2 * i + 1];
            x[2 * i] = 20.0 * (std::log10(re * re + im * im) / 2.0);
            x[2 * i + 1] = 20.0 * (std::atan2(im, re) * inv_ln10);
        }
        benchmark::DoNotOptimize(x);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_plain_db);

}  // namespace

BENCHMARK_MAIN();
