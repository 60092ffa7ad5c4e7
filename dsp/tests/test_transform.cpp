// Fourier transforms: definitions, conventions, tables, caches, failures, kernels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "dsp.h"
#include "dsp_internal.h"
#include "test_util.h"
#include "transform_internal.h"

using dsptest::CountingAllocator;
using dsptest::FailingAllocator;
using dsptest::Vec;
using cd = std::complex<double>;
using cld = std::complex<long double>;

namespace {

constexpr long double kPiL = 3.141592653589793238462643383279502884L;

std::vector<cd> random_complex(int n, unsigned seed)
{
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<cd> z(n);
    for (cd &c : z)
        c = cd(u(g), u(g));
    return z;
}

std::vector<double> random_real(int n, unsigned seed)
{
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> x(n);
    for (double &d : x)
        d = u(g);
    return x;
}

// The definitions, summed directly over exactly computed roots (forward divides by N,
// inverse does not): bins 0, step, 2 step, ... below `bins` (all N bins by default).
std::vector<cd> direct_dft(const std::vector<cd> &x, bool inverse, size_t bins = 0, size_t step = 1)
{
    const size_t n = x.size();
    if (bins == 0)
        bins = n;
    std::vector<double> wr(n), wi(n);
    for (size_t i = 0; i < n; ++i) {
        const long double a =
            (inverse ? 2 : -2) * kPiL * static_cast<long double>(i) / static_cast<long double>(n);
        wr[i] = static_cast<double>(std::cos(a));
        wi[i] = static_cast<double>(std::sin(a));
    }
    std::vector<cd> y;
    for (size_t k = 0; k < bins; k += step) {
        double sr = 0, si = 0;
        for (size_t i = 0, idx = 0; i < n; ++i, idx = idx + k >= n ? idx + k - n : idx + k) {
            const double xr = x[i].real(), xi = x[i].imag();
            sr += xr * wr[idx] - xi * wi[idx];
            si += xr * wi[idx] + xi * wr[idx];
        }
        y.push_back(inverse ? cd(sr, si)
                            : cd(sr / static_cast<double>(n), si / static_cast<double>(n)));
    }
    return y;
}

std::vector<cd> as_complex(const Vec &v)
{
    std::vector<cd> z(v->points);
    for (int i = 0; i < v->points; ++i)
        z[i] = v.at(i);
    return z;
}

double rel_rms(const std::vector<cd> &got, const std::vector<cd> &want)
{
    long double num = 0, den = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        num += std::norm(cld(got[i].real(), got[i].imag()) - cld(want[i].real(), want[i].imag()));
        den += std::norm(cld(want[i].real(), want[i].imag()));
    }
    return den > 0 ? static_cast<double>(std::sqrt(num / den))
                   : static_cast<double>(std::sqrt(num));
}

std::vector<cd> real_to_complex(const std::vector<double> &x)
{
    return std::vector<cd>(x.begin(), x.end());
}

// Radix-2 reference FFT in long double with exactly computed roots (forward, divided by N).
void ref_fft(std::vector<cld> &a)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    std::vector<cld> w(n / 2);
    for (size_t i = 0; i < n / 2; ++i)
        w[i] =
            std::polar(1.0L, -2 * kPiL * static_cast<long double>(i) / static_cast<long double>(n));
    for (size_t len = 2; len <= n; len <<= 1)
        for (size_t i = 0; i < n; i += len)
            for (size_t k = 0; k < len / 2; ++k) {
                const cld u = a[i + k], t = a[i + k + len / 2] * w[k * (n / len)];
                a[i + k] = u + t;
                a[i + k + len / 2] = u - t;
            }
    for (cld &c : a)
        c /= static_cast<long double>(n);
}

