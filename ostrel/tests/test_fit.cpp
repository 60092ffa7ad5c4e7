// The polynomial curve fit: exact cases, workspace reuse, stopped and degenerate fits, bad
// input and a long-double reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "fit.h"
#include "ostrel.h"

namespace fit = ostrel::fit;

namespace {

// The fit lives in one process-wide state that the exports reach without a handle, so it is purged
// before and after each test. Without that, a fit left by one test would answer the next one's
// calls. A purge drops the state but not the recorded sizes.
class CurveFitTest : public testing::Test {
protected:
    void SetUp() override { purgeCurveFitResources(); }
    void TearDown() override { purgeCurveFitResources(); }

    // Every output starts at -99, so an entry the export leaves alone stays visible. The export
    // gets no array length, so count has to be at least the fitted order plus one.
    static std::vector<double> coefficients(int count, double *centre = nullptr)
    {
        std::vector<double> c(static_cast<size_t>(count), -99.0);
        double ctr = -99.0;
        coefficientsOfCurveFit(&ctr, c.data());
        if (centre)
            *centre = ctr;
        return c;
    }
};

// Least squares in powers of (x - centre) by the normal equations in long double: a
// reference for well-conditioned cases.
std::vector<long double> reference_fit(const std::vector<double> &x, const std::vector<double> &y,
                                       int order, long double centre)
{
    const int n = order + 1;
    const int w = n + 1;  // the augmented matrix, row by row
    std::vector<long double> a(static_cast<size_t>(n * w), 0.0L), p(static_cast<size_t>(n));
    // Each point adds p[r] * p[c] to the matrix and p[r] * y to the last column, where p[j] is (x
    // - centre)^j. For offsets -1, 0, 1 with y 1, 3, 5 and order 1 the rows become 3 0 | 9 and 0 2
    // | 4, which gives the coefficients 3 and 2.
    for (size_t i = 0; i < x.size(); ++i) {
        p[0] = 1.0L;
        for (int j = 1; j < n; ++j)
            p[j] = p[j - 1] * (x[i] - centre);
        for (int r = 0; r < n; ++r) {
            for (int c = 0; c < n; ++c)
                a[r * w + c] += p[r] * p[c];
            a[r * w + n] += p[r] * y[i];
        }
    }
    // Gauss-Jordan elimination: the row with the largest entry in column k becomes the pivot row,
    // then column k is cleared above and below it. The input needs at least order + 1 distinct
    // abscissas, or a pivot becomes zero.
    for (int k = 0; k < n; ++k) {
        int piv = k;
        for (int r = k + 1; r < n; ++r)
            if (fabsl(a[r * w + k]) > fabsl(a[piv * w + k]))
                piv = r;
        for (int c = 0; c < w; ++c)
            std::swap(a[k * w + c], a[piv * w + c]);
        for (int r = 0; r < n; ++r)
            if (r != k) {
                // The factor is taken before the loop because its first pass overwrites a[r * w +
                // k]. Starting at column k is enough, as the pivot row is already zero to the left
                // of it.
                const long double f = a[r * w + k] / a[k * w + k];
                for (int c = k; c < w; ++c)
                    a[r * w + c] -= f * a[k * w + c];
            }
    }
    std::vector<long double> c(n);
    for (int k = 0; k < n; ++k)
        c[k] = a[k * w + n] / a[k * w + k];
    return c;
}

}  // namespace

TEST_F(CurveFitTest, StraightLineThroughThreePoints)
{
    // The points lie on 2x + 1. The powers are taken about the middle of the range, 1, where the
    // line reads 3 + 2(x - 1), hence the coefficients 3 and 2 and the value 3 + 2 * 3 = 9 at 4.
    const double x[] = {0, 1, 2}, y[] = {1, 3, 5};
    performCurveFit(3, x, y, 1);
    double centre = 0;
    const std::vector<double> c = coefficients(2, &centre);
    EXPECT_DOUBLE_EQ(centre, 1.0);
    EXPECT_NEAR(c[0], 3.0, 1e-14);
    EXPECT_NEAR(c[1], 2.0, 1e-14);
    EXPECT_NEAR(responseOfCurveFit(4.0), 9.0, 1e-13);
    ASSERT_NE(fit::state(), nullptr);
    EXPECT_STREQ(fit::state()->name(), "CurveFit");
    EXPECT_STREQ(fit::state()->workspace().name(), "PolyFit");
}

