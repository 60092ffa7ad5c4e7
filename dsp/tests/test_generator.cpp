// Generators: lines, the rotation oscillators against direct evaluation, the random
// distributions (exactly from scripted draws, and in distribution from the shared source) and
// the built-in half filters.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numeric>
#include <vector>

#include "dsp.h"
#include "dsp_internal.h"
#include "generator.h"
#include "test_util.h"

using dsptest::Vec;
using cd = std::complex<double>;

namespace {

constexpr double kPi = 3.141592653589793;

Vec sized(int n, bool complex, double delta = 1.0)
{
    Vec v;
    v->points = n;
    v->complex = complex ? 1 : 0;
    v->delta = delta;
    return v;
}

// A scripted 15-bit source.
struct Script {
    std::vector<int> values;
    size_t next = 0;
    int operator()() { return values.at(next++); }
};

}  // namespace

TEST(Generator, Line)
{
    Vec v = sized(4, false, 0.5);
    ASSERT_EQ(dspc_line(v.get(), 2.0, 1.0), 0);
    EXPECT_EQ(v.values(), (std::vector<double>{1, 2, 3, 4}));
    Vec z = sized(3, true, 1.0);
    ASSERT_EQ(dspc_line(z.get(), -1.0, 0.5), 0);
    EXPECT_EQ(z.values(), (std::vector<double>{0.5, 0, -0.5, 0, -1.5, 0}));
}

TEST(Generator, OscillatorsFollowDirectEvaluation)
{
    Vec ones = sized(5, false);
    ASSERT_EQ(dspc_cos(ones.get(), 0.0, 0.0), 0);
    EXPECT_EQ(ones.values(), std::vector<double>(5, 1.0));
    Vec quarter = sized(4, false, 0.25);
    ASSERT_EQ(dspc_cos(quarter.get(), 1.0, 0.0), 0);
    const std::vector<double> q = quarter.values(), want = {1, 0, -1, 0};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(q[i], want[i], 1e-15);
    // Long runs stay within a few ulps of cos/sin thanks to the re-anchoring every 256.
    const double freq = 0.1234567, phase = 0.7, delta = 0.0123;
    Vec c = sized(3000, true, delta), e = sized(3000, true, delta), r = sized(3000, false, delta);
    ASSERT_EQ(dspc_cos(c.get(), freq, phase), 0);
    ASSERT_EQ(dspc_cexp(e.get(), freq, phase), 0);
    ASSERT_EQ(dspc_cexp(r.get(), freq, phase), 0);  // a real vector: as dspc_cos
    // Angles stay below 30 rad, so that the anchors' own rounding stays below 4e-15 and the
    // rotation's is what is measured.
    const double step = delta * freq * (2 * kPi);
    double worst = 0;
    for (int n = 0; n < 3000; ++n) {
        const double a = n * step + phase;
        worst = std::max(worst, std::abs(e.at(n) - cd(std::cos(a), std::sin(a))));
        worst = std::max(worst, std::abs(c.at(n) - cd(std::cos(a), 0)));
        EXPECT_EQ(r.at(n).real(), c.at(n).real());
    }
    EXPECT_LT(worst, 3e-14);
    EXPECT_EQ(c->complex, 1);
    EXPECT_EQ(r->complex, 0);
}

TEST(Generator, UniformAndPolarFromScriptedDraws)
{
    // u = (((r1 2^-15 + r2) 2^-15 + r3) 2^-15 + r4) 2^-15: the fourth draw is the most
    // significant.
    Script s{{1, 0, 0, 16384}};
    EXPECT_EQ(dsp::uniform_from(s), 0.5 + std::ldexp(1.0, -60));
    // Polar method: (a, b) = (2u - 1, 2u' - 1); the first pair (s >= 1) is rejected.
    Script p{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 24576, 0, 0, 0, 8192}};
    dsp::PolarGaussian g;
    const double a = 0.5, b = -0.5, sq = a * a + b * b;
    const double f = std::sqrt(-2.0 * std::log(sq) / sq);
    EXPECT_EQ(g(p), f * b);
    EXPECT_EQ(g(p), f * a);  // the held value: no draw
    EXPECT_EQ(p.next, p.values.size());
}