// Allocator hooks that place every block `offset` bytes past a 32-byte boundary, so that
// the kernels chosen by the alignment of a vector's samples can all be reached. Vectors
// must be released while the hooks are installed, and no cache may be built meanwhile.
class OffsetAllocator {
public:
    explicit OffsetAllocator(size_t offset)
    {
        offset_ = offset;
        dsp_lib_alloc(&on_alloc, &a_);
        dsp_lib_realloc(&on_realloc, &r_);
        dsp_lib_free(&on_free, &f_);
    }
    ~OffsetAllocator()
    {
        dsp_lib_alloc(a_, nullptr);
        dsp_lib_realloc(r_, nullptr);
        dsp_lib_free(f_, nullptr);
    }
    OffsetAllocator(const OffsetAllocator &) = delete;
    OffsetAllocator &operator=(const OffsetAllocator &) = delete;

private:
    static size_t bytes(int points, int complex)
    {
        return (complex ? 2 : 1) * static_cast<size_t>(std::max(points, 0)) * sizeof(double);
    }
    static double *get(size_t n)
    {
        char *raw = static_cast<char *>(std::aligned_alloc(32, (n + 64) / 32 * 32));
        return raw ? reinterpret_cast<double *>(raw + offset_) : nullptr;
    }
    static void put(double *p)
    {
        if (p)
            std::free(reinterpret_cast<char *>(p) - offset_);
    }
    static void on_alloc(dsp_vector *v)
    {
        if (v->allocated > 0)
            put(v->data);
        v->data = get(bytes(v->points, v->complex));
    }
    static void on_realloc(dsp_vector *v, int old_points, int old_complex)
    {
        const size_t want = bytes(v->points, v->complex);
        double *grown = get(want);
        if (grown && v->data)
            std::memcpy(grown, v->data, std::min(want, bytes(old_points, old_complex)));
        put(v->data);
        v->data = grown;
    }
    static void on_free(dsp_vector *v) { put(v->data); }
    static inline size_t offset_ = 0;
    dsp_alloc_hook a_ = nullptr;
    dsp_realloc_hook r_ = nullptr;
    dsp_free_hook f_ = nullptr;
};

