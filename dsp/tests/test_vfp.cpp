// Trace kernels and the floating-point control word.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "dsp.h"

namespace {

using cd = std::complex<double>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.141592653589793;

dsp_complex dc(cd z) { return {z.real(), z.imag()}; }

// Bits are compared instead of values: a NaN then matches an identical NaN, and 0 differs from -0.
// The operator == would do the opposite in both cases.
template <class T>
bool same_bits(const std::vector<T> &a, const std::vector<T> &b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

// Restores the control word at scope end.
class KeepControlWord {
public:
    // The word is read at construction, so the object must be declared before the test changes
    // anything.
    KeepControlWord() : saved_(get_fpscr()) {}
    ~KeepControlWord() { set_fpscr(saved_); }
    KeepControlWord(const KeepControlWord &) = delete;
    KeepControlWord &operator=(const KeepControlWord &) = delete;

private:
    unsigned saved_;
};

// Random values with the awkward ones mixed in: NaN, infinities, signed zeros, denormals,
// values far outside the scaled range.
template <class T>
std::vector<T> awkward(int n, unsigned seed)
{
    // The seed is fixed by the caller, so a failing case can be repeated. About one element in
    // five is taken from the special values and the others are drawn from -2 to 3.
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(-2.0, 3.0);
    // Dividing min() by 4 goes below the smallest normal number, so that entry is a negative
    // denormal beside the positive denorm_min().
    const T special[] = {std::numeric_limits<T>::quiet_NaN(),
                         std::numeric_limits<T>::infinity(),
                         -std::numeric_limits<T>::infinity(),
                         T(0),
                         -T(0),
                         std::numeric_limits<T>::denorm_min(),
                         -std::numeric_limits<T>::min() / 4,
                         T(1e30),
                         T(-1e30),
                         T(0.999999),
                         std::numeric_limits<T>::max()};
    std::vector<T> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[i] = (g() % 5 == 0) ? special[g() % (sizeof special / sizeof special[0])]
                              : static_cast<T>(u(g));
    return v;
}

// ---- The "2" kernels against the plain ones ------------------------------------------------

TEST(VfpTwins, IdenticalElementForElement)
{
    // Lengths on either side of 8, 16 and 32 leave different remainders after whole blocks, and 0
    // must do nothing.
    const int lengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 31, 33, 100, 1023, 4099};
    for (bool runfast : {false, true}) {
        // Declared inside the loop, so each pass restores the word before the next one sets its
        // own mode.
        KeepControlWord keep;
        set_runfast(runfast ? 1 : 0);
        for (int n : lengths) {
            SCOPED_TRACE(::testing::Message() << "n=" << n << " runfast=" << runfast);
            // One element more than n is created, so that a write past the end can be seen.
            const auto f = awkward<float>(n + 1, 11u + static_cast<unsigned>(n));
            const auto d = awkward<double>(n + 1, 29u + static_cast<unsigned>(n));
            for (float k : {1.7f, -0.3f, 1e-30f}) {
                // The kernels scale in place, so each gets its own copy of the same input.
                auto a = f, b = f;
                vfpsbMul1(k, a.data(), n);
                vfpsbMul2(k, b.data(), n);
                EXPECT_TRUE(same_bits(a, b));
                // The guard element may itself be a NaN, which is why its bytes are compared.
                EXPECT_EQ(std::memcmp(&a[n], &f[n], sizeof(float)), 0);  // past n: untouched
            }
            for (double k : {1.7, -0.3, 1e-300}) {
                auto a = d, b = d;
                vfpdbMul1(k, a.data(), n);
                vfpdbMul2(k, b.data(), n);
                EXPECT_TRUE(same_bits(a, b));
            }
            struct Range {
                double lo, hi;
                int ilo, ihi;
            };
            // The ranges include a reversed one, a very narrow one onto all ints, and one of zero
            // width, where the scale factor divides by zero. No fixed result is expected here: the
            // two kernels only have to agree.
            for (const Range &r : {Range{-1.0, 2.0, 0, 479}, Range{2.0, -1.0, -100, 100},
                                   Range{0.0, 1e-8, INT_MIN, INT_MAX}, Range{1.0, 1.0, 0, 10}}) {
                // The marker 77 fills both outputs, and the last element must still hold it after
                // n results are written.
                std::vector<int> a(static_cast<size_t>(n) + 1, 77), b = a;
                vfpsb_ScaleToInt(f.data(), n, static_cast<float>(r.lo), static_cast<float>(r.hi),
                                 a.data(), r.ilo, r.ihi);
                vfpsb_ScaleToInt2(f.data(), n, static_cast<float>(r.lo), static_cast<float>(r.hi),
                                  b.data(), r.ilo, r.ihi);
                EXPECT_EQ(a, b) << "float " << r.lo << " " << r.hi;
                EXPECT_EQ(a[n], 77);
                // Both arrays are reset, so results left from the float kernels cannot pass for
                // results of the double ones.
                std::fill(a.begin(), a.end(), 77);
                b = a;
                vfpdb_ScaleToInt(d.data(), n, r.lo, r.hi, a.data(), r.ilo, r.ihi);
                vfpdb_ScaleToInt2(d.data(), n, r.lo, r.hi, b.data(), r.ilo, r.ihi);
                EXPECT_EQ(a, b) << "double " << r.lo << " " << r.hi;
                EXPECT_EQ(a[n], 77);
            }
        }
    }
}

// The factor is 100 / 10 = 10. So 2.55 becomes 25.5 and then 25, -0.15 becomes -1.5 and then -1,
// and -0.05 becomes -0.5 and then 0. The value 20 gives 200, because the target range does not
// limit the result; only the limits of int do.
TEST(VfpScale, ToIntTruncatesAndSaturates)
{
    struct Case {
        double x;
        int want;
    };
    // Mapping [0, 10] onto [0, 100]: truncation toward zero, no clamping, saturation, NaN 0.
    const Case cases[] = {{0.0, 0},        {2.55, 25},       {10.0, 100},      {-0.15, -1},
                          {-0.05, 0},      {20.0, 200},      {1e300, INT_MAX}, {-1e300, INT_MIN},
                          {kInf, INT_MAX}, {-kInf, INT_MIN}, {kNaN, 0}};
    for (const auto &c : cases) {
        int a = 7, b = 7, fa = 7, fb = 7;
        vfpdb_ScaleToInt(&c.x, 1, 0.0, 10.0, &a, 0, 100);
        // The "2" kernels get 8 doubles or 16 floats of the same value and the last result is
        // checked, so that work done in blocks is covered as well as the single element above.
        const std::vector<double> x8(8, c.x);
        std::vector<int> v8(8);
        vfpdb_ScaleToInt2(x8.data(), 8, 0.0, 10.0, v8.data(), 0, 100);
        b = v8[7];
        const float xf = static_cast<float>(c.x);
        vfpsb_ScaleToInt(&xf, 1, 0.0f, 10.0f, &fa, 0, 100);
        const std::vector<float> f16(16, xf);
        std::vector<int> w16(16);
        vfpsb_ScaleToInt2(f16.data(), 16, 0.0f, 10.0f, w16.data(), 0, 100);
        fb = w16[15];
        EXPECT_EQ(a, c.want) << c.x;
        EXPECT_EQ(b, c.want) << c.x;
        // A float cannot hold 1e300 or -1e300, so the float results are checked for the other
        // values, including the infinities and NaN.
        if (std::fabs(c.x) < 1e30 || !std::isfinite(c.x)) {
            EXPECT_EQ(fa, c.want) << c.x;
            EXPECT_EQ(fb, c.want) << c.x;
        }
    }
    // The integer range difference is taken exactly, even where ihi - ilo overflows an int.
    int r = 7;
    const float half = 0.5f;
    vfpsb_ScaleToInt(&half, 1, 0.0f, 1.0f, &r, INT_MIN, INT_MAX);
    EXPECT_EQ(r, 0);
    const double dhalf = 0.5;
    // The range spans 4294967295, and half of it plus INT_MIN is -0.5, which truncates to 0. An
    // int difference would have wrapped to -1.
    vfpdb_ScaleToInt(&dhalf, 1, 0.0, 1.0, &r, INT_MIN, INT_MAX);
    EXPECT_EQ(r, 0);

    const std::vector<double> src = {0.0, 5.0, 10.0, -5.0};
    std::vector<double> dst(5, -1.0);
    // The factor is 2 / 10, so 5 lands on 0, and -5 lands on -2 because nothing is clamped. Only 4
    // of the 5 outputs are written.
    vfpdb_ScaleToFP(src.data(), 4, 0.0, 10.0, dst.data(), -1.0, 1.0);
    EXPECT_EQ(dst, (std::vector<double>{-1.0, 0.0, 1.0, -2.0, -1.0}));
}

// ---- Peak searches -------------------------------------------------------------------------

TEST(VfpSearch, FirstExtremeWinsAndNaNNever)
{
    // The result is an index into the whole array, searched over first up to but not including
    // end. Equal values go to the earliest: in 1, 9, 9, 0, 0 the maximum is at 1 and the minimum
    // at 3. A NaN is passed over wherever it stands, and if no number is found the answer is
    // first.
    struct Case {
        std::vector<double> v;
        int first, end, max, min;
    };
    // clang-format off
    const Case cases[] = {
        {{5, 0, 7}, 0, 3, 2, 1},
        {{0, 5, 6}, 0, 3, 2, 0},
        {{3, 3}, 0, 2, 0, 0},
        {{1, 9, 9, 0, 0}, 0, 5, 1, 3},
        {{8, 1, 2, 3}, 1, 3, 2, 1},       // absolute indices, range [1, 3)
        {{4, 4}, 1, 1, 1, 1},             // empty range: first
        {{kNaN, 2, 9, 1}, 0, 4, 2, 3},    // a leading NaN does not win
        {{2, kNaN, 9, kNaN}, 0, 4, 2, 0},
        {{kNaN, kNaN}, 0, 2, 0, 0},       // only NaN: first
        {{-kInf, kInf, 0}, 0, 3, 1, 0},
    };
    // clang-format on
    for (const auto &c : cases) {
        EXPECT_EQ(vfpd_FindMax(c.v.data(), c.first, c.end), c.max);
        EXPECT_EQ(vfpd_FindMin(c.v.data(), c.first, c.end), c.min);
        // No index can be -7, so the checks show that both outputs were written.
        int mx = -7, mn = -7;
        EXPECT_EQ(vfpd_FindMinMax(c.v.data(), c.first, c.end, &mx, &mn), 1);
        EXPECT_EQ(mx, c.max);
        EXPECT_EQ(mn, c.min);
    }
    int mx = -7, mn = -7;
    const double v[] = {1, 2};
    // A reversed range or a null pointer returns 0 and leaves the outputs alone. An empty range,
    // as in the table above, is no error: it returns 1 and gives first.
    EXPECT_EQ(vfpd_FindMinMax(v, 2, 1, &mx, &mn), 0);
    EXPECT_EQ(vfpd_FindMinMax(v, 0, 2, nullptr, &mn), 0);
    EXPECT_EQ(vfpd_FindMinMax(nullptr, 0, 2, &mx, &mn), 0);
    EXPECT_EQ(mx, -7);
    EXPECT_EQ(mn, -7);
}

// Indices from skip_first up to but not including skip_end are left out. Skipping 1 and 2 leaves
// the values 9, 2, 10, 0 at indices 0, 3, 4, 5, so the maximum is at 4 and the minimum at 5. When
// the skip covers the whole range the answer is -1, unlike the plain searches, which give first.
TEST(VfpSearch, SkippedInterval)
{
    const std::vector<double> v = {9, 1, 8, 2, 10, 0};
    struct Case {
        int first, end, skip_first, skip_end, max, min;
    };
    // clang-format off
    const Case cases[] = {
        {0, 4, 0, 1, 2, 1},   // first inside the skip: starts at skipEnd
        {0, 4, 0, 4, -1, -1}, // skipEnd >= end
        {0, 6, 4, 6, 0, 1},   // skip at the tail
        {0, 6, 1, 3, 4, 5},   // skip in the middle
        {2, 6, 4, 5, 2, 5},
        {0, 6, 3, 1, 4, 5},   // reversed skip interval skips nothing
    };
    // clang-format on
    for (const auto &c : cases) {
        EXPECT_EQ(vfpd_FindMax2(v.data(), c.first, c.end, c.skip_first, c.skip_end), c.max);
        EXPECT_EQ(vfpd_FindMin2(v.data(), c.first, c.end, c.skip_first, c.skip_end), c.min);
    }
    const std::vector<double> w = {kNaN, kNaN, 3, 5};
    // Indices 0 and 1 are NaN and 2 is skipped, so the only candidate left is 5 at index 3.
    EXPECT_EQ(vfpd_FindMax2(w.data(), 0, 4, 2, 3), 3);
}

// ---- Axes ----------------------------------------------------------------------------------

TEST(VfpAxes, LinearAndLog)
{
    std::vector<double> out(6, -1.0);
    vfpd_ExpandLinear(out.data(), 2, 1.5, 7.25);
    EXPECT_EQ(out[0], 1.5);
    EXPECT_EQ(out[1], 7.25);
    vfpd_ExpandLinear(out.data(), 5, 0.1, 0.3);
    EXPECT_EQ(out[0], 0.1);
    // The expected value repeats the order of operations, index times step plus start, because the
    // comparison is exact and 0.2 might differ in the last bit.
    EXPECT_EQ(out[2], 2 * ((0.3 - 0.1) / 4) + 0.1);
    // The last point must be the given end value itself, without the rounding of start plus 4
    // steps.
    EXPECT_EQ(out[4], 0.3);
    // A single point takes the start value; the step would otherwise divide by zero.
    vfpd_ExpandLinear(out.data(), 1, 4.0, 5.0);
    EXPECT_EQ(out[0], 4.0);

    std::vector<double> lg(5, -1.0);
    // Four points make 3 steps, and the ratio 1000 has the cube root 10, so each point is 10 times
    // the one before. The fifth slot keeps its marker.
    vfpd_ExpandLog(lg.data(), 4, 1.0, 1000.0);
    EXPECT_EQ(lg, (std::vector<double>{1, 10, 100, 1000, -1}));
    vfpd_ExpandLog(lg.data(), 3, 3e6, 6e9);
    EXPECT_EQ(lg[0], 3e6);
    EXPECT_EQ(lg[2], 6e9);
    // The middle of three logarithmic points is the geometric mean of the ends, here about 1.34e8.
    EXPECT_NEAR(lg[1], std::sqrt(3e6 * 6e9), 1e-6);
    std::vector<double> none(3, -1.0);
    // A logarithmic axis needs two positive ends. With zero, a negative value or NaN nothing is
    // written, and the same holds for a count of 0.
    vfpd_ExpandLog(none.data(), 3, 0.0, 10.0);
    vfpd_ExpandLog(none.data(), 3, 1.0, -10.0);
    vfpd_ExpandLog(none.data(), 3, kNaN, 10.0);
    vfpd_ExpandLinear(none.data(), 0, 1.0, 2.0);
    EXPECT_EQ(none, (std::vector<double>(3, -1.0)));
}

// ---- Phase, formats ------------------------------------------------------------------------

TEST(VfpPhase, UnwrapAndContinue)
{
    std::vector<dsp_complex> z = {dc(std::polar(1.0, 3.0)), dc(std::polar(1.0, -3.0))};
    std::vector<double> ph(2);
    // The angle falls from 3 to -3, a jump of -6 that exceeds pi in size, so one full turn is
    // added and the second value becomes about 3.283.
    vfpd_UnwrapPhase(z.data(), 0, 2, ph.data());
    EXPECT_DOUBLE_EQ(ph[0], 3.0);
    EXPECT_DOUBLE_EQ(ph[1], -3.0 + 2 * kPi);

    // A phase ramp over several turns, unwrapped in one call and in three.
    const int n = 200;
    std::vector<dsp_complex> r(n);
    for (int i = 0; i < n; ++i)
        r[i] = dc(std::polar(0.5 + 0.001 * i, 0.4 * i - 1.0));
    std::vector<double> one(n), parts(n);
    vfpd_UnwrapPhase(r.data(), 0, n, one.data());
    // A call that starts after index 0 continues from the phase already stored just before its
    // range. The three calls must therefore run in order and share one output array.
    vfpd_UnwrapPhase(r.data(), 0, 1, parts.data());
    vfpd_UnwrapPhase(r.data(), 1, 77, parts.data());
    vfpd_UnwrapPhase(r.data(), 77, n, parts.data());
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(one[i], parts[i], 1e-13) << i;
    // The ramp starts at -1, inside the principal range, and rises 0.4 a step, well below pi, so
    // unwrapping must return the ramp itself with no whole turns added.
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(one[i], 0.4 * i - 1.0, 1e-12);
    // A NaN point stays NaN and does not disturb the rest.
    r[50] = {kNaN, 0};
    vfpd_UnwrapPhase(r.data(), 0, n, one.data());
    EXPECT_TRUE(std::isnan(one[50]));
    // Across the NaN the neighbours 49 and 51 are 0.8 apart, still below pi, so no turn is lost
    // and the last point keeps its value.
    EXPECT_NEAR(one[n - 1], 0.4 * (n - 1) - 1.0, 1e-12);
}

// As the cases show, format 0 is 20 log10 of the magnitude, 1 the magnitude, 2 the angle in
// degrees, 3 the ratio (1 + |z|) / (1 - |z|), and 4 the negative of format 0. Magnitude 0.5 gives
// 1.5 / 0.5 = 3 in format 3. That format is capped at 1000000, which magnitude 1 and infinity both
// yield, while 0.999997 gives about 666666 and stays uncapped.
TEST(VfpFormat, DisplayFormats)
{
    struct Case {
        int format;
        cd z;
        double want;
    };
    // clang-format off
    const Case cases[] = {
        {0, {0.1, 0}, -20.0},          {0, {0, 0}, -kInf},      {1, {3, -4}, 5.0},
        {2, {0, 1}, 90.0},             {2, {-1, 0}, 180.0},     {3, {0.5, 0}, 3.0},
        {3, {0, 1}, 1000000.0},        {3, {0.999997, 0}, 1.999997 / (1 - 0.999997)},
        {3, {0, 0}, 1.0},              {4, {0, 0.1}, 20.0},     {4, {0, 0}, kInf},
        {0, {kNaN, 0}, kNaN},          {3, {kInf, 0}, 1000000.0},
    };
    // clang-format on
    for (const auto &c : cases) {
        // Only index 1 lies in the requested range, so the first output must keep its marker.
        const dsp_complex z[2] = {{9, 9}, dc(c.z)};
        double out[2] = {-1, -1};
        vfpd_FormatBuffer(c.format, z, out, 1, 2);
        EXPECT_EQ(out[0], -1.0);
        // NaN equals nothing, and the difference of two infinities is NaN, so neither can go
        // through the tolerance check.
        if (std::isnan(c.want))
            EXPECT_TRUE(std::isnan(out[1]));
        else if (std::isinf(c.want))
            EXPECT_EQ(out[1], c.want) << c.format << " " << c.z;
        else
            EXPECT_NEAR(out[1], c.want, 1e-9 * std::fabs(c.want)) << c.format << " " << c.z;
    }
    const dsp_complex z = {1, 1};
    double out = -1;
    // An unknown format number on either side of the valid ones writes nothing.
    vfpd_FormatBuffer(5, &z, &out, 0, 1);
    vfpd_FormatBuffer(-1, &z, &out, 0, 1);
    EXPECT_EQ(out, -1.0);
}

// ---- Smoothing -----------------------------------------------------------------------------

TEST(VfpSmooth, WindowsStopRuleAndArguments)
{
    const std::vector<double> in = {1, 2, 3, 4, 5};
    std::vector<double> out(5, -1.0);
    // The return value counts the points written. At the ends the window shrinks evenly on both
    // sides, so a straight ramp comes out unchanged, the first and last points included.
    EXPECT_EQ(vfpd_Smooth(in.data(), out.data(), 5, 0, 5, 3, 0), 5);
    EXPECT_EQ(out, in);
    std::fill(out.begin(), out.end(), -1.0);
    // With end at 4 the window of index 3 would need index 4, which lies outside the range.
    // Smoothing stops before it, so 3 points are written.
    EXPECT_EQ(vfpd_Smooth(in.data(), out.data(), 5, 0, 4, 3, 0), 3);
    EXPECT_EQ(out, (std::vector<double>{1, 2, 3, -1, -1}));

    const std::vector<double> sq = {0, 1, 4, 9, 16, 25, 36};
    std::vector<double> o7(7, -1.0);
    // Index 1 has one neighbour on its left, so its window shrinks to 3 and gives (0 + 1 + 4) / 3,
    // reading index 0 although the output starts at 1. Index 2 has room for all 5 values: 30 / 5 =
    // 6. Index 6 has no right neighbour and is copied.
    EXPECT_EQ(vfpd_Smooth(sq.data(), o7.data(), 7, 1, 7, 5, 0), 6);
    EXPECT_EQ(o7, (std::vector<double>{-1, 5.0 / 3, 6, 11, 18, 77.0 / 3, 36}));

    // An even aperture, an aperture of 1, a negative first, or a first above end returns -1. An
    // empty range, an empty array, or a first past the array is valid and returns 0. An end past n
    // is cut to n.
    struct Bad {
        int n, first, end, aperture, result;
    };
    // clang-format off
    const Bad bad[] = {
        {5, 0, 5, 4, -1}, {5, 0, 5, 1, -1}, {5, -1, 5, 3, -1}, {5, 3, 2, 3, -1},
        {5, 1, 0, 3, -1}, {5, 2, 2, 3, 0},  {0, 0, 5, 3, 0},   {5, 0, 9, 3, 5},  // end past n
        {5, 6, 9, 3, 0},
    };
    // clang-format on
    for (const auto &b : bad) {
        std::vector<double> o(10, -1.0);
        EXPECT_EQ(vfpd_Smooth(in.data(), o.data(), b.n, b.first, b.end, b.aperture, 0), b.result)
            << b.n << " " << b.first << " " << b.end << " " << b.aperture;
        EXPECT_EQ(o[5], -1.0);  // never past the array
        // The input of ones differs from the marker -1, so any write at index 5 would show.
        std::vector<dsp_complex> zi(5, {1, 0}), zo(10, {-1, -1});
        EXPECT_EQ(vfpd_SmoothCpx(zi.data(), zo.data(), b.n, b.first, b.end, b.aperture), b.result);
        EXPECT_EQ(zo[5].re, -1.0);
    }
}

TEST(VfpSmooth, PhaseModeAcrossTheCut)
{
    const std::vector<double> in = {3.1, -3.1, 3.1};
    std::vector<double> out(3);
    EXPECT_EQ(vfpd_Smooth(in.data(), out.data(), 3, 0, 3, 3, 1), 3);
    // The middle value is raised by a full turn to about 3.183 before averaging, which gives about
    // 3.128. A plain mean would be about 1.03, far from all three angles, and the next check rules
    // that out.
    EXPECT_NEAR(out[1], (3.1 + (-3.1 + 2 * kPi) + 3.1) / 3, 1e-15);
    EXPECT_GT(std::fabs(out[1]), 3.0);
    EXPECT_NEAR(out[0], 3.1, 1e-15);
    EXPECT_NEAR(out[2], 3.1, 1e-15);
    // Means beyond pi wrap back into [-pi, pi].
    const std::vector<double> hi = {3.0, 3.1, -3.0, -2.9, -2.8};
    std::vector<double> o(5);
    vfpd_Smooth(hi.data(), o.data(), 5, 0, 5, 5, 1);
    for (double v : o)
        EXPECT_LE(std::fabs(v), kPi);
    const double unwrapped = 3.0 + 3.1 + (-3.0 + 2 * kPi) + (-2.9 + 2 * kPi) + (-2.8 + 2 * kPi);
    // Unwrapped, the five angles average about 3.25, which is beyond pi, so a turn is taken off
    // and the result is about -3.03. std::remainder does the same reduction.
    EXPECT_NEAR(o[2], std::remainder(unwrapped / 5, 2 * kPi), 1e-12);
}

TEST(VfpSmooth, ComplexConstantAndRotation)
{
    const int n = 9;
    std::vector<dsp_complex> in(n, {0.3, -0.4}), out(n, {9, 9});
    EXPECT_EQ(vfpd_SmoothCpx(in.data(), out.data(), n, 0, n, 5), n);
    for (const auto &z : out) {
        EXPECT_NEAR(z.re, 0.3, 1e-15);
        EXPECT_NEAR(z.im, -0.4, 1e-15);
    }
    // Magnitudes and angles are averaged separately.
    std::vector<dsp_complex> r(n);
    for (int i = 0; i < n; ++i)
        r[i] = dc(std::polar(1.0 + 0.1 * i, 0.2 * i));
    // Magnitude and angle both grow linearly, so a window of 3 gives back its centre point.
    // Averaging real and imaginary parts instead would shorten the result by more than 1 percent,
    // far outside the tolerance.
    vfpd_SmoothCpx(r.data(), out.data(), n, 0, n, 3);
    for (int i = 1; i < n - 1; ++i) {
        EXPECT_NEAR(std::abs(cd(out[i].re, out[i].im) - std::polar(1.0 + 0.1 * i, 0.2 * i)), 0.0,
                    1e-14);
    }
}

// ---- Circle centres ------------------------------------------------------------------------

TEST(VfpCircleFit, CentresAndDegenerateChords)
{
    const cd c(2, 3);
    // Gives the point at the stated angle in degrees on the circle of radius 1 around c, so the
    // expected centre is known exactly.
    auto on = [&](double deg) { return dc(c + std::polar(1.0, deg * kPi / 180)); };
    // The fits run down the columns: element i of the four arrays gives the four points of fit i.
    // Column 1 lies on a straight line, and columns 0 and 3 lie on the circle around c.
    std::vector<dsp_complex> p0 = {on(10), {0, 0}, {1, 0}, on(0)};
    std::vector<dsp_complex> p1 = {on(100), {1, 1}, {0, 1}, on(50)};
    std::vector<dsp_complex> p2 = {on(190), {2, 2}, {-1, 0}, on(200)};
    std::vector<dsp_complex> p3 = {on(280), {3, 3}, {0, -1}, on(290)};
    std::vector<dsp_complex> out(5, {-9, -9});
    vfpd_CircleFit(p0.data(), p1.data(), p2.data(), p3.data(), out.data(), 0, 4);
    EXPECT_NEAR(out[0].re, 2.0, 1e-14);  // perpendicular diameters (pairing 2)
    EXPECT_NEAR(out[0].im, 3.0, 1e-14);
    EXPECT_EQ(out[1].re, 3.0);  // collinear: the fourth point
    EXPECT_EQ(out[1].im, 3.0);
    // The points at 1 and -1 form a horizontal chord, and those at i and -i a vertical one. The
    // result for this layout is NaN, so a caller has to expect NaN even for four distinct points
    // on one circle.
    EXPECT_TRUE(std::isnan(out[2].re));  // horizontal and vertical chords
    EXPECT_NEAR(out[3].re, 2.0, 1e-13);  // general position
    EXPECT_NEAR(out[3].im, 3.0, 1e-13);
    // The range ends at 4, so the fifth output keeps its marker.
    EXPECT_EQ(out[4].re, -9.0);
}

// ---- Control word --------------------------------------------------------------------------

// Hosts whose register holds bit 24 (flush-to-zero) and bit 25 (default NaN) for real.
#if defined(__SSE2__) || defined(__aarch64__) || defined(__arm__)
#define HOST_FLUSHES 1
#endif
#if defined(__aarch64__) || defined(__arm__)
// Left undefined on x86, whose control register has no default NaN mode; the tests then expect a
// NaN payload to survive.
#define HOST_DEFAULT_NAN 1
#endif

#if defined(__arm__)
// FPSCR's trap enables: read as zero on FPUs without trapping, and would stop the test on one
// with it. Every other bit round-trips.
constexpr unsigned kNotRoundTripped = 0x00009f00u;
#else
constexpr unsigned kNotRoundTripped = 0u;
#endif

// Copying the bytes reads the exact pattern, NaN payload included, without breaking the aliasing
// rules that a pointer cast would.
uint64_t bits_of(double x)
{
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

double from_bits(uint64_t b)
{
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// What the host's arithmetic does right now: a denormal product (flushed to zero or not), and
// a quiet NaN with a payload through an addition (kept, or the default NaN).
struct HostArithmetic {
    // True only if the double and the float product both came out as zero.
    bool flushes;
    // True if the sum has exactly the default NaN pattern, with sign and payload gone.
    bool default_nan;
};

HostArithmetic observe()
{
    // The operands are volatile so that the arithmetic happens at run time under the current
    // control word; a result folded by the compiler would ignore it.
    volatile double a = 1e-300, b = 1e-10;
    // This NaN has its sign bit set and a nonzero payload, so it cannot be mistaken for the
    // default NaN tested below.
    volatile double payload = from_bits(0xfff8000000000123ull);
    volatile float fa = 1e-30f, fb = 1e-10f;
    const double tiny = a * b;  // 1e-310: a denormal
    // The product is about 1e-40, below the smallest normal float of about 1.2e-38, as 1e-310 is
    // for double.
    const float ftiny = fa * fb;
    const uint64_t nan = bits_of(payload + 1.0);
    HostArithmetic h{tiny == 0.0 && ftiny == 0.0f, nan == 0x7ff8000000000000ull};
    EXPECT_EQ(tiny == 0.0, ftiny == 0.0f) << "float and double flush alike";
    return h;
}

TEST(VfpControl, RunFastRoundTripAndHost)
{
    KeepControlWord keep;
    set_fpscr(0);
    EXPECT_EQ(get_fpscr() & ~kNotRoundTripped, 0u);
    // Note the different results: set_runfast returns the new word, while set_fpscr returns the
    // one it replaced.
    const unsigned on = set_runfast(1);
    EXPECT_EQ(on, 0x03000000u);
    EXPECT_EQ(get_fpscr(), 0x03000000u);
#if defined(__SSE2__)
    // 0x8000 is flush-to-zero, which acts on results, and 0x0040 is denormals-are-zero, which acts
    // on operands. Run-fast must switch on both.
    EXPECT_EQ(_mm_getcsr() & 0x8040u, 0x8040u);
    volatile double tiny = 1e-310;  // denormal: read as zero, products flushed
    EXPECT_EQ(tiny * 1.0, 0.0);
#endif
    // Every bit round-trips; set returns what it replaced.
    const unsigned words[] = {0x00070000u, 0xffffffffu, 0x02000000u, 0x01c30f9fu, 0u};
    unsigned prev = get_fpscr();
    for (unsigned w : words) {
        // Bits that do not come back on this host are cleared first; otherwise the comparison
        // would fail there for no useful reason.
        w &= ~kNotRoundTripped;
        EXPECT_EQ(set_fpscr(w), prev);
        EXPECT_EQ(get_fpscr(), w);
        prev = w;
    }
    EXPECT_EQ(set_runfast(0), 0u);
    set_fpscr(0x00370000u);
    // Run-fast touches bits 24 and 25 only: 0x00370000 becomes 0x03370000 and returns to
    // 0x00370000, so the other fields survive.
    EXPECT_EQ(set_runfast(1), 0x03370000u);
    EXPECT_EQ(set_runfast(0), 0x00370000u);
#if defined(__SSE2__)
    EXPECT_EQ(_mm_getcsr() & 0x8040u, 0u);
    // The operand is volatile again, so the product is computed with the modes now switched off
    // and keeps its denormal value.
    volatile double tiny2 = 1e-310;
    EXPECT_EQ(tiny2 * 1.0, 1e-310);
    // FTZ alone, set elsewhere, reads as bit 24 clear and survives a save and restore.
    const unsigned csr = _mm_getcsr();
    _mm_setcsr(csr | 0x8000u);
    const unsigned saved = get_fpscr();
    EXPECT_EQ(saved & 0x01000000u, 0u);
    // Writing back a word with bit 24 clear must not clear a flush-to-zero bit that the word never
    // reported.
    set_fpscr(saved);
    EXPECT_EQ(_mm_getcsr(), csr | 0x8000u);
    // The word does not show this bit, so the guard object could not undo it and the register is
    // restored here by hand.
    _mm_setcsr(csr);
#endif
    EXPECT_EQ(testASM(0, 1), 57);
    EXPECT_EQ(testASM(123, 0x40), 0x78);
}

// Run-fast changes the arithmetic itself where the host has the modes, and the calls that save
// and restore the register (the 1-port terms, the inversion) leave it in force.
TEST(VfpControl, RunFastActsOnTheArithmetic)
{
    KeepControlWord keep;
    set_fpscr(0);
    // With a word of 0 neither effect may appear. This is the baseline that gives the run-fast
    // observations below their meaning.
    HostArithmetic h = observe();
    EXPECT_FALSE(h.flushes);
    EXPECT_FALSE(h.default_nan);

    set_runfast(1);
    h = observe();
#if defined(HOST_FLUSHES)
    EXPECT_TRUE(h.flushes);
#endif
#if defined(HOST_DEFAULT_NAN)
    EXPECT_TRUE(h.default_nan);
#else
    EXPECT_FALSE(h.default_nan);  // bit 25 is kept in the word only
#endif

    // Three standards at two points, and a 2x2 inversion, with run-fast and a vector length
    // in the word: both leave the word and its effects as they were.
    const unsigned word = 0x03030000u;
    // The second word lacks the run-fast bits, so the calls must also leave the modes off when
    // they were off, not merely switch them on at the end.
    for (unsigned w : {word, 0x00030000u}) {
        set_fpscr(w);
        // The measured values are passed without const, so they are set up afresh in each pass.
        dsp_complex m1[2] = {{0.1, 0.2}, {0.3, -0.1}}, m2[2] = {{-0.9, 0.1}, {-0.8, 0.2}};
        dsp_complex m3[2] = {{0.01, 0.0}, {0.02, 0.01}};
        const dsp_complex g1[2] = {{1, 0}, {1, 0}}, g2[2] = {{-1, 0}, {-1, 0}};
        const dsp_complex g3[2] = {{0, 0}, {0, 0}};
        Compute1PortTerms(m1, m2, m3, g1, g2, g3, 0, 2);
        EXPECT_EQ(get_fpscr(), w);
        dsp_complex z[4] = {{2, 0}, {1, 1}, {0, -1}, {3, 0}};
        // The determinant is 6 - (1 + i)(-i) = 5 + i, which is not zero, so the inversion succeeds
        // and returns 1.
        EXPECT_EQ(invert(z, 2), 1);
        EXPECT_EQ(get_fpscr(), w);
        // The second row is twice the first and the determinant is 4 - 4 = 0, so the result is 0.
        // This covers the failing exit, which must restore the word as well.
        dsp_complex singular[4] = {{1, 0}, {2, 0}, {2, 0}, {4, 0}};
        EXPECT_EQ(invert(singular, 2), 0);
        EXPECT_EQ(get_fpscr(), w);
        // The word alone could read back correctly while the hardware mode had changed, so the
        // arithmetic is observed again after the calls.
        h = observe();
#if defined(HOST_FLUSHES)
        EXPECT_EQ(h.flushes, w == word);
#endif
#if defined(HOST_DEFAULT_NAN)
        EXPECT_EQ(h.default_nan, w == word);
#endif
    }
}

}  // namespace