TEST_F(CurveFitTest, ParabolaThroughThreePointsAndAStoppedFit)
{
    const double x[] = {-1, 0.5, 3}, y[] = {1, 0.25, 9};  // y = x^2
    performCurveFit(3, x, y, 2);
    // -2 and 10 lie outside the fitted range, so extrapolation is covered as well.
    for (double t : {-2.0, 0.0, 1.5, 10.0})
        EXPECT_NEAR(responseOfCurveFit(t), t * t, 1e-11) << t;

    // Two points cannot take order 2: the state says order 2 with zero coefficients, not
    // the previous parabola.
    performCurveFit(2, x, y, 2);
    ASSERT_NE(fit::state(), nullptr);
    EXPECT_EQ(fit::state()->degree(), 2);
    EXPECT_EQ(coefficients(3), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(responseOfCurveFit(3.0), 0.0);
}

TEST_F(CurveFitTest, WorkspaceIsReusedForSmallerFitsOnly)
{
    std::vector<double> x(12), y(12);
    for (int i = 0; i < 12; ++i) {
        x[i] = i;
        y[i] = 1.0 + 0.5 * i - 0.25 * i * i + 0.125 * i * i * i;
    }
    performCurveFit(10, x.data(), y.data(), 3);
    const ostrel::CurveFit *first = fit::state();
    EXPECT_NEAR(responseOfCurveFit(11.0), y[11], 1e-9);
    // Ten points of order 2 fit into the workspace made for order 3, so the pointer and the sized
    // order stay while the degree drops to 2. Sized order and degree are therefore separate
    // values.
    performCurveFit(10, x.data(), y.data(), 2);
    EXPECT_EQ(fit::state(), first);
    EXPECT_EQ(fit::sizedOrder(), 3);
    EXPECT_EQ(fit::state()->degree(), 2);
    performCurveFit(12, x.data(), y.data(), 2);  // more points: re-created
    EXPECT_EQ(fit::sizedPoints(), 12);
    EXPECT_EQ(fit::sizedOrder(), 2);
    EXPECT_EQ(fit::state()->workspace().points(), 12);

    purgeCurveFitResources();  // sizes stay, the state goes
    EXPECT_EQ(fit::state(), nullptr);
    EXPECT_EQ(fit::sizedPoints(), 12);
}

TEST_F(CurveFitTest, NoStateMeansZeroAndUntouchedOutputs)
{
    EXPECT_EQ(responseOfCurveFit(1.0), 0.0);
    EXPECT_EQ(coefficients(2), (std::vector<double>{-99, -99}));
    const double x[] = {1, 2}, y[] = {1, 2};
    // The same answers are expected after a state has existed and been purged, not just before the
    // first fit.
    performCurveFit(2, x, y, 1);
    purgeCurveFitResources();
    EXPECT_EQ(responseOfCurveFit(1.0), 0.0);
    double centre = -99.0;
    coefficientsOfCurveFit(&centre, nullptr);
    EXPECT_EQ(centre, -99.0);
}

TEST_F(CurveFitTest, EqualAbscissasGiveTheMean)
{
    // The abscissas have no width to scale by, so the fit reduces to the constant (1 + 2 + 3 + 6)
    // / 4 = 3. With exact zeros above it, even x = 7, far from 5e8, evaluates to 3.
    const double x[] = {5e8, 5e8, 5e8, 5e8}, y[] = {1, 2, 3, 6};
    performCurveFit(4, x, y, 2);
    double centre = 0;
    const std::vector<double> c = coefficients(3, &centre);
    EXPECT_EQ(centre, 5e8);
    EXPECT_NEAR(c[0], 3.0, 1e-12);
    EXPECT_EQ(c[1], 0.0);
    EXPECT_EQ(c[2], 0.0);
    EXPECT_NEAR(responseOfCurveFit(7.0), 3.0, 1e-12);
    const double one_x[] = {2.0}, one_y[] = {-4.0};
    performCurveFit(1, one_x, one_y, 0);
    EXPECT_NEAR(responseOfCurveFit(100.0), -4.0, 1e-15);
}

TEST_F(CurveFitTest, BadInputChangesNothing)
{
    const double x[] = {0, 1, 2}, y[] = {1, 3, 5};
    performCurveFit(3, x, y, 1);
    // Comparing the pointer as well as the value shows that refused calls do not re-create the
    // state with equal contents.
    const ostrel::CurveFit *state = fit::state();
    const double before = responseOfCurveFit(4.0);
    performCurveFit(0, x, y, 1);
    performCurveFit(-5, x, y, 1);
    performCurveFit(3, x, y, -1);
    performCurveFit(3, nullptr, y, 1);
    performCurveFit(3, x, nullptr, 1);
    EXPECT_EQ(fit::state(), state);
    EXPECT_EQ(responseOfCurveFit(4.0), before);
    EXPECT_EQ(fit::state()->degree(), 1);
}

TEST_F(CurveFitTest, AFailedWorkspaceLeavesNoState)
{
    const double x[] = {0, 1, 2}, y[] = {1, 3, 5};
    performCurveFit(3, x, y, 1);
    // The limit is global, so it is restored before the later fits. The failed re-creation must
    // also drop the earlier straight line, or the response at 4 would still be 9.
    const size_t limit = fit::workspaceLimit();
    fit::setWorkspaceLimit(10);
    performCurveFit(3, x, y, 2);  // a larger order must re-create, and cannot
    fit::setWorkspaceLimit(limit);
    EXPECT_EQ(fit::state(), nullptr);
    EXPECT_EQ(responseOfCurveFit(4.0), 0.0);
    // Sizes whose products overflow every integer type are refused, not wrapped.
    performCurveFit(2147483647, x, y, 2147483646);
    // The arrays hold three values, so the refusal has to come before any sample is read.
    EXPECT_EQ(fit::state(), nullptr);
    performCurveFit(3, x, y, 1);
    EXPECT_NEAR(responseOfCurveFit(4.0), 9.0, 1e-13);
}

TEST_F(CurveFitTest, MatchesALongDoubleReference)
{
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    struct Case {
        int points, order;
        double lo, hi;
    };
    // The last two lie beyond 1e11 in either direction: they too map onto -1 ... 1.
    const Case cases[] = {{7, 0, -1, 1},
                          {20, 3, -1, 1},
                          {50, 5, 0, 2},
                          {200, 4, 9.99e8, 1.001e9},
                          {30, 2, 2e11, 2.0001e11},
                          {30, 3, -5.0001e12, -5e12}};
    for (const Case &k : cases) {
        std::vector<double> x(k.points), y(k.points);
        for (int i = 0; i < k.points; ++i) {
            // Each abscissa falls at random inside its own one of k.points equal cells, so they
            // ascend and cover the range. With 7 points in -1 ... 1 the first lies between -1 and
            // about -0.71.
            x[i] = k.lo + (k.hi - k.lo) * (i + 0.5 * (u(gen) + 1.0)) / k.points;
            y[i] = u(gen);
        }
        performCurveFit(k.points, x.data(), y.data(), k.order);
        double centre = 0;
        const std::vector<double> c = coefficients(k.order + 1, &centre);
        EXPECT_NEAR(
            centre,
            0.5 * (*std::max_element(x.begin(), x.end()) + *std::min_element(x.begin(), x.end())),
            1e-6 * std::fabs(centre) + 1e-15);
        // The reference expands about the centre the fit returned, since coefficients about
        // different centres cannot be compared.
        const std::vector<long double> ref = reference_fit(x, y, k.order, centre);
        // The term c[j] * (x - centre)^j reaches c[j] * half^j at the edge of the range. For
        // 9.99e8 ... 1.001e9 half is 1e6, so the order 4 coefficient is multiplied by 1e24 before
        // the comparison.
        const double half = 0.5 * (k.hi - k.lo);
        for (int j = 0; j <= k.order; ++j) {
            // Compare in the normalised basis, where the coefficients are of similar size.
            const double got = c[j] * std::pow(half, j);
            const double want = static_cast<double>(ref[j] * powl(half, j));
            EXPECT_NEAR(got, want, 1e-9) << k.points << " points, order " << k.order << ", c" << j;
        }
    }
}