bool same_bits_or_both_nan(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Against the definitions
// ---------------------------------------------------------------------------------------

TEST(Transform, DftMatchesDirectSumForEveryLengthUpTo64)
{
    for (int n = 1; n <= 64; ++n) {
        for (int inverse = 0; inverse <= 1; ++inverse) {
            const std::vector<cd> x = random_complex(n, 100 + n);
            Vec v = Vec::cplx(x);
            v->delta = 0.5;
            ASSERT_EQ(dspi_dft(v.get(), inverse), 0) << n;
            if (n == 1) {  // only the spacing changes
                EXPECT_EQ(v.at(0), x[0]);
                EXPECT_EQ(v->delta, 2.0);
                continue;
            }
            EXPECT_LT(rel_rms(as_complex(v), direct_dft(x, inverse)), 1e-14)
                << "n=" << n << " inverse=" << inverse;
            EXPECT_DOUBLE_EQ(v->delta, 1.0 / (n * 0.5));
        }
        // Real input, forward: complex result of n points.
        const std::vector<double> r = random_real(n, 300 + n);
        Vec v = Vec::real(r);
        ASSERT_EQ(dspi_dft(v.get(), 0), 0);
        if (n > 1) {
            EXPECT_TRUE(v->complex);
            EXPECT_LT(rel_rms(as_complex(v), direct_dft(real_to_complex(r), false)), 1e-14) << n;
        }
    }
}

TEST(Transform, DftMatchesDirectSumAtLargeAndPrimeLengths)
{
    for (int n : {1000, 4095, 10007}) {
        const size_t step = n > 5000 ? 7 : 1;  // every 7th bin of the longest
        for (int inverse = 0; inverse <= 1; ++inverse) {
            const std::vector<cd> x = random_complex(n, n + inverse);
            Vec v = Vec::cplx(x);
            ASSERT_EQ(dspi_dft(v.get(), inverse), 0);
            std::vector<cd> got;
            for (int k = 0; k < n; k += static_cast<int>(step))
                got.push_back(v.at(k));
            EXPECT_LT(rel_rms(got, direct_dft(x, inverse, 0, step)), 1e-13)
                << "n=" << n << " inverse=" << inverse;
        }
    }
}

TEST(Transform, RealTransformsMatchDirectSum)
{
    for (int n = 1; n <= 64; ++n) {
        const std::vector<double> x = random_real(n, 500 + n);
        const std::vector<cd> want = direct_dft(real_to_complex(x), false);
        Vec v = Vec::real(x);
        ASSERT_EQ(dspi_rdft(v.get()), 0) << n;
        ASSERT_EQ(v->points, n / 2 + 1);
        if (n > 1) {
            ASSERT_TRUE(v->complex);
            std::vector<cd> half(want.begin(), want.begin() + n / 2 + 1);
            EXPECT_LT(rel_rms(as_complex(v), half), 1e-14) << n;
        }
        // And back: the inverse rebuilds the other half and keeps the real parts.
        ASSERT_EQ(dspi_irdft(v.get(), n % 2), 0) << n;
        ASSERT_FALSE(v->complex);
        ASSERT_EQ(v->points, n);
        EXPECT_LT(rel_rms(as_complex(v), real_to_complex(x)), 1e-14) << n;
    }
    for (int n : {1000, 4095, 10007}) {
        const std::vector<double> x = random_real(n, n);
        Vec v = Vec::real(x);
        ASSERT_EQ(dspi_rdft(v.get()), 0);
        EXPECT_LT(rel_rms(as_complex(v), direct_dft(real_to_complex(x), false, n / 2 + 1)), 1e-13)
            << n;
    }
}

TEST(Transform, PowerOfTwoRoundTripsUpTo2e20)
{
    for (int m = 0; m <= 20; ++m) {
        const int n = 1 << m;
        const std::vector<cd> x = random_complex(n, m);
        Vec v = Vec::cplx(x);
        v->delta = 1e-6;
        ASSERT_EQ(dspi_fft(v.get(), 0), 0);
        ASSERT_EQ(dspi_fft(v.get(), 1), 0);
        EXPECT_LT(rel_rms(as_complex(v), x), 4e-16 * (m + 1)) << n;
        EXPECT_NEAR(v->delta, 1e-6, 1e-21) << n;

        const std::vector<double> r = random_real(n, m + 50);
        Vec w = Vec::real(r);
        ASSERT_EQ(dspi_rfft(w.get()), 0);
        ASSERT_EQ(dspi_irfft(w.get()), 0) << n;
        EXPECT_LT(rel_rms(as_complex(w), real_to_complex(r)), 4e-16 * (m + 1)) << n;
    }
}

// Relative RMS error against a long-double reference; the figures go to the log.
TEST(Transform, AccuracyAgainstLongDoubleReference)
{
#if defined(__SANITIZE_ADDRESS__)
    const int top = 16;  // the long-double reference is slow under the sanitizers
#else
    const int top = 20;
#endif
    for (int m = 10; m <= top; m += 2) {
        const int n = 1 << m;
        const std::vector<cd> x = random_complex(n, 7 * m);
        std::vector<cld> ref(x.begin(), x.end());
        ref_fft(ref);
        std::vector<cd> want(n);
        for (int i = 0; i < n; ++i)
            want[i] = cd(static_cast<double>(ref[i].real()), static_cast<double>(ref[i].imag()));
        Vec v = Vec::cplx(x);
        ASSERT_EQ(dspi_fft(v.get(), 0), 0);
        const double err = rel_rms(as_complex(v), want);

        const std::vector<double> r = random_real(n, 9 * m);
        std::vector<cld> rref(r.begin(), r.end());
        ref_fft(rref);
        std::vector<cd> rwant(n / 2 + 1);
        for (int i = 0; i <= n / 2; ++i)
            rwant[i] = cd(static_cast<double>(rref[i].real()), static_cast<double>(rref[i].imag()));
        Vec w = Vec::real(r);
        ASSERT_EQ(dspi_rfft(w.get()), 0);
        const double rerr = rel_rms(as_complex(w), rwant);

        const double unit = m * std::ldexp(1.0, -52);
        std::printf("N=2^%-2d complex %.3g real %.3g  (log2(N)*2^-52 = %.3g: x%.2f, x%.2f)\n", m,
                    err, rerr, unit, err / unit, rerr / unit);
        EXPECT_LT(err, 2 * unit) << n;
        EXPECT_LT(rerr, 2 * unit) << n;
    }
}

// ---------------------------------------------------------------------------------------
// Conventions and edge cases
// ---------------------------------------------------------------------------------------

TEST(Transform, FftRejectsLengthsThatAreNotPowersOfTwo)
{
    for (int n : {0, 3, 6, 1000}) {
        Vec v = Vec::real(random_real(n, 1));
        const std::vector<double> before = v.values();
        EXPECT_EQ(dspi_fft(v.get(), 0), -1) << n;
        EXPECT_EQ(dspi_bitrev(v.get()), -1) << n;
        EXPECT_EQ(dspi_bitrev_scale(v.get()), -1) << n;
        EXPECT_EQ(dspi_rfft(v.get()), -1) << n;
        EXPECT_EQ(v.values(), before);
        EXPECT_EQ(v->complex, 0);
        EXPECT_EQ(v->delta, 1.0);
    }
    // Complex input to the real-only transforms.
    Vec c = Vec::cplx({{1, 2}, {3, 4}, {5, 6}, {7, 8}});
    const std::vector<double> before = c.values();
    EXPECT_EQ(dspi_rfft(c.get()), -1);
    EXPECT_EQ(dspi_rdft(c.get()), -1);
    EXPECT_EQ(dspi_dct(c.get(), 0), -1);
    EXPECT_EQ(c.values(), before);
}

TEST(Transform, SmallLengths)
{
    Vec one = Vec::real({5.0});
    one->delta = 4.0;
    ASSERT_EQ(dspi_fft(one.get(), 0), 0);
    EXPECT_EQ(one->complex, 0);
    EXPECT_EQ(one.at(0), cd(5.0));
    EXPECT_EQ(one->delta, 0.25);

    Vec two = Vec::real({3.0, 1.0});
    two->delta = 0.0;
    ASSERT_EQ(dspi_fft(two.get(), 0), 0);
    ASSERT_EQ(two->complex, 1);
    EXPECT_EQ(two.at(0), cd(2.0, 0.0));
    EXPECT_EQ(two.at(1), cd(1.0, 0.0));
    EXPECT_EQ(two->delta, DSP_HUGE);

    Vec r2 = Vec::real({3.0, 1.0});
    ASSERT_EQ(dspi_rfft(r2.get()), 0);
    EXPECT_EQ(r2->points, 2);
    EXPECT_EQ(r2.at(0), cd(2.0, 0.0));
    EXPECT_EQ(r2.at(1), cd(1.0, 0.0));

    Vec z = Vec::real({});
    z->delta = 0.0;
    ASSERT_EQ(dspi_dft(z.get(), 0), 0);
    EXPECT_EQ(z->delta, DSP_HUGE);
}

TEST(Transform, OneSidedLengthsAndReconstruction)
{
    struct Case {
        int n, odd, spectrum, back;
    } cases[] = {{6, 0, 4, 6}, {8, 0, 5, 8}, {7, 1, 4, 7}};
    for (const Case &c : cases) {
        Vec v = Vec::real(random_real(c.n, c.n));
        ASSERT_EQ(dspi_rdft(v.get()), 0);
        EXPECT_EQ(v->points, c.spectrum);
        ASSERT_EQ(dspi_irdft(v.get(), c.odd), 0);
        EXPECT_EQ(v->points, c.back);
    }
    // A 4-point spectrum read as that of an odd signal gives 7 samples.
    Vec s = Vec::cplx({{1, 0}, {2, 1}, {3, -1}, {4, 2}});
    ASSERT_EQ(dspi_irdft(s.get(), 1), 0);
    EXPECT_EQ(s->points, 7);

    Vec two = Vec::cplx({{1, 0}, {2, 3}});
    ASSERT_EQ(dspi_orecon(two.get(), 0), 0);
    EXPECT_EQ(two->points, 2);
    ASSERT_EQ(dspi_orecon(two.get(), 1), 0);
    ASSERT_EQ(two->points, 3);
    EXPECT_EQ(two.at(2), cd(2, -3));

    Vec c = Vec::cplx({{1, 0}, {2, 3}, {4, 5}});
    ASSERT_EQ(dspi_recon(c.get()), 0);
    ASSERT_EQ(c->points, 4);
    EXPECT_EQ(c.at(3), cd(2, -3));
    Vec r = Vec::real({1, 2, 3});
    ASSERT_EQ(dspi_orecon(r.get(), 1), 0);
    EXPECT_EQ(r.values(), (std::vector<double>{1, 2, 3, 3, 2}));
}

TEST(Transform, BitReversalPermutesByTheTables)
{
    // Large lengths walk the pair list in tiles, of different shapes for even and odd m.
    for (int m = 0; m <= 17; ++m) {
        const int n = 1 << m;
        std::vector<double> idx(n);
        for (int i = 0; i < n; ++i)
            idx[i] = i;
        Vec v = Vec::real(idx);
        ASSERT_EQ(dspi_bitrev(v.get()), 0);
        Vec s = Vec::cplx(std::vector<cd>(idx.begin(), idx.end()));
        ASSERT_EQ(dspi_bitrev_scale(s.get()), 0);
        for (int i = 0; i < n; ++i) {
            unsigned r = 0;
            for (int b = 0; b < m; ++b)
                r |= ((static_cast<unsigned>(i) >> b) & 1u) << (m - 1 - b);
            ASSERT_EQ(v->data[i], r) << "m=" << m << " i=" << i;
            ASSERT_EQ(s.at(i), cd(r / static_cast<double>(n), 0.0)) << "m=" << m << " i=" << i;
        }
    }
}

TEST(Transform, TwiddleTableHoldsTheTriples)
{
    for (int m = 2; m <= 14; ++m) {
        const long long n = 1LL << m;
        const double *t = dsp::fft::twiddles(m);
        ASSERT_NE(t, nullptr);
        double worst = 0;
        for (long long k = 0; k < n / 4; ++k)
            for (int three = 0; three <= 1; ++three) {
                const long double a = 2 * kPiL * static_cast<long double>(three ? 3 * k : k) /
                                      static_cast<long double>(n);
                const long double c = std::cos(a), s = std::sin(a);
                const double *e = t + 6 * k + 3 * three;
                worst = std::max({worst, std::fabs(static_cast<double>(e[0] - c)),
                                  std::fabs(static_cast<double>(e[1] + (c + s))),
                                  std::fabs(static_cast<double>(e[2] - (s - c)))});
            }
        EXPECT_LT(worst, 1e-14) << n;
    }
    const double *t8 = dsp::fft::twiddles(3);
    EXPECT_EQ(t8[6], 0.7071067811865476);
    EXPECT_EQ(t8[7], -1.4142135623730951);
    EXPECT_EQ(t8[8], 0.0);
}

TEST(Transform, DftPowerEqualsThePowerOfTheSpectrumBitForBit)
{
    struct Case {
        int n, start, count;
        bool complex;
    } cases[] = {
        {8192, 8192 - 1654, 3309, true},  // bins around zero frequency, wrapping
        {8192, 100, 50, true},
        {4096, 0, 4096, true},
        {1000, 990, 20, true},
        {1024, 1023, 1, false},
        {77, 5, 77, true},
        {2, 1, 2, false},
        {1, 0, 1, false},
        {1, 0, 1, true},
        {64, 3, 0, true},
    };
    for (const Case &c : cases) {
        const std::vector<cd> x = random_complex(c.n, c.n + c.start);
        std::vector<double> re(c.n);
        for (int i = 0; i < c.n; ++i)
            re[i] = x[i].real();
        auto make = [&] { return c.complex ? Vec::cplx(x) : Vec::real(re); };
        Vec want = make();
        want->delta = 0.25;
        ASSERT_EQ(dspi_dft(want.get(), 0), 0);
        for (double scale : {1.0, 0.37}) {
            Vec v = make();
            v->delta = 0.25;
            std::vector<double> power(c.count + 1, -7.0);
            ASSERT_EQ(dspi_dft_power(v.get(), c.start, c.count, scale, power.data()), 0) << c.n;
            for (int i = 0; i < c.count; ++i) {
                const cd z = want.at((c.start + i) % c.n);
                const double p = (z.real() * z.real() + z.imag() * z.imag()) * scale;
                ASSERT_TRUE(same_bits_or_both_nan(power[i], p)) << c.n << " i=" << i;
            }
            EXPECT_EQ(power[c.count], -7.0) << c.n;  // nothing beyond the range
            EXPECT_EQ(v->points, c.n);
            EXPECT_EQ(v->complex, want->complex);
            EXPECT_EQ(v->delta, want->delta);
        }
    }
    // Bad ranges and lengths leave the vector as it was.
    double p[4];
    for (const Case &c : std::vector<Case>{{0, 0, 0, true},
                                           {8, 8, 1, true},
                                           {8, -1, 1, true},
                                           {8, 0, 9, true},
                                           {8, 0, -1, true}}) {
        Vec v = Vec::cplx(random_complex(c.n, 1));
        const std::vector<double> before = v.values();
        EXPECT_EQ(dspi_dft_power(v.get(), c.start, c.count, 1.0, p), -1) << c.start;
        EXPECT_EQ(v.values(), before);
        EXPECT_EQ(v->delta, 1.0);
    }
    Vec v = Vec::cplx(random_complex(8, 1));
    EXPECT_EQ(dspi_dft_power(v.get(), 0, 1, 1.0, nullptr), -1);
    EXPECT_EQ(dspi_dft_power(v.get(), 0, 0, 1.0, nullptr), 0);
}

TEST(Transform, CfFftWorksOnTheCallersArray)
{
    const std::vector<cd> x = random_complex(16, 3);
    std::vector<double> raw(32);
    std::memcpy(raw.data(), x.data(), sizeof(double) * 32);
    ASSERT_EQ(cf_dspi_fft(raw.data(), 16, 1, 0), 0);
    const std::vector<cd> want = direct_dft(x, false);
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(raw[2 * i], want[i].real(), 1e-15);
        EXPECT_NEAR(raw[2 * i + 1], want[i].imag(), 1e-15);
    }
    EXPECT_EQ(cf_dspi_fft(raw.data(), 12, 1, 0), -1);
    // Real data: the transform runs in storage of its own, the array is left alone.
    std::vector<double> real = {1, 2, 3, 4};
    EXPECT_EQ(cf_dspi_fft(real.data(), 4, 0, 0), 0);
    EXPECT_EQ(real, (std::vector<double>{1, 2, 3, 4}));
}

