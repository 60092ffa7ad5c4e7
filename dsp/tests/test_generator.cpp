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
    struct Case {
        int type;
        bool complex;
        double mean, var;  // per component
        double lo, hi;
    } cases[] = {
        {DSP_RAND_UNIFORM, false, 0.0, 1.0 / 3, -1.0, 1.0},
        {DSP_RAND_UNIFORM, true, 0.0, 0.25, -1.0, 1.0},
        {DSP_RAND_GAUSS, false, 0.0, 1.0, -10, 10},
        {DSP_RAND_GAUSS, true, 0.0, 1.0, -10, 10},
        {DSP_RAND_EXPONENTIAL, false, 1.0, 1.0, 0.0, 50},
        {DSP_RAND_LAPLACE, false, 0.0, 2.0, -50, 50},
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
            // Five standard errors of the mean and about 4% of the variance.
            EXPECT_NEAR(mean, c.mean, 5 * std::sqrt(c.var / n)) << c.type << " " << c.complex;
            EXPECT_NEAR(var, c.var, 0.04 * c.var * (c.type == DSP_RAND_LAPLACE ? 2 : 1))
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
