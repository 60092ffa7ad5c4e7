// Managed-vector loops against plain loops compiled with the same flags: multiply, power and
// toDecibels on 4096-point complex vectors. The ratio DspVector / plain is the figure.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "object.h"

namespace {

using ostrel::DspVector;

// Complex points per vector. Real and imaginary parts are interleaved, so point i sits at doubles
// 2i and 2i + 1 of its buffer.
constexpr int kPoints = 4096;

// The generator is seeded anew on every call, so the two benchmarks of a pair get identical input
// from the same seed. With positive set, values are at least 1e-3, far above the 1e-17 floor of
// the decibel loops.
std::vector<double> random_doubles(unsigned seed, size_t n, bool positive = false)
{
    std::mt19937 gen(seed);
    std::normal_distribution<double> normal;
    std::vector<double> x(n);
    for (double &v : x)
        v = positive ? std::fabs(normal(gen)) + 1e-3 : normal(gen);
    return x;
}

// Unit phasors, so that repeated in-place products keep their magnitude.
std::vector<double> phasors(unsigned seed)
{
    std::vector<double> x = random_doubles(seed, 2 * kPoints);
    for (int i = 0; i < kPoints; ++i) {
        // Example: the pair (3, 4) has m = 5 and becomes (0.6, 0.8), of magnitude 1.
        const double m = std::hypot(x[2 * i], x[2 * i + 1]);
        x[2 * i] /= m;
        x[2 * i + 1] /= m;
    }
    return x;
}

void BM_DspVector_multiply(benchmark::State &state)
{
    std::vector<double> a = random_doubles(1, 2 * kPoints), b = phasors(2);
    DspVector va(a.data(), kPoints, true, false), vb(b.data(), kPoints, true, false);
    for (auto _ : state) {
        benchmark::DoNotOptimize(va.multiply(vb));
        // Letting the buffer's address escape and then clobbering memory makes the compiler carry
        // out the stores of every iteration.
        benchmark::DoNotOptimize(va.data());
        benchmark::ClobberMemory();
    }
    // Items are complex points, not doubles, on both sides of a pair, so their items per second
    // compare directly.
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_DspVector_multiply);

void BM_plain_multiply(benchmark::State &state)
{
    std::vector<double> a = random_doubles(1, 2 * kPoints), b = phasors(2);
    double *x = a.data();
    const double *y = b.data();
    for (auto _ : state) {
        for (int i = 0; i < kPoints; ++i) {
            // The parts are read before x is written, because the new imaginary part needs the old
            // xr. Example: (1 + 2i) times i gives 0 - 2 = -2 and 1 + 0 = 1, that is -2 + i.
            const double xr = x[2 * i], xi = x[2 * i + 1], yr = y[2 * i], yi = y[2 * i + 1];
            x[2 * i] = xr * yr - xi * yi;
            x[2 * i + 1] = xr * yi + xi * yr;
        }
        benchmark::DoNotOptimize(x);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_plain_multiply);

// The window multiply of the chunk processing: complex record times real window.
void BM_DspVector_multiply_by_window(benchmark::State &state)
{
    // Ones leave the record unchanged however often the window is applied, while the loop still
    // does its multiplications.
    std::vector<double> a = random_doubles(3, 2 * kPoints), w(kPoints, 1.0);
    DspVector va(a.data(), kPoints, true, false), vw(w.data(), kPoints, false, false);
    for (auto _ : state) {
        benchmark::DoNotOptimize(va.multiply(vw));
        benchmark::DoNotOptimize(va.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_DspVector_multiply_by_window);

void BM_plain_multiply_by_window(benchmark::State &state)
{
    std::vector<double> a = random_doubles(3, 2 * kPoints), w(kPoints, 1.0);
    double *x = a.data();
    const double *y = w.data();
    for (auto _ : state) {
        for (int i = 0; i < kPoints; ++i) {
            x[2 * i] *= y[i];
            x[2 * i + 1] *= y[i];
        }
        benchmark::DoNotOptimize(x);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_plain_multiply_by_window);

// power() turns the vector real: both sides restore the complex input first (64 KiB copy).
void BM_DspVector_power(benchmark::State &state)
{
    const std::vector<double> in = random_doubles(4, 2 * kPoints);
    DspVector v(kPoints, true);
    for (auto _ : state) {
        // The memcpy below writes 8192 doubles, so the vector has to be complex again before it.
        v.resize(kPoints, true);
        std::memcpy(v.data(), in.data(), in.size() * sizeof(double));
        v.power();
        benchmark::DoNotOptimize(v.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_DspVector_power);

void BM_plain_power(benchmark::State &state)
{
    const std::vector<double> in = random_doubles(4, 2 * kPoints);
    std::vector<double> work(2 * kPoints);
    double *x = work.data();
    for (auto _ : state) {
        std::memcpy(x, in.data(), in.size() * sizeof(double));
        for (int i = 0; i < kPoints; ++i) {
            const double re = x[2 * i], im = x[2 * i + 1];
            // Squaring in place works because the loop ascends: point i is written at double i,
            // while the unread input starts at 2i + 2.
            x[i] = re * re + im * im;
        }
        benchmark::DoNotOptimize(x);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_plain_power);

// toDecibels(10, 10, 0, 1e-17) over the 8192 doubles of the complex vector, input restored
// on both sides.
void BM_DspVector_toDecibels(benchmark::State &state)
{
    const std::vector<double> in = random_doubles(5, 2 * kPoints, true);
    DspVector v(kPoints, true);
    double peak = 0.0;
    for (auto _ : state) {
        // There is no resize here as in the power case: the copy relies on toDecibels() leaving
        // room for all 8192 doubles.
        std::memcpy(v.data(), in.data(), in.size() * sizeof(double));
        peak = v.toDecibels(10.0, 10.0, 0.0, 1e-17);
        benchmark::DoNotOptimize(peak);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_DspVector_toDecibels);

void BM_plain_toDecibels(benchmark::State &state)
{
    const std::vector<double> in = random_doubles(5, 2 * kPoints, true);
    std::vector<double> work(2 * kPoints);
    double *x = work.data();
    // Taken once outside the loop; dividing by it turns natural logarithms into base 10.
    const double ln_base = std::log(10.0);
    for (auto _ : state) {
        std::memcpy(x, in.data(), in.size() * sizeof(double));
        // The lowest finite double, so the first level computed replaces it.
        double peak = -1.7976931348623157e308;
        for (int i = 0; i < 2 * kPoints; ++i) {
            // Example: 100 gives 10 * ln(100) / ln(10) = 20. The floor keeps a zero from becoming
            // minus infinity; 1e-17 itself maps to -170.
            x[i] = 10.0 * std::log(std::max(x[i], 1e-17)) / ln_base + 0.0;
            peak = std::max(peak, x[i]);
        }
        benchmark::DoNotOptimize(peak);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_plain_toDecibels);

}  // namespace

// Supplies main(). Benchmarks run in the order of registration, so each plain loop is reported
// right after its DspVector counterpart.
BENCHMARK_MAIN();