// ---------------------------------------------------------------------------------------
// DCT, Hilbert, analytic signal
// ---------------------------------------------------------------------------------------

TEST(Transform, DctMatchesDefinitionAndRoundTrips)
{
    // The reference sums in long double; where that is only double (32-bit ARM) its own
    // rounding reaches 1e-15 at n = 100.
    const double tol = LDBL_MANT_DIG > DBL_MANT_DIG ? 1e-15 : 3e-15;
    for (int n : {1, 2, 3, 4, 5, 8, 12, 15, 16, 33, 64, 100}) {
        const std::vector<double> x = random_real(n, 40 + n);
        for (unsigned scaled : {0u, DSP_DCT_SCALED}) {
            Vec v = Vec::real(x);
            v->delta = 0.125;
            ASSERT_EQ(dspi_dct(v.get(), scaled), 0) << n;
            ASSERT_EQ(v->points, n);
            ASSERT_EQ(v->complex, 0);
            EXPECT_DOUBLE_EQ(v->delta, 1.0 / (2 * n * 0.125));
            for (int k = 0; k < n; ++k) {
                long double s = 0;
                for (int i = 0; i < n; ++i)
                    s += x[i] * std::cos(kPiL * k * (2 * i + 1) / (2.0L * n));
                s /= n;
                if (scaled)
                    s *= k == 0 ? 1.4142135623730951L : 2.0L;
                EXPECT_NEAR(v->data[k], static_cast<double>(s), tol) << n << " k=" << k;
            }
            ASSERT_EQ(dspi_dct(v.get(), DSP_DCT_INVERSE | scaled), 0);
            ASSERT_EQ(v->points, n);
            for (int i = 0; i < n; ++i)
                EXPECT_NEAR(v->data[i], x[i], 1e-14) << n << " i=" << i;
            EXPECT_DOUBLE_EQ(v->delta, 0.125);
        }
    }
    Vec empty = Vec::real({});
    empty->delta = 4.0;
    ASSERT_EQ(dspi_dct(empty.get(), 0), 0);
    EXPECT_EQ(empty->delta, 0.125);
}

