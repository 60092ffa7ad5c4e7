// Window vectors: parametric shapes, figures, in-place reshaping, catalogue windows and the
// power-response width.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "window.h"

using ostrel::DspVector;
using ostrel::WindowVec;
namespace xunit = ostrel::xunit;

namespace {

// Windows are built through the three factories, parametric, catalogue and empty, and their
// samples are compared with closed formulas or with those of a freshly built window. Samples()
// copies them out so that whole windows compare with one equality, and gives an empty vector for a
// window without points. Reshaping works on an existing object, so those tests also follow its
// block, its peak and its cached response. One test makes the heap fail for a single construction,
// and that switch stays on until it is cleared.
std::vector<double> samples(const DspVector &v)
{
    return v.points() > 0 ? std::vector<double>(v.data(), v.data() + v.points())
                          : std::vector<double>();
}

// The factory returns a plain pointer that the caller owns; wrapping it here frees the window at
// the end of each test.
std::unique_ptr<WindowVec> parametric(int n, int kind, double p = 3.5)
{
    return std::unique_ptr<WindowVec>(WindowVec::parametric(n, kind, p));
}

}  // namespace

// An even length divides the circle by N, so the peak sits on index N/2 and the closing zero is
// left out: for 8, w[1] = 0.5 - 0.5 * cos(45 degrees) = 0.1464. An odd length divides by N - 1,
// which puts zeros at both ends and the peak on index 4 of 9.
TEST(WindowVec, PeriodicHannForEvenSymmetricForOdd)
{
    auto w = parametric(8, WindowVec::kHann);
    const std::vector<double> want = {0, 0.1464466094067262, 0.5, 0.8535533905932737,
                                      1, 0.8535533905932737, 0.5, 0.1464466094067262};
    const std::vector<double> got = samples(*w);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-15) << i;
    EXPECT_EQ(w->peak(), 1.0);
    EXPECT_STREQ(w->name(), "WindowVec");
    EXPECT_EQ(w->windowId(), WindowVec::kParametricId);
    EXPECT_EQ(w->flags(), 2);

    auto odd = parametric(9, WindowVec::kHann);
    const std::vector<double> s = samples(*odd);
    EXPECT_NEAR(s[0], 0.0, 1e-15);
    EXPECT_NEAR(s[8], 0.0, 1e-15);
    int at = -1;
    EXPECT_EQ(odd->maxAbsAt(&at), 1.0);
    EXPECT_EQ(at, 4);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(s[i], s[8 - i], 1e-15) << i;
}

// The gain is the mean sample and the noise bandwidth is N * sum(w^2) / sum(w)^2. For the triangle
// of 8 the sums are 4 and 2.75, so the gain is 4 / 8 = 0.5 and the bandwidth 8 * 2.75 / 16 =
// 1.375.
TEST(WindowVec, FiguresOfMerit)
{
    struct Case {
        int n, kind;
        double gain, enbw;
    };
    // clang-format off
    const Case cases[] = {
        {1, WindowVec::kUniform, 1.0, 1.0},    {7, WindowVec::kUniform, 1.0, 1.0},
        {256, WindowVec::kUniform, 1.0, 1.0},  {256, WindowVec::kHann, 0.5, 1.5},
        {64, WindowVec::kHamming, 0.54, 1.3628}, {8, WindowVec::kTriangle, 0.5, 1.375},
    };
    // clang-format on
    for (const Case &k : cases) {
        auto w = parametric(k.n, k.kind);
        EXPECT_NEAR(w->coherentGain(), k.gain, 1e-12) << k.n << " kind " << k.kind;
        EXPECT_NEAR(w->noiseBandwidth(), k.enbw, 1e-4) << k.n << " kind " << k.kind;
    }
    auto tri = parametric(8, WindowVec::kTriangle);
    EXPECT_EQ(samples(*tri), (std::vector<double>{0, 0.25, 0.5, 0.75, 1, 0.75, 0.5, 0.25}));
    // One point has no slope to divide by, so the triangle of length 1 must come out as a plain 1.
    EXPECT_EQ(samples(*parametric(1, WindowVec::kTriangle)), std::vector<double>{1.0});
}

