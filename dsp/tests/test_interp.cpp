// Interpolation: the four schemes, the hold flag, spline end conditions and the failure cases.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp.h"
#include "test_util.h"

using dsptest::FailingAllocator;
using dsptest::Vec;

namespace {

// Checks interpolation against tables whose exact answer is known: straight lines, parabolas and
// cubics that the matching scheme has to reproduce. Plain schemes go through this helper, which
// wraps the inputs in records, calls dsp_interp without second derivatives and hands back the
// samples. Spline tests work in two steps instead: dspb_cspline_2d turns a table and two end
// conditions into second derivatives m, and dsp_cspline or dsp_interp evaluates the curve from the
// table and m. The last test feeds both stages input they must refuse with -1.
std::vector<double> interp(const std::vector<double> &x, const std::vector<double> &y,
                           const std::vector<double> &t, int mode, int expect_rc = 0)
{
    Vec xv = Vec::real(x), yv = Vec::real(y), tv = Vec::real(t), out;
    // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and cannot be used
    // in a function that returns a vector.
    EXPECT_EQ(dsp_interp(xv.get(), yv.get(), nullptr, tv.get(), out.get(), mode), expect_rc);
    return expect_rc == 0 ? out.values() : std::vector<double>{};
}

// The two functions below are the exact derivatives of this cubic and supply both end values and
// expected m, so a change to one coefficient has to be carried through all three.
double cubic(double t) { return ((0.5 * t - 1.25) * t + 2.0) * t - 3.0; }
double cubic_d1(double t) { return (1.5 * t - 2.5) * t + 2.0; }
double cubic_d2(double t) { return 3.0 * t - 2.5; }

}  // namespace

TEST(Interp, LinearAndStepWithAndWithoutHold)
{
    const std::vector<double> x = {0, 1}, y = {0, 10}, t = {-1, 0.25, 1, 2};
    // Outside the table the end segment is extended: its slope is 10, so t = -1 gives -10 and t =
    // 2 gives 20.
    EXPECT_EQ(interp(x, y, t, DSP_INTERP_LINEAR), (std::vector<double>{-10, 2.5, 10, 20}));
    // Hold clamps to the end values instead, 0 on the left and 10 on the right; t = 0.25 inside
    // the table is unaffected.
    EXPECT_EQ(interp(x, y, t, DSP_INTERP_LINEAR | DSP_INTERP_HOLD),
              (std::vector<double>{0, 2.5, 10, 10}));

    const std::vector<double> sx = {0, 1, 2}, sy = {1, 2, 3}, st = {-1, 0, 0.5, 1.5, 2, 7};
    // A step takes the value of the last knot at or before t, so 1.5 gives 2 and exactly 2 gives
    // 3. Before the first knot it gives the first value, which is why hold changes nothing here.
    EXPECT_EQ(interp(sx, sy, st, DSP_INTERP_STEP), (std::vector<double>{1, 1, 1, 2, 3, 3}));
    EXPECT_EQ(interp(sx, sy, st, DSP_INTERP_STEP | DSP_INTERP_HOLD),
              (std::vector<double>{1, 1, 1, 2, 3, 3}));
}

TEST(Interp, QuadraticReproducesParabolas)
{
    // Uneven spacing, so that a formula assuming equal steps would fail. Any three points of a
    // parabola determine it, so the result cannot depend on which neighbours are picked, even at
    // -2 and 5 beyond the ends.
    const std::vector<double> x = {-1, 0.5, 1, 2.5, 4};
    std::vector<double> y, t = {-2, -1, 0, 0.7, 0.75, 1.8, 3.9, 5};
    for (double v : x)
        y.push_back(2 * v * v - v + 3);
    std::vector<double> got = interp(x, y, t, DSP_INTERP_QUAD);
    ASSERT_EQ(got.size(), t.size());
    for (size_t i = 0; i < t.size(); ++i)
        EXPECT_NEAR(got[i], 2 * t[i] * t[i] - t[i] + 3, 1e-12) << t[i];
    // Two points: the linear scheme.
    EXPECT_EQ(interp({0, 1}, {0, 10}, {0.25}, DSP_INTERP_QUAD), (std::vector<double>{2.5}));
}

TEST(Interp, SmallTables)
{
    // The result takes its length from t, not from the table; an empty table gives zeros and a
    // single point gives a constant.
    EXPECT_EQ(interp({}, {}, {1, 2}, DSP_INTERP_LINEAR), (std::vector<double>{0, 0}));
    EXPECT_EQ(interp({2}, {5}, {0, 9}, DSP_INTERP_QUAD), (std::vector<double>{5, 5}));
    // One knot has no interval to take a slope from, so the curve is flat at x = 2 and only m
    // bends it: 5 + 4 * 4 / 2 = 13 at t = 0 and 5 + 4 * 1 / 2 = 7 at t = 3.
    Vec x = Vec::real({2}), y = Vec::real({5}), m = Vec::real({4}), t = Vec::real({0, 3}), out;
    ASSERT_EQ(dsp_cspline(x.get(), y.get(), m.get(), t.get(), out.get()), 0);
    EXPECT_EQ(out.values(), (std::vector<double>{13, 7}));  // 5 + 4 (t - 2)^2 / 2
}