TEST(Transform, HilbertOfCosineIsSineAndAnalyticSignalAddsIt)
{
    for (int n : {16, 30, 31, 64}) {
        std::vector<double> c(n), s(n);
        for (int i = 0; i < n; ++i) {
            c[i] = std::cos(2 * M_PI * 3 * i / n);
            s[i] = std::sin(2 * M_PI * 3 * i / n);
        }
        Vec h = Vec::real(c);
        ASSERT_EQ(dspi_hilbert(h.get()), 0);
        ASSERT_EQ(h->complex, 0);
        ASSERT_EQ(h->points, n);
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(h->data[i], s[i], 1e-14) << n;

        Vec a = Vec::real(c);
        ASSERT_EQ(dspi_analytic(a.get()), 0);
        ASSERT_EQ(a->complex, 1);
        ASSERT_EQ(a->points, n);
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(a.at(i).real(), c[i], 1e-14);
            EXPECT_NEAR(a.at(i).imag(), s[i], 1e-14);
        }
    }
    // A complex input stays complex; the zero-frequency part is removed.
    Vec z = Vec::cplx({{1, 1}, {1, 1}, {1, 1}});
    ASSERT_EQ(dspi_hilbert(z.get()), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_LT(std::abs(z.at(i)), 1e-15);
}