// Both figures divide by a length or a sum that is zero here, so an empty window must report 0
// where the formulas would give NaN.
TEST(WindowVec, ZeroLengthReportsZeroFigures)
{
    auto w = parametric(0, WindowVec::kHann);
    EXPECT_EQ(w->points(), 0);
    EXPECT_EQ(w->noiseBandwidth(), 0.0);
    EXPECT_EQ(w->coherentGain(), 0.0);
    // The same after a failed allocation.
    ostrel::heap::setFailing(true);
    auto f = parametric(64, WindowVec::kKaiser);
    // Cleared before the checks, since the switch would otherwise also hit later windows and
    // tests.
    ostrel::heap::setFailing(false);
    EXPECT_EQ(f->points(), 0);
    EXPECT_EQ(f->noiseBandwidth(), 0.0);
    EXPECT_FALSE(std::isnan(f->coherentGain()));
}

TEST(WindowVec, TaperedCosine)
{
    auto half = parametric(32, WindowVec::kTaperedCosine, 0.5);
    // Parameters above 0.5 act as 0.5, where the two tapers meet, and NaN acts as 0.
    EXPECT_EQ(samples(*parametric(32, WindowVec::kTaperedCosine, 0.6)), samples(*half));
    EXPECT_EQ(samples(*parametric(32, WindowVec::kTaperedCosine, NAN)),
              samples(*parametric(32, WindowVec::kTaperedCosine, 0.0)));
    // c = 32, d = 16: zeros 0 ... -1, rising 0 ... 15, falling 16 ... 31: a Hann shape of
    // half the length per side.
    const std::vector<double> s = samples(*half);
    EXPECT_EQ(s[0], 0.0);
    EXPECT_NEAR(s[8], 0.5, 1e-15);
    EXPECT_EQ(s[16], 1.0);
    EXPECT_NEAR(s[24], 0.5, 1e-15);
    // parameter 0: a plain rectangle of half the length, centred
    const std::vector<double> r = samples(*parametric(32, WindowVec::kTaperedCosine, 0.0));
    // The edges at 8 and 24 are the places where the tapered shapes pass 0.5, so the parameter
    // changes the steepness and not the width at half height.
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(r[i], i >= 8 && i < 24 ? 1.0 : 0.0) << i;
    // parameter 0.25: d = 8, zeros 0 ... 3, taper 4 ... 11, one 12 ... 19, taper 20 ... 27
    const std::vector<double> q = samples(*parametric(32, WindowVec::kTaperedCosine, 0.25));
    EXPECT_EQ(q[3], 0.0);
    EXPECT_EQ(q[4], 0.0);
    EXPECT_GT(q[5], 0.0);
    EXPECT_EQ(q[12], 1.0);
    // The falling taper starts at full height and the rising one at zero, so index 20 is still 1
    // while index 4 is already 0.
    EXPECT_EQ(q[20], 1.0);
    EXPECT_LT(q[21], 1.0);
    EXPECT_EQ(q[28], 0.0);
}

TEST(WindowVec, GaussianAndKaiserAreCentredOnHalfTheLength)
{
    for (int n : {16, 17}) {
        for (int kind : {WindowVec::kGaussian, WindowVec::kKaiser}) {
            const std::vector<double> s = samples(*parametric(n, kind, 2.0));
            // symmetric about N/2: w[N/2 - t] = w[N/2 + t]
            for (int i = 1; i < n; ++i)
                EXPECT_NEAR(s[i], s[n - i], 1e-14) << n << " kind " << kind << " " << i;
            // N/2 falls on a sample only for even lengths. For 17 the centre is 8.5, and samples 8
            // and 9 lie equally far from it, so they must be equal.
            if (n % 2 == 0)
                EXPECT_EQ(s[n / 2], 1.0);
            else
                EXPECT_EQ(s[n / 2], s[n / 2 + 1]);
        }
    }
    EXPECT_NEAR(ostrel::bessel_i0(0.0), 1.0, 0.0);
    EXPECT_NEAR(ostrel::bessel_i0(3.0), 4.880792585865024, 1e-13);
}

