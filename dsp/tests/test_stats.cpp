// Statistics: degenerate inputs, clamping, block sums, histogram edges, peak interpolation,
// regression figures and the in-place (output is input) forms.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "dsp.h"
#include "test_util.h"

using dsptest::Vec;
using cd = std::complex<double>;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

using StatFn = int (*)(const dsp_vector *, dsp_vector *);

// Runs one statistic on a real vector and checks that it succeeds with a single real point before
// handing that number back. The checks are EXPECT forms because gtest's ASSERT forms return
// without a value and so cannot be used in a function that returns double.
double stat(StatFn f, const std::vector<double> &x)
{
    Vec in = Vec::real(x), out;
    EXPECT_EQ(f(in.get(), out.get()), 0);
    EXPECT_EQ(out->points, 1);
    EXPECT_EQ(out->complex, 0);
    return out->data[0];
}

// The complex counterpart of stat. complex_out says which kind of result the statistic must give:
// sums, means and extremes of complex data stay complex, while sums of squares, rms and variances
// are real and are compared as, say, cd(26, 0).
cd cstat(StatFn f, const std::vector<cd> &z, bool complex_out = true)
{
    Vec in = Vec::cplx(z), out;
    EXPECT_EQ(f(in.get(), out.get()), 0);
    EXPECT_EQ(out->points, 1);
    EXPECT_EQ(out->complex, complex_out ? 1 : 0);
    return out.at(0);
}

}  // namespace

TEST(Stats, RealCases)
{
    struct Case {
        const char *name;
        StatFn f;
        std::vector<double> x;
        double want;
    };
    // Empty input yields 0 except for the excess, which is the fourth-moment ratio minus 3: {-1,
    // 1, -1, 1} has ratio 1 and gives -2, while data without spread, or no data, gives -3. In the
    // magnitude-square sum NaN and infinity count 1e100 each, after squaring. A zero sum of
    // reciprocals, 1/1 + 1/-1, gives 1e100 instead of a division by zero.
    const std::vector<Case> cases = {
        {"sum", dsps_sum, {1, 2, 3.5}, 6.5},
        {"sum empty", dsps_sum, {}, 0},
        {"mean empty", dsps_mean, {}, 0},
        {"mean", dsps_mean, {1, 2, 3, 4}, 2.5},
        {"magsq", dsps_magsq_sum, {3, -4}, 25},
        {"magsq clamps", dsps_magsq_sum, {kNaN, 1, kInf}, 2e100 + 1},
        {"rms", dsps_rms, {3, -4}, std::sqrt(12.5)},
        {"rms empty", dsps_rms, {}, 0},
        {"min", dsps_min, {3, 1, 1, 5}, 1},
        {"min empty", dsps_min, {}, 0},
        {"min beyond bound", dsps_min, {2e100, kInf}, 1e100},
        {"max all NaN", dsps_max, {kNaN, kNaN}, -1e100},
        {"max skips NaN", dsps_max, {kNaN, -7, kNaN}, -7},
        {"median odd", dsps_median, {3, 1, 2}, 2},
        {"median even", dsps_median, {4, 1, 3, 2}, 2.5},
        {"median empty", dsps_median, {}, 0},
        {"gmean", dsps_gmean, {2, 8}, 4},
        {"gmean negative pair", dsps_gmean, {-2, -8}, 4},
        {"gmean negative product", dsps_gmean, {2, -8}, 0},
        {"gmean zero", dsps_gmean, {3, 0, 5}, 0},
        {"gmean NaN", dsps_gmean, {3, kNaN}, 0},
        {"hmean zero", dsps_hmean, {1, 0, 3}, 0},
        {"hmean", dsps_hmean, {1, 2, 4}, 12.0 / 7.0},
        {"hmean zero sum", dsps_hmean, {1, -1}, 1e100},
        {"pop var", dsps_pop_var, {1, 2, 3, 4}, 1.25},
        {"samp var", dsps_samp_var, {1, 2, 3, 4}, 1.6666666666666667},
        {"samp var single", dsps_samp_var, {5}, 0},
        {"pop stddev", dsps_pop_stddev, {2, 4, 4, 4, 5, 5, 7, 9}, 2},
        {"samp stddev", dsps_samp_stddev, {1, 2, 3, 4}, std::sqrt(1.6666666666666667)},
        {"var empty", dsps_pop_var, {}, 0},
        {"skew symmetric", dsps_skew, {1, 2, 3, 10, 17, 18, 19}, 0},
        {"skew constant", dsps_skew, {2, 2, 2, 2}, 0},
        {"skew empty", dsps_skew, {}, 0},
        {"excess empty", dsps_excess, {}, -3},
        {"excess constant", dsps_excess, {0.1, 0.1, 0.1}, -3},
        {"excess two-point", dsps_excess, {-1, 1, -1, 1}, -2},
    };
    for (const Case &c : cases) {
        // Puts the case name on every failure below, including those raised inside stat.
        SCOPED_TRACE(c.name);
        const double got = stat(c.f, c.x);
        // The tolerance is absolute, 1e-15, up to a magnitude of 1 and relative beyond it, so that
        // the 1e100 bounds can share the comparison. At 2e100 the added 1 is lost in rounding and
        // has no effect.
        EXPECT_NEAR(got, c.want, 1e-15 * std::max(1.0, std::fabs(c.want)));
    }
}