// ---------------------------------------------------------------------------------------
// Caches and failures
// ---------------------------------------------------------------------------------------

TEST(Transform, RepeatedTransformsMakeNoHeapCalls)
{
    ASSERT_EQ(dsp_free_internal(), 0);
    CountingAllocator count;
    Vec c = Vec::cplx(random_complex(1024, 1));
    Vec r = Vec::real(random_real(1024, 2));
    Vec d = Vec::cplx(random_complex(1000, 3));
    Vec k = Vec::real(random_real(300, 4));
    Vec h = Vec::real(random_real(77, 5));
    auto pass = [&] {
        for (int inverse = 0; inverse <= 1; ++inverse) {
            ASSERT_EQ(dspi_fft(c.get(), inverse), 0);
            ASSERT_EQ(dspi_dft(d.get(), inverse), 0);  // alternating directions, one length
            ASSERT_EQ(dspi_dct(k.get(), inverse ? DSP_DCT_INVERSE : 0), 0);
        }
        ASSERT_EQ(dspi_rfft(r.get()), 0);
        ASSERT_EQ(dspi_irfft(r.get()), 0);
        ASSERT_EQ(dspi_hilbert(h.get()), 0);
    };
    pass();
    const int first = count.calls();
    EXPECT_GT(first, 0);
    for (int i = 0; i < 3; ++i)
        pass();
    EXPECT_EQ(count.calls(), first);
}

