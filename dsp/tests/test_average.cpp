// Trace averaging against closed forms, and the correlator.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "dsp.h"
#include "test_util.h"

using dsptest::FailingAllocator;
using dsptest::Vec;

namespace {

// Three traces of three points, positive so that every mode is defined.
const std::vector<std::vector<double>> kTraces = {{1, 4, 9}, {2, 1, 3}, {4, 16, 1},
                                                  {8, 2, 5}, {3, 3, 3}, {6, 1, 2}};

// Feeds the first `n` traces with counts 1 ... n and returns acc.
std::vector<double> fold(unsigned flags, size_t n, double weight = -1, double cap = 0,
                         int every = 0, bool with_work = true)
{
    Vec acc, work;
    for (size_t k = 0; k < n; ++k) {
        Vec in = Vec::real(kTraces[k]);
        EXPECT_EQ(dsph_avg(in.get(), acc.get(), with_work ? work.get() : nullptr, flags, int(k + 1),
                           every, weight, cap),
                  0);
    }
    return acc.values();
}

void expect_near(const std::vector<double> &got, const std::vector<double> &want, double tol)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(got[i], want[i], tol * std::fabs(want[i])) << i;
}

}  // namespace

TEST(Average, FirstTraceIsCopiedInEveryMode)
{
    for (unsigned mode = 0; mode < 16; ++mode) {
        SCOPED_TRACE(mode);
        Vec acc = Vec::real({7, 7, 7, 7}), in = Vec::real({1, 2, 3});
        ASSERT_EQ(dsph_avg(in.get(), acc.get(), nullptr, mode, 1, 5, 0.3, 0), 0);
        EXPECT_EQ(acc.values(), in.values());
    }
}

TEST(Average, ClosedForms)
{
    // Running mean, harmonic mean and geometric mean of the first three traces.
    std::vector<double> mean(3), harmonic(3), geometric(3);
    for (size_t i = 0; i < 3; ++i) {
        double s = 0, r = 0, l = 0;
        for (size_t k = 0; k < 3; ++k) {
            s += kTraces[k][i];
            r += 1 / kTraces[k][i];
            l += std::log(kTraces[k][i]);
        }
        mean[i] = s / 3;
        harmonic[i] = 3 / r;
        geometric[i] = std::exp(l / 3);
    }
    expect_near(fold(DSP_AVG_LINEAR, 3), mean, 1e-15);
    expect_near(fold(DSP_AVG_LINEAR, 3, -1, 0, 0, false), mean, 1e-15);
    expect_near(fold(DSP_AVG_RECIP, 3), harmonic, 1e-14);
    expect_near(fold(DSP_AVG_RECIP, 3, -1, 0, 0, false), harmonic, 1e-14);
    expect_near(fold(DSP_AVG_LOG, 3), geometric, 1e-14);

    // A fixed weight: acc_k = w in_k + (1 - w) acc_(k-1), from acc_1 = in_1.
    const double w = 0.3;
    std::vector<double> expo = kTraces[0];
    for (size_t k = 1; k < 4; ++k)
        for (size_t i = 0; i < 3; ++i)
            expo[i] = w * kTraces[k][i] + (1 - w) * expo[i];
    expect_near(fold(DSP_AVG_LINEAR, 4, w), expo, 1e-15);

    // Capped at 4: weights 1/2, 1/3, 1/4, 1/4, 1/4 for counts 2 ... 6.
    const double weights[] = {0.5, 1.0 / 3, 0.25, 0.25, 0.25};
    std::vector<double> capped = kTraces[0], recip(3);
    for (size_t k = 1; k < 6; ++k)
        for (size_t i = 0; i < 3; ++i)
            capped[i] = weights[k - 1] * kTraces[k][i] + (1 - weights[k - 1]) * capped[i];
    expect_near(fold(DSP_AVG_LINEAR | DSP_AVG_CAPPED, 6, -1, 4), capped, 1e-15);
    // Without the flag, or with a cap above the count, the mean runs on.
    std::vector<double> mean6(3, 0);
    for (size_t k = 0; k < 6; ++k)
        for (size_t i = 0; i < 3; ++i)
            mean6[i] += kTraces[k][i] / 6;
    expect_near(fold(DSP_AVG_LINEAR, 6, -1, 4), mean6, 1e-15);
    expect_near(fold(DSP_AVG_LINEAR | DSP_AVG_CAPPED, 6, -1, 10), mean6, 1e-15);
}