TEST(Generator, RandomDistributions)
{
    // Tolerances are six standard errors of the sample mean and of the sample variance
    // (sqrt((m4 - var^2) / n), m4 the distribution's fourth central moment).
    struct Case {
        int type;
        bool complex;
        double mean, var, m4;  // per component
        double lo, hi;
    } cases[] = {
        {DSP_RAND_UNIFORM, false, 0.0, 1.0 / 3, 0.2, -1.0, 1.0},
        {DSP_RAND_UNIFORM, true, 0.0, 0.25, 0.125, -1.0, 1.0},
        {DSP_RAND_GAUSS, false, 0.0, 1.0, 3.0, -10, 10},
        {DSP_RAND_GAUSS, true, 0.0, 1.0, 3.0, -10, 10},
        {DSP_RAND_EXPONENTIAL, false, 1.0, 1.0, 9.0, 0.0, 50},
        {DSP_RAND_LAPLACE, false, 0.0, 2.0, 24.0, -50, 50},
    };
    const int n = 40000;
    for (const Case &c : cases) {
        Vec v = sized(n, c.complex);
        ASSERT_EQ(dspc_rand(v.get(), c.type), 0);
        const std::vector<double> x = v.values();
        for (int part = 0; part < (c.complex ? 2 : 1); ++part) {
            double sum = 0, sq = 0;
            for (int i = part; i < static_cast<int>(x.size()); i += c.complex ? 2 : 1) {
                ASSERT_GE(x[i], c.lo);
                ASSERT_LT(x[i], c.hi);
                sum += x[i];
                sq += x[i] * x[i];
            }
            const double mean = sum / n, var = sq / n - mean * mean;
            EXPECT_NEAR(mean, c.mean, 6 * std::sqrt(c.var / n)) << c.type << " " << c.complex;
            EXPECT_NEAR(var, c.var, 6 * std::sqrt((c.m4 - c.var * c.var) / n))
                << c.type << " " << c.complex;
        }
        if (c.complex && c.type == DSP_RAND_UNIFORM) {
            for (int i = 0; i < n; ++i)
                ASSERT_LT(std::norm(v.at(i)), 1.0);
        }
    }
    Vec z = sized(4, true);
    EXPECT_EQ(dspc_rand(z.get(), DSP_RAND_EXPONENTIAL), -1);
    EXPECT_EQ(dspc_rand(z.get(), DSP_RAND_LAPLACE), -1);
    EXPECT_EQ(dspc_rand(z.get(), 4), -1);
    EXPECT_EQ(dspc_rand(z.get(), -1), -1);
}

// A seed fixes what follows, whatever was drawn before: the held Gaussian value of an odd
// number of polar draws does not leak into the next seeded run.
TEST(Generator, SeededSourceRepeats)
{
    auto draw = [](unsigned seed, int before) {
        Vec v = sized(before, false);
        EXPECT_EQ(dspc_rand(v.get(), DSP_RAND_GAUSS), 0);
        EXPECT_EQ(dsp_srand(seed), 0);
        std::vector<double> out;
        for (int type : {DSP_RAND_GAUSS, DSP_RAND_UNIFORM, DSP_RAND_LAPLACE}) {
            Vec w = sized(7, false);
            EXPECT_EQ(dspc_rand(w.get(), type), 0);
            out.insert(out.end(), w->data, w->data + 7);
        }
        Vec s = Vec::real({0, 1, 2, 3, 4, 5, 6, 7, 8});
        EXPECT_EQ(dspi_shuffle(s.get()), 0);
        out.insert(out.end(), s->data, s->data + 9);
        return out;
    };
    const std::vector<double> a = draw(42, 1);
    EXPECT_EQ(draw(42, 2), a);
    EXPECT_EQ(draw(42, 3), a);
    EXPECT_NE(draw(43, 1), a);
}