TEST(Transform, FreeInternalRebuildsTheSameResults)
{
    const std::vector<cd> x = random_complex(1000, 11);
    auto run = [&] {
        Vec v = Vec::cplx(x);
        EXPECT_EQ(dspi_dft(v.get(), 0), 0);
        Vec w = Vec::cplx(std::vector<cd>(x.begin(), x.begin() + 512));
        EXPECT_EQ(dspi_fft(w.get(), 1), 0);
        Vec k = Vec::real(random_real(50, 2));
        EXPECT_EQ(dspi_dct(k.get(), 0), 0);
        std::vector<double> all = v.values(), b = w.values(), c = k.values();
        all.insert(all.end(), b.begin(), b.end());
        all.insert(all.end(), c.begin(), c.end());
        return all;
    };
    const std::vector<double> first = run();
    ASSERT_EQ(dsp_free_internal(), 0);
    EXPECT_EQ(run(), first);
    ASSERT_EQ(dsp_free_internal(), 0);
    ASSERT_EQ(dsp_free_internal(), 0);  // releasing empty caches is harmless
    EXPECT_EQ(run(), first);
}

TEST(Transform, FailedCacheAllocationLeavesVectorAndCachesUsable)
{
    const std::vector<cd> x = random_complex(1000, 12);
    Vec want = Vec::cplx(x);
    ASSERT_EQ(dspi_dft(want.get(), 0), 0);

    ASSERT_EQ(dsp_free_internal(), 0);
    {
        FailingAllocator fail;
        for (int n : {64, 1000}) {
            // Storage obtained outside the failing hooks.
            dsp_vector v;
            dsp_init(&v);
            std::vector<double> block(2 * n, 1.0);
            v.data = block.data();
            v.points = n;
            v.complex = 1;
            const std::vector<double> before = block;
            EXPECT_EQ(dspi_dft(&v, 0), -1) << n;
            EXPECT_EQ(block, before) << n;  // the tables fail before the samples are touched
            EXPECT_EQ(v.data, block.data());
            EXPECT_EQ(v.delta, 1.0);
            dsp_destroy(&v);
        }
        dsp_vector r;
        dsp_init(&r);
        std::vector<double> block(40, 2.0);
        r.data = block.data();
        r.points = 40;
        EXPECT_EQ(dspi_dct(&r, 0), -1);
        EXPECT_EQ(block, std::vector<double>(40, 2.0));
        dsp_destroy(&r);
    }
    // Nothing half-built was kept: the same call now succeeds with the same result.
    Vec v = Vec::cplx(x);
    ASSERT_EQ(dspi_dft(v.get(), 0), 0);
    EXPECT_EQ(v.values(), want.values());
    // A failure in the middle of a warm cache (the vector cannot grow) leaves the cache usable.
    Vec g = Vec::real(random_real(700, 1));
    {
        FailingAllocator fail;
        EXPECT_EQ(dspi_dft(g.get(), 0), -1);
    }
    Vec again = Vec::cplx(x);
    ASSERT_EQ(dspi_dft(again.get(), 0), 0);
    EXPECT_EQ(again.values(), want.values());
}

// ---------------------------------------------------------------------------------------
// The SIMD butterflies and their scalar twin
// ---------------------------------------------------------------------------------------