// Constant data whose shift value differs from the data by rounding: the variance must not
// come out negative (and its root not NaN).
TEST(Stats, ConstantDataHasZeroSpread)
{
    // Values such as 0.1 and 3.3 have no exact binary form, so sums of them round and a mean can
    // miss the data by an ulp; 1.0 is the exact control.
    for (double v : {0.1, 1.0, 1e-7, 3.3, -0.7}) {
        SCOPED_TRACE(v);
        // 3000 points exceed the 2048-element block used for sums, so the zero must also hold when
        // a record spans more than one block.
        for (int n : {3, 7, 3000}) {
            const std::vector<double> x(n, v);
            EXPECT_EQ(stat(dsps_pop_var, x), 0.0);
            EXPECT_EQ(stat(dsps_samp_stddev, x), 0.0);
            EXPECT_EQ(stat(dsps_skew, x), 0.0);
            EXPECT_EQ(stat(dsps_excess, x), -3.0);
        }
        // A vertical line of complex points: no spread in x, slope undefined.
        Vec pts = Vec::cplx({{v, 1}, {v, 2}, {v, 4}}), r;
        ASSERT_EQ(dsps_lin_regres2(pts.get(), r.get()), 0);
        EXPECT_EQ(r->data[0], 1e100);
        // Entry 14 is the mean of x and has to equal v exactly, not merely to rounding.
        EXPECT_EQ(r->data[14], v);
        EXPECT_EQ(r->data[16], 0.0);
        EXPECT_EQ(cstat(dsps_pop_var, {{v, v}, {v, v}, {v, v}}, false), cd(0, 0));
    }
    // Nearly constant data keeps its (tiny) spread.
    EXPECT_GT(stat(dsps_pop_var, {1.0, 1.0, 1.0 + 2.220446049250313e-16}), 0.0);
}