// Every end condition, given the cubic's own end values, reproduces the cubic: not-a-knot
// because a cubic has no jump in its third derivative anywhere.
TEST(Spline, EndConditionsReproduceACubic)
{
    for (size_t n : {4u, 5u, 6u, 9u}) {
        std::vector<double> x, y;
        for (size_t i = 0; i < n; ++i) {
            // The gaps widen by 0.26 each time (1.03, 1.29, 1.55, ...), which keeps x strictly
            // increasing while exercising unequal intervals.
            x.push_back(-2.0 + 0.9 * double(i) + 0.13 * double(i * i));
            y.push_back(cubic(x.back()));
        }
        const double a = x.front(), b = x.back();
        // Each entry carries the value its condition needs at either end. The loops pair s.start
        // with e.end, so all nine mixtures of kinds are covered; not-a-knot gets zeros because it
        // prescribes no value.
        struct End {
            int kind;
            double start, end;
        } ends[] = {{DSP_SPLINE_NOT_A_KNOT, 0, 0},
                    {DSP_SPLINE_FIRST, cubic_d1(a), cubic_d1(b)},
                    {DSP_SPLINE_SECOND, cubic_d2(a), cubic_d2(b)}};
        for (const End &s : ends) {
            for (const End &e : ends) {
                SCOPED_TRACE(testing::Message()
                             << n << " points, ends " << s.kind << "/" << e.kind);
                Vec xv = Vec::real(x), yv = Vec::real(y), m;
                ASSERT_EQ(
                    dspb_cspline_2d(xv.get(), yv.get(), m.get(), s.start, e.end, s.kind, e.kind),
                    0);
                ASSERT_EQ(m->points, int(n));
                // m holds the second derivative of the curve at each knot, not polynomial
                // coefficients.
                for (size_t i = 0; i < n; ++i)
                    EXPECT_NEAR(m->data[i], cubic_d2(x[i]), 1e-11);
                std::vector<double> t;
                // Runs one unit past both ends, so the end pieces must continue as the same cubic
                // outside the table.
                for (double q = a - 1; q <= b + 1; q += 0.37)
                    t.push_back(q);
                Vec tv = Vec::real(t), out;
                ASSERT_EQ(dsp_cspline(xv.get(), yv.get(), m.get(), tv.get(), out.get()), 0);
                for (size_t i = 0; i < t.size(); ++i)
                    EXPECT_NEAR(out->data[i], cubic(t[i]), 1e-10) << t[i];
            }
        }
    }
}

TEST(Spline, NaturalEndsOfAStraightLineAndTheImplicitSpline)
{
    // y is 2x + 1, whose second derivative is zero everywhere.
    Vec x = Vec::real({0, 1, 3, 4, 7}), y = Vec::real({1, 3, 7, 9, 15}), m;
    // The end values of 5 must be ignored for natural ends; if they were used, m could not come
    // out as zero.
    ASSERT_EQ(
        dspb_cspline_2d(x.get(), y.get(), m.get(), 5, 5, DSP_SPLINE_NATURAL, DSP_SPLINE_NATURAL),
        0);
    for (double v : m.values())
        EXPECT_NEAR(v, 0, 1e-15);

    // A null m means the not-a-knot spline.
    Vec y2 = Vec::real({1, -2, 0.5, 4, 3}), t = Vec::real({-0.5, 0.3, 2.2, 5, 7.5});
    Vec explicit_m, with_m, without_m;
    ASSERT_EQ(dspb_cspline_2d(x.get(), y2.get(), explicit_m.get(), 0, 0, 0, 0), 0);
    ASSERT_EQ(dsp_cspline(x.get(), y2.get(), explicit_m.get(), t.get(), with_m.get()), 0);
    ASSERT_EQ(dsp_cspline(x.get(), y2.get(), nullptr, t.get(), without_m.get()), 0);
    // Exact equality is intended: the implicit spline has to give the same bits as computing m
    // first.
    EXPECT_EQ(with_m.values(), without_m.values());
}

