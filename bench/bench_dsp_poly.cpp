// All roots of a polynomial with dspi_proots, degrees 10, 20 and 40. The peer is numpy.roots
// (companion-matrix eigenvalues), timed on the same polynomials by bench/numpy_roots.py; see
// bench/README.md for how the two figures are put side by side.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dsp.h"

namespace {

// Coefficients in (-1, 1) from a 32-bit linear congruential generator, so that
// numpy_roots.py builds bit-identical polynomials.
std::vector<double> coefficients(int degree)
{
    std::uint32_t x = 12345u + static_cast<std::uint32_t>(degree);
    std::vector<double> c(static_cast<size_t>(degree) + 1);
    for (double &v : c) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<double>(x) / 4294967296.0 * 2.0 - 1.0;
    }
    return c;
}

void BM_dspi_proots(benchmark::State &state)
{
    const int degree = static_cast<int>(state.range(0));
    const std::vector<double> c = coefficients(degree);
    dsp_vector v;
    dsp_init(&v);
    for (auto _ : state) {
        // The call replaces the coefficients by the roots: restore them (21 doubles, a few
        // nanoseconds) before every call; the storage is kept, so nothing is allocated.
        v.points = static_cast<int>(c.size());
        v.complex = 0;
        if (dsp_alloc(&v) != 0)
            std::abort();
        std::memcpy(v.data, c.data(), c.size() * sizeof(double));
        if (dspi_proots(&v) != 0 || v.points != degree)
            state.SkipWithError("dspi_proots failed");
        benchmark::DoNotOptimize(v.data);
        benchmark::ClobberMemory();
    }
    dsp_destroy(&v);
}
BENCHMARK(BM_dspi_proots)->Arg(10)->Arg(20)->Arg(40)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