TEST(Stats, ComplexCases)
{
    // Complex extremes compare |z|^2, here 4, 2 and 4, and return the winning element itself, not
    // its magnitude.
    EXPECT_EQ(cstat(dsps_min, {{0, 2}, {1, 1}, {2, 0}}), cd(1, 1));
    EXPECT_EQ(cstat(dsps_max, {{0, 2}, {1, 1}, {2, 0}}), cd(0, 2));  // first of equals
    EXPECT_EQ(cstat(dsps_min, {}), cd(0, 0));
    // Out-of-range elements count as |z|^2 = 1e100: they win a maximum, never a minimum.
    EXPECT_EQ(cstat(dsps_max, {{1, 0}, {kInf, 0}}), cd(kInf, 0));
    // With no element able to win, both parts read 1e100; the infinite input is not passed
    // through.
    EXPECT_EQ(cstat(dsps_min, {{kInf, 0}}), cd(1e100, 1e100));
    EXPECT_EQ(cstat(dsps_sum, {{1, 2}, {3, -4}}), cd(4, -2));
    EXPECT_EQ(cstat(dsps_mean, {{1, 2}, {3, -4}}), cd(2, -1));
    EXPECT_EQ(cstat(dsps_magsq_sum, {{3, 4}, {0, 1}}, false), cd(26, 0));
    EXPECT_EQ(cstat(dsps_rms, {{3, 4}, {0, 0}}, false), cd(std::sqrt(12.5), 0));
    // Variance of complex values: mean |z - mean|^2.
    EXPECT_NEAR(cstat(dsps_pop_var, {{1, 1}, {-1, -1}, {1, -1}, {-1, 1}}, false).real(), 2, 1e-15);
    // The mean is 0 and the squared distances are 2 + 2, divided by N - 1 = 1.
    EXPECT_NEAR(cstat(dsps_samp_var, {{1, 1}, {-1, -1}}, false).real(), 4, 1e-15);
    // Median by magnitude order, middle pair averaged part by part.
    EXPECT_EQ(cstat(dsps_median, {{3, 0}, {0, 1}, {0, -2}, {4, 0}}), cd(1.5, -1));
    // Geometric mean: principal root of the product; harmonic mean N / sum(1/z).
    const cd g = cstat(dsps_gmean, {{0, 2}, {0, 2}});
    EXPECT_NEAR(g.real(), 0, 1e-15);
    EXPECT_NEAR(g.imag(), 2, 1e-15);  // product -4: root 2i
    // A zero factor makes the whole product zero, whatever the other elements are.
    EXPECT_EQ(cstat(dsps_gmean, {{1, 1}, {0, 0}}), cd(0, 0));
    // 1/(1+i) + 1/(1-i) = (0.5 - 0.5i) + (0.5 + 0.5i) = 1, so the harmonic mean is 2 / 1.
    const cd h = cstat(dsps_hmean, {{1, 1}, {1, -1}});
    EXPECT_NEAR(h.real(), 2, 1e-15);
    EXPECT_NEAR(h.imag(), 0, 1e-15);
    // A zero element gives 0, the limit of the harmonic mean, so its reciprocal must not be taken.
    EXPECT_EQ(cstat(dsps_hmean, {{0, 0}, {2, 0}}), cd(0, 0));
}

TEST(Stats, RealOnlyCallsRejectComplexUnchanged)
{
    for (StatFn f : {dsps_skew, dsps_excess}) {
        Vec in = Vec::cplx({{1, 2}, {3, 4}});
        // The output starts with three known values, so that a resize or a write before the type
        // check would show.
        Vec out = Vec::real({9, 8, 7});
        EXPECT_EQ(f(in.get(), out.get()), -1);
        EXPECT_EQ(out.values(), (std::vector<double>{9, 8, 7}));
        EXPECT_EQ(in->points, 2);
    }
    // Polynomial evaluation takes real coefficients only and rejects complex ones in the same way,
    // even a single one with zero imaginary part.
    Vec coef = Vec::cplx({{1, 0}}), out = Vec::real({5});
    EXPECT_EQ(dsps_peval(coef.get(), out.get(), 1.0), -1);
    EXPECT_EQ(out.values(), (std::vector<double>{5}));
}

// 1 followed by 1e-16s: a plain running sum stays at 1, block sums keep the small values
// of every block after the first.
TEST(Stats, SumsRunInBlocksOf2048)
{
    // Two full blocks. In the first, each 1e-16 is below half an ulp of 1 (about 1.1e-16) and
    // vanishes; the second adds up separately to 2048 * 1e-16 = 2.048e-13, large enough to survive
    // when the blocks are joined.
    std::vector<double> x(4096, 1e-16);
    x[0] = 1.0;
    const double s = stat(dsps_sum, x);
    EXPECT_NEAR(s - 1.0, 2048 * 1e-16, 2.3e-16);  // 1 ulp of the total
    // Multiplying by 4096, a power of two, undoes the division of the mean without rounding, so
    // the same block sum can be checked again.
    EXPECT_NEAR(stat(dsps_mean, x) * 4096 - 1.0, 2048 * 1e-16, 1e-15);
}