TEST(Transform, SimdButterfliesMatchScalarTwin)
{
    std::printf("SIMD path: %s\n", dsp::fft::simd_name());
    const double specials[] = {NAN, INFINITY, -INFINITY, 4.9e-324, -2.2e-308, 1e300, -0.0};
    // 2^17: stages above 2^16 read the triples directly instead of the register layout.
    for (int m : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 17}) {
        const int n = 1 << m;
        const double *tw = m >= 2 ? dsp::fft::twiddles(m) : nullptr;
        // Data on a 32-byte boundary and 16 bytes past one take different SIMD paths. Room for
        // up to 3 doubles of alignment (8-byte heaps) and the shift.
        std::vector<double> store(2 * n + 8);
        double *base = store.data();
        while (reinterpret_cast<std::uintptr_t>(base) % 32 != 0)
            ++base;
        for (int shift : {0, 2})
            for (int inverse = 0; inverse <= 1; ++inverse)
                for (int with_specials = 0; with_specials <= 1; ++with_specials) {
                    std::vector<cd> z = random_complex(n, 60 + m);
                    std::vector<double> a(2 * n);
                    std::memcpy(a.data(), z.data(), sizeof(double) * 2 * n);
                    if (with_specials)
                        for (size_t i = 0; i < a.size(); i += 7)
                            a[i] = specials[(i / 7) % 7];
                    double *b = base + shift;
                    std::memcpy(b, a.data(), sizeof(double) * 2 * n);
                    dsp::fft::complex_butterflies(a.data(), n, tw, inverse,
                                                  dsp::fft::Kernels::Scalar);
                    dsp::fft::complex_butterflies(b, n, tw, inverse, dsp::fft::Kernels::Simd);
                    for (int i = 0; i < 2 * n; ++i)
                        ASSERT_TRUE(same_bits_or_both_nan(a[i], b[i]))
                            << "n=" << n << " shift=" << shift << " inverse=" << inverse
                            << " i=" << i << ": " << a[i] << " vs " << b[i];
                }
    }
}

TEST(Transform, RealSimdButterfliesMatchScalarTwin)
{
    const double specials[] = {NAN, INFINITY, -INFINITY, 4.9e-324, -2.2e-308, 1e300, -0.0};
    for (int m : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 17}) {
        const int n = 1 << m;
        const double *tw = dsp::fft::twiddles(m);
        std::vector<double> store(n + 8);  // up to 3 doubles of alignment and 3 of shift
        double *base = store.data();
        while (reinterpret_cast<std::uintptr_t>(base) % 32 != 0)
            ++base;
        for (int shift = 0; shift < 4; ++shift)
            for (int with_specials = 0; with_specials <= 1; ++with_specials) {
                std::vector<double> a = random_real(n, 80 + m);
                if (with_specials)
                    for (size_t i = 0; i < a.size(); i += 7)
                        a[i] = specials[(i / 7) % 7];
                double *b = base + shift;
                std::memcpy(b, a.data(), sizeof(double) * n);
                dsp::fft::real_butterflies(a.data(), n, tw, dsp::fft::Kernels::Scalar);
                dsp::fft::real_butterflies(b, n, tw, dsp::fft::Kernels::Simd);
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE(same_bits_or_both_nan(a[i], b[i]))
                        << "n=" << n << " shift=" << shift << " i=" << i << ": " << a[i] << " vs "
                        << b[i];
            }
        // The whole transform, whose last butterfly writes the bins directly, against the
        // scaled reversal, the scalar butterflies and the unpacking of the half-complex order.
        // Output 16 bytes off a 32-byte boundary or on one stores different bins in halves.
        const std::vector<double> x = random_real(n, 90 + m);
        Vec r = Vec::real(x);
        ASSERT_EQ(dspi_bitrev_scale(r.get()), 0);  // builds the tables outside the hooks
        std::vector<double> hc = r.values();
        dsp::fft::real_butterflies(hc.data(), n, tw, dsp::fft::Kernels::Scalar);
        for (size_t offset : {0, 16}) {
            OffsetAllocator place(offset);
            Vec v = Vec::real(x);
            ASSERT_EQ(dspi_rfft(v.get()), 0);
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(v->data) % 32, offset);
            ASSERT_EQ(v->points, n / 2 + 1);
            for (int k = 0; k <= n / 2; ++k) {
                const double re = hc[k], im = k == 0 || k == n / 2 ? 0.0 : hc[n - k];
                ASSERT_TRUE(same_bits_or_both_nan(v->data[2 * k], re)) << n << " bin " << k;
                ASSERT_TRUE(same_bits_or_both_nan(v->data[2 * k + 1], im)) << n << " bin " << k;
            }
        }
    }
}
