// Forward transforms of dsp against FFTW3 (FFTW_MEASURE plans, in place) and KissFFT (the
// double-precision C++ template), complex and real, measured in one run. After the usual
// Google Benchmark output a table gives the ratios time(dsp) / time(peer), with the geometric
// mean and the largest ratio to FFTW over the powers of two. dsp's vectors are the library's
// own (malloc'd: 16 bytes off a 32-byte boundary at most lengths), FFTW's its aligned buffers.
//
// Transforms run repeatedly on their own output; the input is restored every 64 transforms
// so that the values stay normal numbers (dsp's forward transform divides by N, the peers'
// do not scale), at a cost shared by all and negligible per transform.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_util.h"
#include "dsp.h"
#include "transform_tables.h"

#if defined(HAVE_FFTW3)
#include <fftw3.h>
#endif
#if defined(HAVE_KISSFFT_CXX)
#include <kissfft/kissfft.hh>
#endif

namespace {

const int kPow2[] = {64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536};
const int kAnyLength[] = {1000, 1536, 3000, 4095, 10007};
constexpr unsigned kRefill = 63;

std::vector<double> random_doubles(size_t n)
{
    std::mt19937 g(42);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> x(n);
    for (double &d : x)
        d = u(g);
    return x;
}

// A dsp vector of n points whose storage is large enough for every transform of it.
struct DspVec {
    dsp_vector v;
    DspVec(int n, bool complex, const std::vector<double> &x)
    {
        dsp_init(&v);
        v.points = 2 * n;  // room for padding and complex results
        v.complex = 1;
        if (dsp_alloc(&v) != 0)
            std::abort();
        set(n, complex, x);
    }
    ~DspVec() { dsp_destroy(&v); }
    void set(int n, bool complex, const std::vector<double> &x)
    {
        v.points = n;
        v.complex = complex;
        v.delta = 1.0;
        std::memcpy(v.data, x.data(), x.size() * sizeof(double));
    }
};

void ours_complex(benchmark::State &state, int n, bool any_length)
{
    const std::vector<double> x = random_doubles(2 * static_cast<size_t>(n));
    DspVec d(n, true, x);
    if ((any_length ? dspi_dft(&d.v, 0) : dspi_fft(&d.v, 0)) != 0)  // tables built here
        state.SkipWithError("transform failed");
    unsigned it = 0;
    for (auto _ : state) {
        if ((it++ & kRefill) == 0)
            d.set(n, true, x);
        if (any_length)
            dspi_dft(&d.v, 0);
        else
            dspi_fft(&d.v, 0);
        benchmark::DoNotOptimize(d.v.data);
    }
}

void dsp_real(benchmark::State &state, int n, bool any_length)
{
    const std::vector<double> x = random_doubles(static_cast<size_t>(n));
    DspVec d(n, false, x);
    if ((any_length ? dspi_rdft(&d.v) : dspi_rfft(&d.v)) != 0)
        state.SkipWithError("transform failed");
    unsigned it = 0;
    for (auto _ : state) {
        if ((it++ & kRefill) == 0)
            d.set(n, false, x);
        // The previous result's first n doubles are the next real input.
        d.v.points = n;
        d.v.complex = 0;
        if (any_length)
            dspi_rdft(&d.v);
        else
            dspi_rfft(&d.v);
        benchmark::DoNotOptimize(d.v.data);
    }
}

// Two complex DFTs of length m (inverse and forward): the yardstick of the chirp-z DFT, whose
// length m is the library's for n.
void dsp_two_dfts(benchmark::State &state, int m)
{
    const std::vector<double> x = random_doubles(2 * static_cast<size_t>(m));
    DspVec d(m, true, x);
    for (auto _ : state) {
        dspi_dft(&d.v, 1);
        dspi_dft(&d.v, 0);
        benchmark::DoNotOptimize(d.v.data);
    }
}

#if defined(HAVE_FFTW3)
void fftw_cfft(benchmark::State &state, int n)
{
    const std::vector<double> x = random_doubles(2 * static_cast<size_t>(n));
    fftw_complex *buf = fftw_alloc_complex(n);
    fftw_plan p = fftw_plan_dft_1d(n, buf, buf, FFTW_FORWARD, FFTW_MEASURE);
    unsigned it = 0;
    for (auto _ : state) {
        if ((it++ & kRefill) == 0)
            std::memcpy(buf, x.data(), x.size() * sizeof(double));
        fftw_execute(p);
        benchmark::DoNotOptimize(buf);
    }
    fftw_destroy_plan(p);
    fftw_free(buf);
}

void fftw_rfft(benchmark::State &state, int n)
{
    const std::vector<double> x = random_doubles(static_cast<size_t>(n));
    // In place: n reals padded to n/2 + 1 complex values.
    double *buf = fftw_alloc_real(2 * (static_cast<size_t>(n) / 2 + 1));
    fftw_plan p = fftw_plan_dft_r2c_1d(n, buf, reinterpret_cast<fftw_complex *>(buf), FFTW_MEASURE);
    unsigned it = 0;
    for (auto _ : state) {
        if ((it++ & kRefill) == 0)
            std::memcpy(buf, x.data(), x.size() * sizeof(double));
        fftw_execute(p);
        benchmark::DoNotOptimize(buf);
    }
    fftw_destroy_plan(p);
    fftw_free(buf);
}
#endif

#if defined(HAVE_KISSFFT_CXX)
using cpx = std::complex<double>;

void kiss_complex(benchmark::State &state, int n)
{
    const std::vector<double> x = random_doubles(2 * static_cast<size_t>(n));
    std::vector<cpx> in(n), out(n);
    for (int i = 0; i < n; ++i)
        in[i] = cpx(x[2 * i], x[2 * i + 1]);
    kissfft<double> k(n, false);
    for (auto _ : state) {
        k.transform(in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
}

void kiss_real(benchmark::State &state, int n)
{
    const std::vector<double> x = random_doubles(static_cast<size_t>(n));
    std::vector<cpx> out(n / 2);
    kissfft<double> k(n / 2, false);
    for (auto _ : state) {
        k.transform_real(x.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
#endif

// Registers a case that also reports the fastest of its repetitions: on a shared machine
// that is the figure least disturbed by other work, so the table is built from it.
template <class... Args>
void add(const std::string &case_name, void (*fn)(benchmark::State &, Args...), Args... args)
{
    benchmark::RegisterBenchmark(case_name.c_str(), fn, args...)
        ->ComputeStatistics("min", [](const std::vector<double> &v) {
            return *std::min_element(v.begin(), v.end());
        });
}

std::string name(const char *kind, const char *lib, int n)
{
    return std::string(kind) + "/" + lib + "/" + std::to_string(n);
}

// The chirp-z length of n, or 0 when n runs mixed radix.
int chirp_length(int n)
{
    return dsp::fft::smooth(n) ? 0 : static_cast<int>(dsp::fft::chirp_length(n));
}

void print_table(const benchutil::TimesReporter &rep)
{
    auto t = [&](const std::string &key) { return rep.time(key); };
    using benchutil::ratio;
    std::printf("\nTime per forward transform (ns) and ratios time(dsp)/time(peer)\n");
    for (const char *kind : {"complex", "real"}) {
        const bool complex = std::strcmp(kind, "complex") == 0;
        std::printf("\n%-7s %8s %10s %10s %10s %9s %9s", kind, "N", "dsp", "FFTW", "KissFFT",
                    "dsp/FFTW", "dsp/Kiss");
        if (complex)
            std::printf(" %10s %9s", "2 DFTs(M)", "dsp/2DFT");
        std::printf("\n");
        std::vector<int> lengths(std::begin(kPow2), std::end(kPow2));
        lengths.insert(lengths.end(), std::begin(kAnyLength), std::end(kAnyLength));
        double log_sum = 0, most = 0;
        int count = 0;
        for (int n : lengths) {
            const double d = t(name(kind, "dsp", n)), f = t(name(kind, "fftw", n)),
                         k = t(name(kind, "kiss", n));
            std::printf("%-7s %8d %10.0f %10.0f %10.0f %9.2f %9.2f", "", n, d, f, k, ratio(d, f),
                        ratio(d, k));
            if (complex && chirp_length(n) > 0) {
                const double two = t(name("two-dfts", "dsp", chirp_length(n)));
                std::printf(" %10.0f %9.2f", two, ratio(d, two));
            }
            std::printf("\n");
            if ((n & (n - 1)) == 0 && ratio(d, f) > 0) {
                log_sum += std::log(ratio(d, f));
                most = std::max(most, ratio(d, f));
                ++count;
            }
        }
        if (count > 0)
            std::printf("%-7s powers of two: geometric mean dsp/FFTW %.2f, largest %.2f\n", "",
                        std::exp(log_sum / count), most);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    for (int n : kPow2) {
        add(name("complex", "dsp", n), ours_complex, n, false);
        add(name("real", "dsp", n), dsp_real, n, false);
    }
    std::vector<int> chirp_lengths;
    for (int n : kAnyLength) {
        add(name("complex", "dsp", n), ours_complex, n, true);
        add(name("real", "dsp", n), dsp_real, n, true);
        const int m = chirp_length(n);
        if (m > 0 &&
            std::find(chirp_lengths.begin(), chirp_lengths.end(), m) == chirp_lengths.end())
            chirp_lengths.push_back(m);
    }
    for (int m : chirp_lengths)
        add(name("two-dfts", "dsp", m), dsp_two_dfts, m);
    std::vector<int> all(std::begin(kPow2), std::end(kPow2));
    all.insert(all.end(), std::begin(kAnyLength), std::end(kAnyLength));
    for (int n : all) {
#if defined(HAVE_FFTW3)
        add(name("complex", "fftw", n), fftw_cfft, n);
        add(name("real", "fftw", n), fftw_rfft, n);
#endif
#if defined(HAVE_KISSFFT_CXX)
        add(name("complex", "kiss", n), kiss_complex, n);
        if (n % 2 == 0)  // its real transform needs an even length
            add(name("real", "kiss", n), kiss_real, n);
#endif
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchutil::TimesReporter rep("min");
    benchmark::RunSpecifiedBenchmarks(&rep);
    print_table(rep);
    benchmark::Shutdown();
#if defined(HAVE_FFTW3)
    fftw_cleanup();
#endif
    dsp_free_internal();
    return 0;
}