TEST(Generator, BuiltinHalfFilters)
{
    struct Case {
        int id, points;
        double first, last;
    } cases[] = {{100, 12, 0.000652614993819046, 0.494746834127881},
                 {101, 20, 0.000368132791542899, 0.480803804305858},
                 {102, 5, 0.002115989672005283, 1.155032543014937}};
    for (const Case &c : cases) {
        Vec v = sized(3, true);
        ASSERT_EQ(dspc_fir2(v.get(), c.id), 0);
        ASSERT_EQ(v->points, c.points);
        EXPECT_EQ(v->complex, 1);
        EXPECT_EQ(v.at(0), cd(c.first, 0));
        EXPECT_EQ(v.at(c.points - 1), cd(c.last, 0));
        // The mirrored odd-length response has unit gain at zero frequency.
        double sum = -v.at(c.points - 1).real();
        for (int i = 0; i < c.points; ++i)
            sum += 2 * v.at(i).real();
        EXPECT_NEAR(sum, 1.0, 1e-6) << c.id;
    }
    Vec v = sized(3, false);
    EXPECT_EQ(dspc_fir2(v.get(), 99), -1);
    EXPECT_EQ(v->points, 3);
}

// ---- FIR design ----

namespace {

Vec design(unsigned type, int n, double p1, double p2 = 0.0, bool complex = false)
{
    Vec v = sized(n, complex);
    EXPECT_EQ(dspc_fir(v.get(), type, p1, p2), 0) << type << " n " << n;
    return v;
}

// H(f) = sum h[n] e^(-j 2 pi f n), f in cycles per sample.
cd response(const Vec &h, double f)
{
    cd acc = 0;
    for (int n = 0; n < h->points; ++n)
        acc += h.at(n).real() * std::polar(1.0, -2 * kPi * f * n);
    return acc;
}

double sum(const Vec &h)
{
    double s = 0;
    for (int n = 0; n < h->points; ++n)
        s += h.at(n).real();
    return s;
}

}  // namespace

TEST(FirDesign, SmallCasesAndBadArguments)
{
    EXPECT_EQ(design(3, 1, 0.2).values(), (std::vector<double>{0.4}));
    const std::vector<double> k5 = design(4, 5, 0.0).values(),
                              want5 = {0.03913965, 0.2486703, 0.4243801, 0.2486703, 0.03913965};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(k5[i], want5[i], 5e-9);
    EXPECT_EQ(design(4, 9, 0.0).values()[4], 0.3232153788984078);
    // Even taps at half-sample distances: the low-pass of 4 taps.
    const std::vector<double> lp4 = design(3, 4, 0.25).values();
    EXPECT_NEAR(lp4[1], 0.5 * std::sin(kPi / 4) / (kPi / 4), 1e-16);
    EXPECT_NEAR(lp4[0], 0.5 * std::sin(3 * kPi / 4) / (3 * kPi / 4), 1e-16);
    EXPECT_EQ(lp4[0], lp4[3]);
    // A complex vector gets imaginary parts 0.
    const Vec z = design(3, 5, 0.1, 0.0, true);
    EXPECT_EQ(z->complex, 1);
    EXPECT_EQ(z.at(2), cd(0.2, 0));
    Vec v = sized(4, false);
    EXPECT_EQ(dspc_fir(v.get(), 2, 0.1, 0.0), -1);
    EXPECT_EQ(dspc_fir(v.get(), 1, 0.1, 0.1), -1);
    EXPECT_EQ(dspc_fir(v.get(), 11, 0.1, 0.1), -1);
    Vec empty = sized(0, false);
    EXPECT_EQ(dspc_fir(empty.get(), 3, 0.1, 0.0), 0);
    EXPECT_EQ(empty->points, 0);
}

