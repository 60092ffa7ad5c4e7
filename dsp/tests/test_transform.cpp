// Fourier transforms: definitions, conventions, tables, caches, failures, kernels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "dsp.h"
#include "dsp_internal.h"
#include "test_util.h"
#include "transform_kernels.h"
#include "transform_ref.h"
#include "transform_tables.h"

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

// Radix-2 reference FFT in long double (forward, divided by N).
void ref_fft(std::vector<cld> &a)
{
    dsptest::ref_fft_pow2(a, -1);
    for (cld &c : a)
        c /= static_cast<long double>(a.size());
}

// Allocator hooks that place every block `offset` bytes past a 64-byte boundary, so that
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
        char *raw = static_cast<char *>(std::aligned_alloc(64, (n + 128) / 64 * 64));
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

// Every twiddle of the plans, the real split tables and the chirps within one unit in the last
// place of the exact root.
TEST(Transform, TablesHoldTheRootsToOneUlp)
{
    auto ulps = [](double got, long double exact) {
        const double e = static_cast<double>(exact);
        const double ulp = std::nextafter(std::fabs(e), INFINITY) - std::fabs(e);
        return static_cast<double>(std::fabs(static_cast<long double>(got) - exact) / ulp);
    };
    double worst = 0;
    for (int n : {8, 12, 64, 100, 1000, 1536, 4096, 4095, 65536, 3 * 5 * 7 * 11 * 13}) {
        const dsp::fft::Plan *p = dsp::fft::plan(n);
        ASSERT_NE(p, nullptr) << n;
        ASSERT_GE(p->work, n);
        for (int q = 0; q < p->passes; ++q) {
            const dsp::fft::Pass &ps = p->pass[q];
            if (ps.ido == 1)
                continue;
            const long long len = static_cast<long long>(ps.radix) * ps.ido;
            for (int first = 0; first <= (ps.ido % 2 == 0 ? 1 : 0); ++first) {
                const double *t = p->tw + (first ? ps.tw_odd : ps.tw);
                for (long long i0 = first; i0 < ps.ido; i0 += 2)
                    for (int m = 1; m < ps.radix; ++m)
                        for (int lane = 0; lane < 2; ++lane, t += 2) {
                            const long long i = i0 + lane;
                            if (i >= ps.ido) {
                                EXPECT_EQ(t[0], 0.0);
                                continue;
                            }
                            const cld w = dsptest::root_ld(m * i, len, -1);
                            worst = std::max({worst, ulps(t[0], w.real()), ulps(t[1], w.imag())});
                        }
            }
        }
    }
    for (int n : {4, 6, 8, 1000, 4096}) {
        const double *r = dsp::fft::split(n);
        ASSERT_NE(r, nullptr);
        for (int k = 0; k <= n / 4; ++k) {  // -j e^(-2 pi j k / n)
            const cld w = cld(0, -1) * dsptest::root_ld(k, n, -1);
            worst = std::max({worst, ulps(r[2 * k], w.real()), ulps(r[2 * k + 1], w.imag())});
        }
    }
    const dsp::fft::Chirp *c = dsp::fft::chirp(1009, false);
    ASSERT_NE(c, nullptr);
    EXPECT_GE(c->m, 2 * 1009 - 2);
    for (long long k = 0; k < 1009; ++k) {
        const cld w = dsptest::root_ld(k * k % 2018, 2018, -1);
        worst =
            std::max({worst, ulps(c->chirp[2 * k], w.real()), ulps(c->chirp[2 * k + 1], w.imag())});
    }
    // Without a long double wider than double (32-bit ARM) the reference is off by up to an ulp
    // itself.
    EXPECT_LE(worst, std::numeric_limits<long double>::digits > 53 ? 1.0 : 2.0);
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
                for (int i = 0; i < n; ++i)  // cos(2 pi k (2i + 1) / 4n), the angle reduced
                    s +=
                        x[i] * dsptest::root_ld(static_cast<long long>(k) * (2 * i + 1), 4LL * n, 1)
                                   .real();
                s /= n;
                if (scaled)
                    s *= k == 0 ? 1.4142135623730951L : 2.0L;
                EXPECT_NEAR(v->data[k], static_cast<double>(s), 1e-15) << n << " k=" << k;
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
    Vec z = Vec::cplx(random_complex(1009, 6));   // chirp-z
    Vec e = Vec::real(random_real(2 * 1009, 7));  // real, half length by chirp-z
    Vec m = Vec::real(random_real(3000, 8));      // real, half length mixed radix
    std::vector<double> power(500);
    auto pass = [&] {
        for (int inverse = 0; inverse <= 1; ++inverse) {
            ASSERT_EQ(dspi_fft(c.get(), inverse), 0);
            ASSERT_EQ(dspi_dft(d.get(), inverse), 0);  // alternating directions, one length
            ASSERT_EQ(dspi_dct(k.get(), inverse ? DSP_DCT_INVERSE : 0), 0);
            ASSERT_EQ(dspi_dft(z.get(), inverse), 0);
        }
        ASSERT_EQ(dspi_rfft(r.get()), 0);
        ASSERT_EQ(dspi_irfft(r.get()), 0);
        ASSERT_EQ(dspi_hilbert(h.get()), 0);
        for (Vec *v : {&e, &m}) {
            ASSERT_EQ(dspi_rdft(v->get()), 0);
            ASSERT_EQ(dspi_irdft(v->get(), 0), 0);
        }
        ASSERT_EQ(dspi_dft_power(c.get(), 1000, 500, 1.0, power.data()), 0);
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
        for (int n : {64, 1000, 1009}) {  // power of two, mixed radix, chirp-z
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
        for (int n : {40, 64, 3000}) {  // the DCT; real transforms whose tables fail
            dsp_vector r;
            dsp_init(&r);
            std::vector<double> block(n, 2.0);
            r.data = block.data();
            r.points = n;
            EXPECT_EQ(n == 40 ? dspi_dct(&r, 0) : dspi_rdft(&r), -1) << n;
            EXPECT_EQ(block, std::vector<double>(n, 2.0)) << n;
            EXPECT_EQ(r.data, block.data());
            dsp_destroy(&r);
        }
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
// The vector kernels and their portable twins
// ---------------------------------------------------------------------------------------

namespace {

// Values with NaN, infinities, subnormals, huge values and -0 among the random ones.
std::vector<double> with_specials(size_t count, unsigned seed, bool specials)
{
    const double odd[] = {NAN, INFINITY, -INFINITY, 4.9e-324, -2.2e-308, 1e300, -0.0};
    std::vector<double> x = random_real(static_cast<int>(count), seed);
    if (specials)
        for (size_t i = 3; i < x.size(); i += 37)
            x[i] = odd[(i / 37) % 7];
    return x;
}

// A copy of x starting offset bytes past a 64-byte boundary, inside store.
double *placed(std::vector<double> &store, const std::vector<double> &x, size_t offset)
{
    store.assign(x.size() + 16, 0.0);
    double *p = store.data();
    while (reinterpret_cast<std::uintptr_t>(p) % 64 != 0)
        ++p;
    p += offset / sizeof(double);
    std::copy(x.begin(), x.end(), p);
    return p;
}

void expect_same_bits(const double *a, const double *b, size_t count, const char *what, int n,
                      size_t offset)
{
    for (size_t i = 0; i < count; ++i)
        ASSERT_TRUE(same_bits_or_both_nan(a[i], b[i]))
            << what << " n=" << n << " offset=" << offset << " i=" << i << ": " << a[i] << " vs "
            << b[i];
}

}  // namespace

TEST(Transform, VectorKernelsMatchPortableTwins)
{
    const dsp::FftKernels &vk = DSP_KERNELS(fft_kernels), &tk = DSP_KERNELS(fft_twins);
    std::printf("kernel path %s, vector form %s\n", dsp_kernel_path(),
                dsp::kernel_path() == dsp::KernelPath::base ? dsp::base::fft_vector_name
#if defined(RF_DISPATCH_AVX2)
                                                            : dsp::avx2::fft_vector_name);
#else
                                                            : "?");
#endif
    std::vector<double> sa, sb;
    // Every radix in every place, odd and even ido and l1, the passes of whole lines (4096 and
    // up), the longest plans.
    for (int n : {1,    2,    3,    4,    5,    6,    7,     8,     9,      11,  13,
                  16,   24,   30,   32,   64,   100,  105,   128,   243,    256, 1000,
                  1536, 2048, 3000, 4095, 4096, 8192, 20480, 65536, 1 << 17}) {
        const dsp::fft::Plan *p = dsp::fft::plan(n);
        ASSERT_NE(p, nullptr) << n;
        double *w = dsp::fft::work(p->work);
        ASSERT_NE(w, nullptr);
        for (size_t offset : {0, 16, 32, 48})
            for (int inverse = 0; inverse <= 1; ++inverse)
                for (int specials = 0; specials <= 1; ++specials) {
                    if (n >= 8192 && specials)
                        continue;
                    const std::vector<double> x = with_specials(2 * n, n + inverse, specials);
                    double *a = placed(sa, x, offset), *b = placed(sb, x, offset);
                    const double scale = inverse ? 1.0 : 1.0 / n;
                    vk.dft(p, a, w, inverse, scale);
                    tk.dft(p, b, w, inverse, scale);
                    expect_same_bits(a, b, x.size(), "dft", n, offset);
                }
    }
    for (int h : {2, 3, 4, 5, 8, 9, 15, 64, 500, 1024}) {
        const double *r = dsp::fft::split(2 * h);
        ASSERT_NE(r, nullptr);
        for (size_t offset : {0, 16, 32, 48})
            for (int specials = 0; specials <= 1; ++specials) {
                const std::vector<double> x = with_specials(2 * h + 2, h, specials);
                double *a = placed(sa, x, offset), *b = placed(sb, x, offset);
                vk.real_forward(a, h, r, 0.25 / h);
                tk.real_forward(b, h, r, 0.25 / h);
                expect_same_bits(a, b, x.size(), "real_forward", h, offset);
                vk.real_inverse(a, h, r);
                tk.real_inverse(b, h, r);
                expect_same_bits(a, b, x.size(), "real_inverse", h, offset);
            }
    }
    for (int n : {0, 1, 2, 3, 7, 64, 1001}) {
        // One double past the last product's operand, as the kernels may read it.
        const std::vector<double> c = with_specials(2 * n + 1, 5 * n + 1, true);
        for (size_t offset : {0, 16, 32, 48}) {
            const std::vector<double> x = with_specials(4 * n + 4, 3 * n, true);
            double *a = placed(sa, x, offset), *b = placed(sb, x, offset);
            vk.chirp_in(a, c.data(), n, 2 * n + 1);
            tk.chirp_in(b, c.data(), n, 2 * n + 1);
            vk.cmul(a, c.data(), n);
            tk.cmul(b, c.data(), n);
            vk.chirp_out(a, c.data(), n, 0.37);
            tk.chirp_out(b, c.data(), n, 0.37);
            vk.chirp_out(a, c.data(), n, 1.0);
            tk.chirp_out(b, c.data(), n, 1.0);
            expect_same_bits(a, b, x.size(), "chirp products", n, offset);
            if (n > 0) {
                std::vector<double> pa(n + 1, 7.0), pb(n + 1, 7.0);
                vk.power(a, n, n / 3, n, 0.5, pa.data());
                tk.power(b, n, n / 3, n, 0.5, pb.data());
                expect_same_bits(pa.data(), pb.data(), pa.size(), "power", n, offset);
            }
        }
    }
}

// The transforms give the same bits wherever the samples start: the vector forms line up with
// the data but compute the same operations.
TEST(Transform, ResultsDoNotDependOnTheDataAlignment)
{
    ASSERT_EQ(dsp_free_internal(), 0);
    {
        // Build the tables outside the offset hooks (their blocks must not be placed).
        for (int n : {64, 1000, 1009, 4096, 3000, 1536, 4095})
            for (int inverse = 0; inverse <= 1; ++inverse) {
                Vec v = Vec::cplx(random_complex(n, 1));
                ASSERT_EQ(dspi_dft(v.get(), inverse), 0);
                Vec r = Vec::real(random_real(n, 1));
                ASSERT_EQ(dspi_rdft(r.get()), 0);
                ASSERT_EQ(dspi_irdft(r.get(), n % 2), 0);
            }
    }
    for (int n : {64, 1000, 1009, 4096, 3000, 1536, 4095}) {
        std::vector<std::vector<double>> first;
        for (size_t offset : {0, 16, 32, 48}) {
            std::vector<std::vector<double>> got;
            {
                OffsetAllocator place(offset);
                for (int inverse = 0; inverse <= 1; ++inverse) {
                    Vec v = Vec::cplx(random_complex(n, 2));
                    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(v->data) % 64, offset);
                    ASSERT_EQ(dspi_dft(v.get(), inverse), 0);
                    got.push_back(v.values());
                }
                Vec r = Vec::real(random_real(n, 3));
                ASSERT_EQ(dspi_rdft(r.get()), 0);
                got.push_back(r.values());
                ASSERT_EQ(dspi_irdft(r.get(), n % 2), 0);
                got.push_back(r.values());
            }
            if (first.empty()) {
                first = got;
                continue;
            }
            for (size_t k = 0; k < got.size(); ++k) {
                ASSERT_EQ(got[k].size(), first[k].size());
                for (size_t i = 0; i < got[k].size(); ++i)
                    ASSERT_TRUE(same_bits_or_both_nan(got[k][i], first[k][i]))
                        << "n=" << n << " offset=" << offset << " transform " << k << " i=" << i;
            }
        }
    }
}