TEST(Average, HoldsAndDecimation)
{
    EXPECT_EQ(fold(DSP_AVG_MAX, 4), (std::vector<double>{8, 16, 9}));
    EXPECT_EQ(fold(DSP_AVG_MIN, 4), (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(fold(DSP_AVG_NONE, 4), kTraces[3]);
    EXPECT_EQ(fold(7, 4), kTraces[0]);  // modes 7 ... 15 keep acc
    EXPECT_EQ(fold(15, 4), kTraces[0]);
    // Every third trace: counts 1 and 4 are copied, 2, 3, 5, 6 are not.
    EXPECT_EQ(fold(DSP_AVG_EVERY, 3, -1, 0, 3), kTraces[0]);
    EXPECT_EQ(fold(DSP_AVG_EVERY, 6, -1, 0, 3), kTraces[3]);
    EXPECT_EQ(fold(DSP_AVG_EVERY, 5, -1, 0, 1), kTraces[4]);
    EXPECT_EQ(fold(DSP_AVG_EVERY, 5, -1, 0, 0), kTraces[0]);
}

TEST(Average, MagnitudeSquared)
{
    Vec acc, work;
    Vec a = Vec::cplx({{3, 4}, {1, 0}}), b = Vec::cplx({{0, 1}, {2, 2}});
    ASSERT_EQ(dsph_avg(a.get(), acc.get(), work.get(), DSP_AVG_LINEAR | DSP_AVG_MAGSQ, 1, 0, -1, 0),
              0);
    ASSERT_EQ(dsph_avg(b.get(), acc.get(), nullptr, DSP_AVG_LINEAR | DSP_AVG_MAGSQ, 2, 0, -1, 0),
              0);
    EXPECT_EQ(acc->complex, 0);
    EXPECT_EQ(acc.values(), (std::vector<double>{13, 4.5}));
    EXPECT_EQ(a.at(0), std::complex<double>(3, 4));  // the input is left alone

    // The magnitude squared into the input's own record is never written back into it.
    ASSERT_EQ(dsph_avg(a.get(), acc.get(), a.get(), DSP_AVG_MAX | DSP_AVG_MAGSQ, 3, 0, -1, 0), 0);
    EXPECT_EQ(acc.values(), (std::vector<double>{25, 4.5}));
    EXPECT_EQ(a->complex, 1);
}

TEST(Average, Failures)
{
    Vec in = Vec::real({1, 2}), acc = Vec::real({1, 2, 3});
    EXPECT_EQ(dsph_avg(nullptr, acc.get(), nullptr, 1, 2, 0, -1, 0), -1);
    EXPECT_EQ(dsph_avg(in.get(), nullptr, nullptr, 1, 2, 0, -1, 0), -1);
    for (unsigned mode : {DSP_AVG_LINEAR, DSP_AVG_MAX, DSP_AVG_RECIP, DSP_AVG_LOG}) {
        EXPECT_EQ(dsph_avg(in.get(), acc.get(), nullptr, mode, 2, 0, -1, 0), -1) << mode;
        // A trace of another length leaves the average as it was: the reciprocal and
        // logarithmic modes bring acc back from their domain.
        SCOPED_TRACE(mode);
        expect_near(acc.values(), {1, 2, 3}, 1e-15);
    }
    FailingAllocator failing;
    Vec empty;
    EXPECT_EQ(dsph_avg(in.get(), empty.get(), nullptr, 0, 1, 0, -1, 0), -1);
    EXPECT_EQ(dsph_avg(in.get(), acc.get(), nullptr, DSP_AVG_MAGSQ, 1, 0, -1, 0), -1);
}

namespace {

// The definition, summed directly.
std::vector<std::complex<double>> direct_corr(const Vec &a, const Vec &b, int n)
{
    std::vector<std::complex<double>> r;
    for (int k = 0; k + n <= b->points; ++k) {
        std::complex<double> s = 0;
        for (int m = 0; m < n; ++m)
            s += b.at(k + m) * std::conj(a.at(m));
        r.push_back(s / double(n));
    }
    return r;
}

void expect_corr(const Vec &out, const std::vector<std::complex<double>> &want, double scale = 1)
{
    ASSERT_EQ(out->points, int(want.size()));
    for (size_t k = 0; k < want.size(); ++k)
        EXPECT_LT(std::abs(out.at(int(k)) - scale * want[k]), 1e-12) << k;
}

}  // namespace

TEST(Correlation, MatchesTheDefinition)
{
    Vec a = Vec::real({1, -2, 0.5, 3}), b = Vec::real({0.25, 1, 2, -1, 4, 0, 1.5});
    Vec ac = Vec::cplx({{1, 1}, {0, -2}, {0.5, 0}}),
        bc = Vec::cplx({{1, 0}, {2, 1}, {0, 3}, {-1, 1}, {2, 2}});
    struct Case {
        const Vec *a, *b;
        int n;
    } cases[] = {{&a, &b, 4},  {&a, &b, 1},  {&a, &b, 3}, {&ac, &bc, 3},
                 {&a, &bc, 4}, {&ac, &b, 2}, {&b, &b, 7}, {&a, &a, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.n << " of " << c.a->get()->points << " against " << c.b->get()->points);
        Vec out, work;
        ASSERT_EQ(dspb_corr(c.a->get(), c.b->get(), out.get(), work.get(), c.n), 0);
        EXPECT_EQ(out->complex != 0, c.a->get()->complex || c.b->get()->complex);
        expect_corr(out, direct_corr(*c.a, *c.b, c.n));
        ASSERT_EQ(dsph_corr(c.a->get(), c.b->get(), out.get(), nullptr, c.n, 1), 0);
        expect_corr(out, direct_corr(*c.a, *c.b, c.n), 0.5);
    }
    // A vector with itself: one value, the mean of |a|^2.
    Vec out;
    ASSERT_EQ(dspb_corr(ac.get(), ac.get(), out.get(), nullptr, 3), 0);
    ASSERT_EQ(out->points, 1);
    EXPECT_NEAR(out.at(0).real(), (2.0 + 4.0 + 0.25) / 3, 1e-15);
    EXPECT_NEAR(out.at(0).imag(), 0, 1e-15);
    // One sample each needs no transform.
    Vec one_a = Vec::cplx({{0, 2}}), one_b = Vec::cplx({{3, 1}});
    ASSERT_EQ(dspb_corr(one_a.get(), one_b.get(), out.get(), nullptr, 1), 0);
    EXPECT_EQ(out.at(0), std::complex<double>(2, -6));
}

TEST(Correlation, SpacingAliasingAndFailures)
{
    Vec a = Vec::real({1, -2, 0.5}), b = Vec::real({0.25, 1, 2, -1, 4});
    a->delta = 1.0;
    b->delta = 3.0;
    const auto want = direct_corr(a, b, 3);
    Vec out;
    ASSERT_EQ(dspb_corr(a.get(), b.get(), out.get(), nullptr, 3), 0);
    EXPECT_EQ(out->delta, 2.0);

    // out may be either operand, and work may be anything.
    Vec b2 = Vec::real({0.25, 1, 2, -1, 4});
    b2->delta = 3.0;
    ASSERT_EQ(dspb_corr(a.get(), b2.get(), b2.get(), a.get(), 3), 0);
    expect_corr(b2, want);
    Vec a2 = Vec::real({1, -2, 0.5});
    ASSERT_EQ(dspb_corr(a2.get(), b.get(), a2.get(), b.get(), 3), 0);
    expect_corr(a2, want);

    EXPECT_EQ(dspb_corr(a.get(), b.get(), out.get(), nullptr, 4), -1);  // n > a.points
    EXPECT_EQ(dspb_corr(a.get(), b.get(), out.get(), nullptr, 0), -1);
    Vec shorter = Vec::real({1, 2});
    EXPECT_EQ(dspb_corr(a.get(), shorter.get(), out.get(), nullptr, 3), -1);
    EXPECT_EQ(dspb_corr(nullptr, b.get(), out.get(), nullptr, 1), -1);
    EXPECT_EQ(dspb_corr(a.get(), nullptr, out.get(), nullptr, 1), -1);
    EXPECT_EQ(dspb_corr(a.get(), b.get(), nullptr, nullptr, 1), -1);
    // A signal longer than 2^30 points has no power-of-two transform length in an int: -1
    // before any sample is read (a borrowed view claiming 2^30 + 1 points over one sample).
    double one = 1.0;
    dsp_vector huge;
    dsp_init(&huge);
    huge.data = &one;
    huge.points = (1 << 30) + 1;
    EXPECT_EQ(dspb_corr(a.get(), &huge, out.get(), nullptr, 1), -1);
    FailingAllocator failing;
    Vec fresh;
    EXPECT_EQ(dspb_corr(a.get(), b.get(), fresh.get(), nullptr, 3), -1);
}