TEST(FirDesign, FrequencyResponses)
{
    // Each design's response at a few frequencies, for 101 taps (delay 50): magnitudes of
    // the ideal filter within the ripple that plain truncation leaves (a few percent).
    struct Case {
        unsigned type;
        double p1, p2;
        double f;
        double want, tol;
    } cases[] = {
        {3, 0.1, 0, 0.0, 1.0, 0.03},
        {3, 0.1, 0, 0.3, 0.0, 0.03},  // low-pass
        {2, 0.1, 0, 0.0, 0.0, 0.03},
        {2, 0.1, 0, 0.4, 1.0, 0.03},  // high-pass
        {0, 0.25, 0.1, 0.25, 1.0, 0.05},
        {0, 0.25, 0.1, 0.0, 0.0, 0.01},  // band-pass
        {1, 0.25, 0.1, 0.25, 0.0, 0.05},
        {1, 0.25, 0.1, 0.45, 1.0, 0.03},           // band-stop
        {6, 0.25, 0, 0.05, 2 * kPi * 0.05, 0.01},  // differentiator
        {8, 0.5, 0, 0.2, 1.0, 0.02},
        {8, 0.5, 0, 0.3, 1.0, 0.02},  // Hilbert transformer
        {10, 0.25, 0, 0.0, 0.0, 0.01},
        {10, 0.25, 0, 0.1, 0.2, 0.01},           // 2|f| below fc
        {7, 0.1, 0, 0.1, std::sqrt(0.5), 1e-6},  // Gaussian: -3 dB at fc
        {7, 0.1, 0, 0.0, 1.0, 1e-12},
    };
    for (const Case &c : cases) {
        const Vec h = design(c.type, 101, c.p1, c.p2);
        EXPECT_NEAR(std::abs(response(h, c.f)), c.want, c.tol)
            << "type " << c.type << " at f = " << c.f;
    }
    // The Hilbert transformer's even-distance taps vanish and its delay-free response is +j
    // at positive frequencies (the taps are negative on the delayed side): a cosine becomes
    // minus a sine.
    const Vec hil = design(8, 101, 0.5);
    EXPECT_NEAR(hil.at(52).real(), 0.0, 1e-16);
    EXPECT_NEAR(hil.at(51).real(), -2 / kPi, 1e-15);
    const cd r = response(hil, 0.2) * std::polar(1.0, 2 * kPi * 0.2 * 50);
    EXPECT_NEAR(r.real(), 0.0, 1e-12);
    EXPECT_GT(r.imag(), 0.0);
}

TEST(FirDesign, UnitSumShapes)
{
    // Types 4, 5, 7 and 9 are scaled to unit sum; 4 and 9 peak at the centre and fall off
    // symmetrically, also for lengths where sinh of the default parameter overflows.
    for (unsigned type : {4u, 9u}) {
        for (int n : {3, 4, 11, 64, 101, 1001}) {
            const Vec h = design(type, n, 0.0);
            EXPECT_NEAR(sum(h), 1.0, 1e-12) << type << " n " << n;
            for (int i = 0; i < n / 2; ++i) {
                ASSERT_EQ(h.at(i), h.at(n - 1 - i)) << type << " n " << n;
                ASSERT_TRUE(std::isfinite(h.at(i).real()));
                if (i > 0) {
                    ASSERT_GE(h.at(i).real(), h.at(i - 1).real()) << type << " n " << n;
                }
            }
        }
    }
    // Type 4 as the formula: sinh(sqrt(d)), d = beta^2 - (2 beta distance / (N + 1))^2.
    const Vec k = design(4, 21, 8.0);
    const auto f = [](double d) {
        const double r = 2 * 8.0 * d / 22.0;
        return std::sinh(std::sqrt(64.0 - r * r));
    };
    EXPECT_NEAR(k.at(13).real() / k.at(10).real(), f(3) / f(0), 1e-14);
    // The delayed low-pass is the sinc centred on (N - 1)/2 + tau.
    const Vec d = design(5, 63, 0.2, 0.3);
    EXPECT_NEAR(sum(d), 1.0, 1e-14);
    const auto s5 = [](double i) {
        const double x = 2 * kPi * 0.2 * (i - 31.3);
        return std::sin(x) / x;
    };
    for (int i : {0, 20, 31, 32, 62})
        EXPECT_NEAR(d.at(i).real() / d.at(31).real(), s5(i) / s5(31), 1e-14) << i;
    // The Gaussian follows exp(-(2 pi fc distance)^2 / (2 ln 2)).
    const Vec g = design(7, 31, 0.05);
    const double a = 2 * kPi * 0.05 * 4;
    EXPECT_NEAR(g.at(19).real() / g.at(15).real(), std::exp(-a * a / (2 * std::log(2.0))), 1e-13);
    EXPECT_NEAR(sum(g), 1.0, 1e-14);
}