// A long record of values below 1 (or well above it) must not underflow (overflow) the
// running product.
TEST(Stats, GeometricMeanOfLongRecords)
{
    // The plain product would be 1e-5000 here and 1e1500 on the next line, both far outside the
    // range of a double.
    EXPECT_NEAR(stat(dsps_gmean, std::vector<double>(5000, 0.1)), 0.1, 1e-14);
    EXPECT_NEAR(stat(dsps_gmean, std::vector<double>(500, 1e3)), 1e3, 1e-10);
    std::vector<double> mixed;
    // Neighbours cancel to about 1, so the true mean is 1, although two factors of the same kind
    // multiplied together already leave the range.
    for (int i = 0; i < 400; ++i) {
        mixed.push_back(1e250);
        mixed.push_back(1e-250);
    }
    EXPECT_NEAR(stat(dsps_gmean, mixed), 1.0, 1e-12);
    // The product has magnitude 2^-3000, which underflows if formed directly. Only the magnitude
    // of the result is checked.
    std::vector<cd> z(3000, cd(0, 0.5));
    const cd g = cstat(dsps_gmean, z);
    EXPECT_NEAR(std::abs(g), 0.5, 1e-14);
}

TEST(Stats, Histogram)
{
    // The bins are [0, 1), [1, 2), [2, 3) and [3, 4]: the upper edge 4 belongs to the last bin,
    // while 4.5, -1 and NaN are dropped and not clamped into an end bin.
    Vec in = Vec::real({0, 0.5, 3.999, 4, 4.5, -1, kNaN}), out;
    ASSERT_EQ(dsps_hist(in.get(), out.get(), 0.0, 1.0, 4), 0);
    EXPECT_EQ(out.values(), (std::vector<double>{2, 0, 0, 2}));
    EXPECT_EQ(out->delta, 1.0);

    // Offset and width; complex input bins magnitudes.
    Vec z = Vec::cplx({{3, 4}, {0, 1}, {6, 8}, {kInf, 0}}), hz;
    // Arguments are lower edge, bin width and bin count, so the range is 1 to 1 + 2 * 4.5 = 10.
    // The infinite magnitude is not counted.
    ASSERT_EQ(dsps_hist(z.get(), hz.get(), 1.0, 4.5, 2), 0);
    EXPECT_EQ(hz.values(), (std::vector<double>{2, 1}));  // 5 -> 0, 1 -> 0, 10 -> edge
    EXPECT_EQ(hz->delta, 4.5);

    // Width 0 counts only values equal to lo.
    Vec w = Vec::real({2, 2, 3}), hw;
    ASSERT_EQ(dsps_hist(w.get(), hw.get(), 2.0, 0.0, 3), 0);
    EXPECT_EQ(hw.values(), (std::vector<double>{2, 0, 0}));

    // In place: the histogram is larger than the input.
    Vec v = Vec::real({0.1, 0.2, 2.5});
    // Three samples become eight bins, so the output has to grow without losing samples that are
    // still to be counted. 2.5 / 0.5 puts the last one in bin 5.
    ASSERT_EQ(dsps_hist(v.get(), v.get(), 0.0, 0.5, 8), 0);
    EXPECT_EQ(v.values(), (std::vector<double>{2, 0, 0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(v->delta, 0.5);

    Vec e = Vec::real({1}), he = Vec::real({7});
    // Zero bins is a valid request that empties the output; a negative count is an error.
    ASSERT_EQ(dsps_hist(e.get(), he.get(), 0.0, 1.0, 0), 0);
    EXPECT_EQ(he->points, 0);
    EXPECT_EQ(dsps_hist(e.get(), he.get(), 0.0, 1.0, -1), -1);
}

TEST(Stats, PeakSearchAndInterpolation)
{
    // rc is the expected return code. It is separate from value and position because the call
    // fills in both even when it reports -1.
    struct Case {
        const char *name;
        std::vector<double> x;
        int flags, index, rc;
        double value, position;
    };
    const double k = 0.792233201343665, q = 0.315563649157834;
    // Distance of the peak from the lower sample of the pair, at index 1: ln(4 / 2) * k is the
    // offset from the pair's midpoint and 0.5 moves the origin to the sample. That gives about
    // 1.049, a position near 2.049.
    const double g1 = std::log(2.0) * k + 0.5;  // pair (2, 4) of [1, 2, 4, 1]
    const double f3 = std::log(2.0) * k;
    // The same midpoint offset f3 with a cubic correction that vanishes at f3 = +-0.5, on the
    // samples themselves. Here it lowers the distance from about 1.0491 to 1.0486.
    const double g3 = (1 - (f3 * f3 - 0.25) * 0.02036) * f3 + 0.5;
    // Equal samples resolve to the first. In the parabolic offset case the peak 3 has neighbours 2
    // and 0: the shift is (2 - 0) / (2 * (2 - 6 + 0)) = -0.25, giving position 1.75 and value 3 +
    // 2 * 0.25 / 4 = 3.125. A peak at the end lacks a neighbour and a flat top has zero curvature,
    // so both return the plain sample.
    const std::vector<Case> cases = {
        {"none", {1, 3, 3}, DSP_PEAK_INTERP_NONE, 0, 0, 3, 1},
        {"parabolic", {0, 1, 4, 1, 0}, DSP_PEAK_INTERP_PARABOLIC, 0, 0, 4, 2},
        {"parabolic offset", {0, 2, 3, 0}, DSP_PEAK_INTERP_PARABOLIC, 0, 0, 3.125, 1.75},
        {"parabolic at end", {1, 2, 5}, DSP_PEAK_INTERP_PARABOLIC, 0, 0, 5, 2},
        {"parabolic flat top",
         {3, 3, 3},
         DSP_PEAK_INTERP_PARABOLIC | DSP_PEAK_AT_INDEX,
         1,
         0,
         3,
         1},
        {"at index clamps", {1, 2, 3, 4, 5}, DSP_PEAK_AT_INDEX, 10, 0, 5, 4},
        {"at negative index", {7, 2}, DSP_PEAK_AT_INDEX, -3, 0, 7, 0},
        {"min", {3, -1, 2, -1}, DSP_PEAK_FIND_MIN, 0, 0, -1, 1},
        {"all NaN", {kNaN, kNaN}, DSP_PEAK_INTERP_NONE, 0, 0, kNaN, 0},
        {"gauss", {1, 2, 4, 1}, DSP_PEAK_INTERP_GAUSS, 0, 0, 2 * std::exp(g1 * g1 * q), 1 + g1},
        {"gauss3", {1, 2, 4, 1}, DSP_PEAK_INTERP_GAUSS3, 0, 0, 2 * std::exp(g3 * g3 * q), 1 + g3},
        {"gauss equal pair", {1, 4, 4}, DSP_PEAK_INTERP_GAUSS, 0, 0, 4 * std::exp(0.25 * q), 1.5},
        // ln(0 / 4): the offset is limited to -0.5 from bin 1, written, and reported.
        {"gauss limited", {0, 4, 0}, DSP_PEAK_INTERP_GAUSS, 0, -1, 4 * std::exp(0.25 * q), 0.5},
        {"gauss single", {5}, DSP_PEAK_INTERP_GAUSS, 0, 0, 5, 0},
        {"empty", {}, DSP_PEAK_INTERP_PARABOLIC, 0, 0, 0, 0},
        {"bad code", {1, 2}, 0x400, 0, -1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Vec in = Vec::real(c.x), out;
        // Not an ASSERT: the two output values are checked for the failing cases as well.
        EXPECT_EQ(dsps_peak(in.get(), out.get(), c.flags, c.index), c.rc);
        ASSERT_EQ(out->points, 2);
        EXPECT_EQ(out->complex, 0);
        // NaN is unequal to itself and would fail a NEAR comparison, so it needs a test of its
        // own.
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(out->data[0]));
        else
            EXPECT_NEAR(out->data[0], c.value, 1e-14);
        EXPECT_NEAR(out->data[1], c.position, 1e-14);
    }

    // Complex input competes and interpolates on |z|^2; in place works.
    Vec z = Vec::cplx({{0, 0}, {1, 0}, {0, 2}, {1, 0}});
    // The powers are 0, 1, 4, 1, so the reported value is 4, not the magnitude 2. The neighbours
    // are equal, which leaves the position at exactly 2.
    ASSERT_EQ(dsps_peak(z.get(), z.get(), DSP_PEAK_INTERP_PARABOLIC, 0), 0);
    EXPECT_EQ(z->complex, 0);
    EXPECT_EQ(z.values(), (std::vector<double>{4, 2}));
}

TEST(Stats, PolynomialEvaluation)
{
    // Coefficients run from the constant term upwards: 1 + 2 * 2 + 3 * 4 = 17. A lambda without
    // captures converts to StatFn, which lets stat drive a call that takes an extra argument.
    EXPECT_EQ(
        stat([](const dsp_vector *c, dsp_vector *o) { return dsps_peval(c, o, 2.0); }, {1, 2, 3}),
        17);
    EXPECT_EQ(stat([](const dsp_vector *c, dsp_vector *o) { return dsps_peval(c, o, 2.0); }, {}),
              0);
    Vec c = Vec::real({-1, 0, 1});
    ASSERT_EQ(dsps_peval(c.get(), c.get(), -3.0), 0);  // in place
    EXPECT_EQ(c.values(), (std::vector<double>{8}));
}

TEST(Stats, LinearRegression)
{
    Vec in = Vec::real({1, 3, 5}), out;
    // The abscissas become 0, 0.5 and 1, so the rise of 2 per sample is a slope of 4. The result
    // holds slope, then intercept.
    in->delta = 0.5;
    ASSERT_EQ(dsps_lin_regres(in.get(), out.get()), 0);
    EXPECT_EQ(out.values(), (std::vector<double>{4, 1}));

    // Every abscissa is its index times delta: a long line keeps an exact slope.
    std::vector<double> y(3000);
    for (int i = 0; i < 3000; ++i)
        y[i] = 3.0 + i;
    Vec line = Vec::real(y);
    line->delta = 0.5;
    // In place: the 3000 samples are replaced by the two results, with slope 1 / 0.5 = 2.
    ASSERT_EQ(dsps_lin_regres(line.get(), line.get()), 0);
    EXPECT_EQ(line->points, 2);
    EXPECT_EQ(line->data[0], 2.0);
    EXPECT_NEAR(line->data[1], 3.0, 1e-10);  // mean_y - slope * mean_x cancels

    // Delta 0 counts as 1; complex points are (re, im).
    Vec d0 = Vec::real({0, 2, 4}), r0;
    // Taken literally, a spacing of 0 would put every point at x = 0 and leave the slope
    // undefined.
    d0->delta = 0.0;
    ASSERT_EQ(dsps_lin_regres(d0.get(), r0.get()), 0);
    EXPECT_EQ(r0.values(), (std::vector<double>{2, 0}));
    // The points lie on y = 2x - 1; their own real parts serve as abscissas.
    Vec pts = Vec::cplx({{1, 1}, {2, 3}, {3, 5}}), rc;
    ASSERT_EQ(dsps_lin_regres(pts.get(), rc.get()), 0);
    EXPECT_NEAR(rc->data[0], 2, 1e-15);
    EXPECT_NEAR(rc->data[1], -1, 1e-15);
}

TEST(Stats, RegressionDegenerateCases)
{
    // One point: only the means (in 1, 8, 14, 15).
    Vec one = Vec::cplx({{2, 7}}), r;
    ASSERT_EQ(dsps_lin_regres2(one.get(), r.get()), 0);
    ASSERT_EQ(r->points, 20);
    for (int i = 0; i < 20; ++i) {
        // Entries 1 and 15 carry the mean of y, 8 and 14 the mean of x. With one point both fits
        // reduce to a constant, so the two intercepts equal the means.
        const double want = (i == 1 || i == 15) ? 7 : (i == 8 || i == 14) ? 2 : 0;
        EXPECT_EQ(r->data[i], want) << i;
    }
    Vec none, rn = Vec::real({1});
    // No points is not an error: the output still grows to all 20 entries, each 0.
    ASSERT_EQ(dsps_lin_regres2(none.get(), rn.get()), 0);
    EXPECT_EQ(rn.values(), std::vector<double>(20, 0.0));

    // A vertical line: no spread in x.
    Vec vert = Vec::cplx({{1, 1}, {1, 2}, {1, 4}}), rv;
    ASSERT_EQ(dsps_lin_regres2(vert.get(), rv.get()), 0);
    EXPECT_EQ(rv->data[0], 1e100);
    EXPECT_EQ(rv->data[1], 1e100);
    EXPECT_EQ(rv->data[3], 1e100 * 3.0);
    EXPECT_EQ(rv->data[19], 0);
    // Entries 7 and 8 are slope and intercept of the opposite fit, x as a function of y. It stays
    // well defined for a vertical line: x = 0 * y + 1.
    EXPECT_NEAR(rv->data[7], 0, 1e-15);
    EXPECT_NEAR(rv->data[8], 1, 1e-15);

    // A horizontal line, two points: no spread in y, F2 = 0.
    Vec flat = Vec::real({3, 3}), rf;
    ASSERT_EQ(dsps_lin_regres2(flat.get(), rf.get()), 0);
    EXPECT_EQ(rf->data[0], 0);
    EXPECT_EQ(rf->data[1], 3);
    // The roles are swapped against the vertical line: without spread in y it is the slope of x on
    // y that reads 1e100.
    EXPECT_EQ(rf->data[7], 1e100);
    EXPECT_EQ(rf->data[10], 0);  // 1e100 * F2 with F2 = 0
    EXPECT_EQ(rf->data[15], 3);
    // The implied abscissas are 0 and 1, so their mean is 0.5.
    EXPECT_EQ(rf->data[14], 0.5);
}

TEST(Stats, InPlaceAndBorrowedInput)
{
    Vec v = Vec::cplx({{1, 2}, {3, 4}, {5, 6}});
    ASSERT_EQ(dsps_mean(v.get(), v.get()), 0);
    EXPECT_EQ(v->points, 1);
    // The mean of complex data stays complex even when it overwrites its input.
    EXPECT_EQ(v->complex, 1);
    EXPECT_EQ(v.at(0), cd(3, 4));

    // A borrowed block is read before the result gets storage of its own.
    double caller[3] = {1, 4, 7};
    dsp_vector b;
    dsp_init(&b);
    b.data = caller;
    b.points = 3;
    // Twenty results do not fit into the caller's three doubles, so the record must move to other
    // storage; the slope 3 and mean 4 show that the input was read first.
    ASSERT_EQ(dsps_lin_regres2(&b, &b), 0);
    EXPECT_EQ(b.points, 20);
    EXPECT_NEAR(b.data[0], 3, 1e-15);
    EXPECT_NEAR(b.data[15], 4, 1e-15);
    // The caller's array keeps its contents.
    EXPECT_EQ(caller[2], 7);
    // A bare dsp_vector has no Vec around it to release the storage the result obtained.
    dsp_destroy(&b);

    Vec s = Vec::real({5, 1, 3});
    ASSERT_EQ(dsps_median(s.get(), s.get()), 0);
    EXPECT_EQ(s.values(), (std::vector<double>{3}));
}

TEST(Stats, AllocationFailuresReturnMinusOne)
{
    // Built before a failing allocator exists, since its own storage has to succeed.
    Vec in = Vec::real({1, 2, 3});
    for (StatFn f : {dsps_sum, dsps_mean, dsps_rms, dsps_median, dsps_pop_var, dsps_excess,
                     dsps_lin_regres2}) {
        dsptest::FailingAllocator fail;
        // Declared after the allocator, so it is destroyed first, while the failing allocator is
        // still in place.
        Vec out;
        EXPECT_EQ(f(in.get(), out.get()), -1);
    }
    dsptest::FailingAllocator fail;
    Vec out;
    EXPECT_EQ(dsps_hist(in.get(), out.get(), 0.0, 1.0, 4), -1);
    EXPECT_EQ(dsps_peak(in.get(), out.get(), 0, 0), -1);
    // The failed calls must leave the shared input as it was.
    EXPECT_EQ(in.values(), (std::vector<double>{1, 2, 3}));
}