TEST(Spline, ResultMayBeAnOperand)
{
    Vec x = Vec::real({0, 1, 2, 3, 4}), y = Vec::real({0, 1, 8, 27, 64}), m;
    ASSERT_EQ(dspb_cspline_2d(x.get(), y.get(), m.get(), 0, 0, 0, 0), 0);
    // A second copy of y, since the call overwrites it with the second derivatives; m from the
    // separate output is the reference.
    Vec y_as_m = Vec::real({0, 1, 8, 27, 64});
    ASSERT_EQ(dspb_cspline_2d(x.get(), y_as_m.get(), y_as_m.get(), 0, 0, 0, 0), 0);
    EXPECT_EQ(y_as_m.values(), m.values());

    // yi may be xi, or the table itself.
    Vec t = Vec::real({0.5, 1.5, 3.5}), expect;
    // The reference is computed first into its own vector, because each of the following calls
    // destroys one of its operands.
    ASSERT_EQ(dsp_interp(x.get(), y.get(), m.get(), t.get(), expect.get(), 5), 0);
    ASSERT_EQ(dsp_interp(x.get(), y.get(), m.get(), t.get(), t.get(), 5), 0);
    EXPECT_EQ(t.values(), expect.values());
    Vec t2 = Vec::real({0.5, 1.5, 3.5});
    // Has to come last: y, a table of five points, is replaced by the three results. t2 is a fresh
    // copy because t already holds results.
    ASSERT_EQ(dsp_interp(x.get(), y.get(), m.get(), t2.get(), y.get(), 5), 0);
    EXPECT_EQ(y.values(), expect.values());
}

TEST(Spline, Failures)
{
    Vec x3 = Vec::real({0, 1, 2}), y3 = Vec::real({0, 1, 2}), m;
    // Three points are refused here even though x is strictly increasing and the lengths agree.
    EXPECT_EQ(dspb_cspline_2d(x3.get(), y3.get(), m.get(), 0, 0, 3, 3), -1);
    // The repeated 1 makes an interval of zero width, and xd below steps back from 2 to 1; the
    // knots must strictly increase.
    Vec xr = Vec::real({0, 1, 1, 2}), y4 = Vec::real({0, 1, 2, 3});
    EXPECT_EQ(dspb_cspline_2d(xr.get(), y4.get(), m.get(), 0, 0, 3, 3), -1);
    Vec xd = Vec::real({0, 2, 1, 3});
    EXPECT_EQ(dspb_cspline_2d(xd.get(), y4.get(), m.get(), 0, 0, 3, 3), -1);
    Vec x4 = Vec::real({0, 1, 2, 3}), yc = Vec::cplx({{0, 1}, {1, 0}, {2, 0}, {3, 0}});
    EXPECT_EQ(dspb_cspline_2d(x4.get(), yc.get(), m.get(), 0, 0, 3, 3), -1);
    // Four abscissae against three ordinates: lengths must match.
    EXPECT_EQ(dspb_cspline_2d(x4.get(), y3.get(), m.get(), 0, 0, 3, 3), -1);
    // An unknown kind is refused at either end on its own, above the range here and below it in
    // the next call.
    EXPECT_EQ(dspb_cspline_2d(x4.get(), y4.get(), m.get(), 0, 0, 4, 3), -1);
    EXPECT_EQ(dspb_cspline_2d(x4.get(), y4.get(), m.get(), 0, 0, 3, -1), -1);
    // With a null m the spline has to be computed inside the call, so the three-point refusal
    // carries over to evaluation.
    EXPECT_EQ(dsp_cspline(x3.get(), y3.get(), nullptr, x3.get(), m.get()), -1);
    {
        // Kept in its own scope so that allocation works again for the vectors built further down.
        FailingAllocator failing;
        EXPECT_EQ(dspb_cspline_2d(x4.get(), y4.get(), m.get(), 0, 0, 3, 3), -1);
    }

    interp({0, 1, 1, 2}, {0, 1, 2, 3}, {0.5, 1.5}, DSP_INTERP_LINEAR, -1);  // repeated abscissa
    interp({0, 0, 1}, {0, 1, 2}, {0.5}, DSP_INTERP_STEP, -1);
    for (int bad : {2, 4, 6, 7})
        interp({0, 1}, {0, 1}, {0.5}, bad, -1);
    // A complex t is refused even though its imaginary part is zero.
    Vec x = Vec::real({0, 1}), y = Vec::real({0, 1}), tc = Vec::cplx({{0.5, 0}}), out;
    EXPECT_EQ(dsp_interp(x.get(), y.get(), nullptr, tc.get(), out.get(), 1), -1);
    EXPECT_EQ(dsp_interp(x.get(), y3.get(), nullptr, x.get(), out.get(), 1), -1);
    // m needs one entry per knot; this one has 1 for 2 knots.
    Vec mshort = Vec::real({0});
    EXPECT_EQ(dsp_interp(x.get(), y.get(), mshort.get(), x.get(), out.get(), 5), -1);
}