// An empty window reserves room without having points. Reshaping within that room must keep the
// block, so a pointer taken earlier stays good, and must leave no trace of the earlier state in
// the samples.
TEST(WindowVec, EmptyAndReshapeInPlace)
{
    std::unique_ptr<WindowVec> w(WindowVec::empty(1000));
    EXPECT_EQ(w->points(), 0);
    EXPECT_EQ(w->allocated(), 1000);
    EXPECT_EQ(w->kind(), WindowVec::kCatalogue);
    EXPECT_EQ(w->parameter(), 1.0);
    const double *block = w->data();
    w->reshape(600, WindowVec::kKaiser, 3.5);
    EXPECT_EQ(w->data(), block);
    EXPECT_EQ(w->points(), 600);
    EXPECT_EQ(w->kind(), WindowVec::kKaiser);
    EXPECT_EQ(w->peak(), 1.0);
    EXPECT_EQ(samples(*w), samples(*parametric(600, WindowVec::kKaiser, 3.5)));
    // Unknown kinds generate nothing: the old samples stay, normalised to their peak.
    w->reshape(600, 27, 1.0);
    EXPECT_EQ(w->peak(), 1.0);
    EXPECT_EQ(samples(*w), samples(*parametric(600, WindowVec::kKaiser, 3.5)));
}

TEST(WindowVec, CatalogueWindowsInNaturalOrder)
{
    std::unique_ptr<WindowVec> uniform(WindowVec::catalogue(33, 0, 2.5, 2));
    EXPECT_EQ(samples(*uniform), std::vector<double>(33, 1.0));
    EXPECT_EQ(uniform->kind(), WindowVec::kCatalogue);
    EXPECT_EQ(uniform->windowId(), 0);
    EXPECT_EQ(uniform->noiseBandwidth(), 1.0);

    for (int n : {8, 9}) {
        std::unique_ptr<WindowVec> hann(WindowVec::catalogue(n, 2, 2.5, 2));
        const std::vector<double> s = samples(*hann);
        ASSERT_EQ(static_cast<int>(s.size()), n);
        // the periodic Hann centred on index N/2 (rounded down)
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(s[i], 0.5 + 0.5 * std::cos(2 * M_PI * (i - n / 2) / n), 1e-15)
                << n << " " << i;
        EXPECT_NEAR(hann->coherentGain(), 0.5, 1e-15);
        EXPECT_NEAR(hann->noiseBandwidth(), 1.5, 1e-14);
        EXPECT_EQ(hann->peak(), n % 2 == 0 ? 1.0 : s[n / 2]);
        EXPECT_EQ(hann->parameter(), 2.5);
        EXPECT_EQ(hann->flags(), 2);
    }
    // A failing window call leaves the ones: an id outside the catalogue.
    std::unique_ptr<WindowVec> bad(WindowVec::catalogue(8, 99, 2.5, 2));
    EXPECT_EQ(samples(*bad), std::vector<double>(8, 1.0));
}

// The half-power points of a rectangle's response lie 0.443 bins on either side of its centre,
// which makes the width 0.886 bins of the window's own length.
TEST(WindowVec, MeasureWidthOfTheRectangle)
{
    auto w = parametric(64, WindowVec::kUniform);
    DspVector shape(257, false);
    double width = 0, step = 0;
    w->measureWidth(3.01, 16384, &width, &step, &shape);
    EXPECT_NEAR(width, 0.886, 0.001);
    // Padding 64 points to 16384 gives 256 steps per bin, so the 257 points of the shape reach
    // from the centre to exactly one bin, past the half-power point.
    EXPECT_EQ(step, 64.0 / 16384);
    EXPECT_EQ(shape.data()[0], 1.0);
    EXPECT_EQ(shape.xStep(), step);
    EXPECT_EQ(shape.meta().xUnit, xunit::kOther);
    ASSERT_NE(w->response(), nullptr);
    EXPECT_EQ(w->response()->points(), 16384);
    // Levels the response never falls to, or at once: width 0.
    w->measureWidth(-1.0, 16384, &width, &step, nullptr);
    EXPECT_EQ(width, 0.0);
    // Without padding the response is read only at whole bins, where a rectangle has its nulls, so
    // even a level 400 dB down is reached.
    w->measureWidth(400.0, 64, &width, &step, nullptr);  // no zero padding: exact nulls
    EXPECT_GT(width, 0.0);
    w->reshape(64, WindowVec::kHann, 1.0);
    EXPECT_EQ(w->response(), nullptr);  // reshaping drops the response vector
    // A shape vector longer than the transform is left alone.
    DspVector longer(300, false);
    w->measureWidth(3.01, 256, &width, &step, &longer);
    // A filled shape starts with 1, as above, so the 0 shows that nothing was written to it.
    EXPECT_EQ(longer.data()[0], 0.0);
}
