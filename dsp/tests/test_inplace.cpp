// Element-wise in-place functions: guards and substitute values, kind conversions, ordering,
// calculus, crossings, limits, unwrapping and the sinusoid generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "dsp.h"
#include "dsp_internal.h"
#include "test_util.h"

using dsptest::Vec;
using cd = std::complex<double>;

namespace {

constexpr double H = 1e100;
constexpr double kPi = 3.141592653589793;
const double kNaN = std::nan("");
// Natural logarithm of the smallest normal double, expected wherever the log functions meet zero
// or a negative real. kLog10Min is its base-10 counterpart, so 1e-310, a subnormal, yields that
// floor and not -310.
constexpr double kLnMin = -708.3964185322641;
constexpr double kLog10Min = -307.6526555685888;

using Fn = std::function<int(dsp_vector *)>;

// Same value, NaN matching NaN, within tol.
bool same(double got, double want, double tol)
{
    // A wanted NaN accepts only a NaN. In the other direction a NaN result against a number fails
    // by itself, since both comparisons further down are false for NaN.
    if (std::isnan(want))
        return std::isnan(got);
    // Equality treats 0.0 and -0.0 as the same, so the -0.0 entries in the tables document a sign
    // without checking it.
    if (got == want)
        return true;
    // The tolerance is absolute for wanted values up to 1 in magnitude and relative above that:
    // with tol 1e-14, a want of 0.25 allows 1e-14 and a want of 1e42 allows 1e28.
    return std::fabs(got - want) <= tol * std::max(1.0, std::fabs(want));
}

// Compares all stored components, so a complex vector needs two wanted numbers per sample.
void expect_values(const Vec &v, const std::vector<double> &want, double tol,
                   const std::string &what)
{
    const std::vector<double> got = v.values();
    // A fatal assertion leaves only this helper, before got could be indexed past its end; the
    // calling test carries on with its next case.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_TRUE(same(got[i], want[i], tol))
            << what << " [" << i << "] got " << got[i] << " want " << want[i];
}

// Pairs a function with the label printed on failure, so that one loop can run a whole table of
// them.
struct NamedFn {
    const char *name;
    Fn fn;
};

// Builds a NamedFn whose label is the function's own spelling. It fits only functions callable
// with the vector alone; those with further arguments are written out with a lambda that fixes
// them.
#define FN(f)                                                                                      \
    NamedFn                                                                                        \
    {                                                                                              \
#f, [](dsp_vector * v) { return f(v); }                                                    \
    }

// clang-format off
const NamedFn kRealOnly[] = {
    FN(dspi_abs),   FN(dspi_acos),  FN(dspi_asin),   FN(dspi_atan),   FN(dspi_cos),
    FN(dspi_sin),   FN(dspi_tan),   FN(dspi_tanh),   FN(dspi_cosh),   FN(dspi_sinh),
    FN(dspi_besj0), FN(dspi_besj1), FN(dspi_besy0),  FN(dspi_besy1),  FN(dspi_besi0),
    FN(dspi_sinc),  FN(dspi_unwrap),
    NamedFn{"dspi_unwrap_wnd", [](dsp_vector *v) { return dspi_unwrap_wnd(v, 3); }},
    NamedFn{"dspi_edge", [](dsp_vector *v) { return dspi_edge(v, 3, 0.5); }},
};
// clang-format on

// clang-format off
const NamedFn kAnyKind[] = {
    FN(dspi_real),   FN(dspi_imag),        FN(dspi_conj),   FN(dspi_timesi),
    FN(dspi_rtop),   FN(dspi_mag),         FN(dspi_magsq),  FN(dspi_phase),
    FN(dspi_neg),    FN(dspi_rev),         FN(dspi_swap_halves),
    FN(dspi_swap_halves2), FN(dspi_sort),  FN(dspi_shuffle), FN(dspi_exp),
    FN(dspi_exp10),  FN(dspi_log),         FN(dspi_log10),  FN(dspi_sqrt),
    FN(dspi_square), FN(dspi_recip),       FN(dspi_differ), FN(dspi_integ),
    FN(dspi_pdiffer),
    NamedFn{"dspi_cscale", [](dsp_vector *v) { return dspi_cscale(v, 1, 2); }},
    NamedFn{"dspi_offset", [](dsp_vector *v) { return dspi_offset(v, 1); }},
    NamedFn{"dspi_shift", [](dsp_vector *v) { return dspi_shift(v, 1); }},
    NamedFn{"dspi_db", [](dsp_vector *v) { return dspi_db(v, 10); }},
    NamedFn{"dspi_addcos", [](dsp_vector *v) { return dspi_addcos(v, 1, 0.1, 1, 0); }},
};
// clang-format on

}  // namespace

// Two contracts are checked over the tables above: a real-only function refuses complex data
// without altering it, and an empty vector is a successful no-op for the functions in kAnyKind.
TEST(InPlace, RealOnlyRejectsComplexAndEmptyIsUntouched)
{
    for (const NamedFn &f : kRealOnly) {
        Vec z = Vec::cplx({{1, 2}, {3, 4}});
        EXPECT_EQ(f.fn(z.get()), -1) << f.name;
        EXPECT_EQ(z.values(), (std::vector<double>{1, 2, 3, 4})) << f.name;
        EXPECT_EQ(z->complex, 1);
    }
    for (const NamedFn &f : kAnyKind) {
        // Both kinds are tried because an empty vector must keep its flag: even dspi_real on an
        // empty complex vector, or dspi_timesi on an empty real one, leaves complex as it was.
        for (int complex = 0; complex < 2; ++complex) {
            Vec e;
            e->complex = complex;
            e->delta = 0.5;
            EXPECT_EQ(f.fn(e.get()), 0) << f.name;
            EXPECT_EQ(e->points, 0) << f.name;
            EXPECT_EQ(e->complex, complex) << f.name;
            // No storage may be allocated for zero points, including by the functions that widen
            // real data to complex.
            EXPECT_EQ(e->data, nullptr) << f.name;
            EXPECT_EQ(e->delta, 0.5) << f.name;
        }
    }
    // The functions that are not provided fail on any vector and change nothing.
    for (auto fn : {dspi_erf, dspi_erfc, dspi_gamma, dspi_lgamma}) {
        Vec v = Vec::real({0.5});
        EXPECT_EQ(fn(v.get()), -1);
        EXPECT_EQ(v.values(), (std::vector<double>{0.5}));
    }
}

// Out-of-domain and overflowing arguments must give fixed substitutes with return code 0, not an
// error. Thus acos(1.5) is 0, cosh(231) is H, and a NaN becomes H for cosh but -H for sinh.
TEST(InPlace, RealFunctionsAndTheirGuards)
{
    struct Case {
        NamedFn f;
        std::vector<double> in, want;
    } cases[] = {
        {FN(dspi_abs), {-2, 0, 3}, {2, 0, 3}},
        {FN(dspi_acos), {1.5, -1, 0.5}, {0, kPi, std::acos(0.5)}},
        {FN(dspi_asin), {-1.0000001, 1}, {0, kPi / 2}},
        {FN(dspi_cosh), {231, -231, kNaN, 1}, {H, H, H, std::cosh(1.0)}},
        {FN(dspi_sinh), {231, -231, kNaN, -1}, {H, -H, -H, std::sinh(-1.0)}},
        {FN(dspi_besy0), {0, -1, 1}, {0, 0, ::y0(1.0)}},
        {FN(dspi_besy1), {0, 2}, {0, ::y1(2.0)}},
        {FN(dspi_besj1), {2}, {::j1(2.0)}},
        {FN(dspi_sinc), {0, kPi / 2, -2}, {1, 2 / kPi, std::sin(-2.0) / -2}},
        // Reference values from the exact rational series (both sides of the split at 20).
        {FN(dspi_besi0),
         {0, 1, -1, 20, 20.000000000000004, 100, 231, kNaN},
         {1, 1.2660658777520084, 1.2660658777520084, 43558282.559553534, 43558282.55955368,
          1.0737517071310738e+42, H, H}},
    };
    for (Case &c : cases) {
        Vec v = Vec::real(c.in);
        ASSERT_EQ(c.f.fn(v.get()), 0) << c.f.name;
        expect_values(v, c.want, 1e-14, c.f.name);
    }
}

TEST(InPlace, FunctionsOfBothKinds)
{
    // The guards differ between the kinds, so a row cannot be copied from one to the other. The
    // reciprocal of 0 is H when real but 0 when complex. The square of 2e100 is H when real, yet
    // 1e200, which is H squared, when complex. The complex logarithm of 3e100 is half of ln(H), as
    // if |z|^2 had been capped at H before halving its logarithm.
    struct Case {
        NamedFn f;
        std::vector<double> in;  // interleaved when complex
        bool complex;
        std::vector<double> want;
        double tol;
    } cases[] = {
        {FN(dspi_exp), {231, 0, kNaN}, false, {H, 1, kNaN}, 0},
        {FN(dspi_exp), {231, 0, 0, kPi / 2}, true, {H, 0, std::cos(kPi / 2), 1}, 1e-15},
        {FN(dspi_exp10), {-2e100, 2, 101, kNaN}, false, {-2e100, 100, H, kNaN}, 1e-14},
        {FN(dspi_exp10), {101, 0, -2e100, 0, 1, 0}, true, {H, 0, -H, 0, 10, 0}, 1e-14},
        {FN(dspi_log), {0, -1, std::exp(2.0)}, false, {kLnMin, kLnMin, 2}, 1e-15},
        {FN(dspi_log),
         {0, 0, -1, 0, 3e100, 0},
         true,
         {kLnMin, 0, 0, kPi, std::log(H) / 2, 0},
         1e-15},
        {FN(dspi_log10), {1e-310, 1000}, false, {kLog10Min, 3}, 1e-15},
        {FN(dspi_log10), {0, 10}, true, {1, kPi / 2 / std::log(10.0)}, 1e-15},
        {NamedFn{"db20", [](dsp_vector *v) { return dspi_db(v, 20); }},
         {0, -5, 10},
         false,
         {20 * kLog10Min, 20 * kLog10Min, 20},
         1e-15},
        {NamedFn{"db10", [](dsp_vector *v) { return dspi_db(v, 10); }},
         {0, 0, 3, 4, -1, 0},
         true,
         {10 * kLog10Min, 0, 10 * std::log10(5.0), 10 * std::atan2(4.0, 3.0) / std::log(10.0), 0,
          10 * kPi / std::log(10.0)},
         1e-15},
        {FN(dspi_sqrt), {-1, 4, kNaN}, false, {0, 2, 0}, 0},
        {FN(dspi_sqrt), {-4, 0, 0, 0, 3, 4}, true, {0, 2, 0, 0, 2, 1}, 1e-15},
        {FN(dspi_square), {3, 2e100, kNaN}, false, {9, H, H}, 0},
        {FN(dspi_square), {1, 2, 2e100, 0}, true, {-3, 4, 1e200, 0}, 1e-15},
        {FN(dspi_recip), {0, 4}, false, {H, 0.25}, 0},
        {FN(dspi_recip), {0, 0, 0, 2}, true, {0, -0.0, 0, -0.5}, 0},
    };
    for (Case &c : cases) {
        Vec v = Vec::real(c.in);
        // The flat list is loaded as real and then relabelled: points counts samples, not doubles,
        // so four numbers become two complex samples over the same storage.
        if (c.complex) {
            v->complex = 1;
            v->points /= 2;
        }
        ASSERT_EQ(c.f.fn(v.get()), 0) << c.f.name;
        // None of these functions may change the kind of the vector.
        EXPECT_EQ(v->complex, c.complex ? 1 : 0) << c.f.name;
        expect_values(v, c.want, c.tol, std::string(c.f.name) + (c.complex ? " complex" : ""));
    }
}

TEST(InPlace, KindConversions)
{
    // The input is given as complex pairs even for real cases, whose imaginary parts are then
    // dropped. Worked rows: i(1 + 2i) = -2 + i; (1 + i)(2 - i) = 3 + i; a real 3 times (2 - i) = 6
    // - 3i, which makes the vector complex. An offset goes to the real parts only.
    struct Case {
        NamedFn f;
        std::vector<cd> in;
        bool complex_in;
        std::vector<double> want;
        bool complex_out;
    } cases[] = {
        {FN(dspi_real), {{1, 2}, {3, 4}}, true, {1, 3}, false},
        {FN(dspi_real), {{1, 0}, {3, 0}}, false, {1, 3}, false},
        {FN(dspi_imag), {{1, 2}, {3, 4}}, true, {2, 4}, false},
        {FN(dspi_imag), {{1, 0}, {3, 0}}, false, {0, 0}, false},
        {FN(dspi_conj), {{1, 2}, {3, 0}}, true, {1, -2, 3, -0.0}, true},
        {FN(dspi_timesi), {{1, 2}}, true, {-2, 1}, true},
        {FN(dspi_timesi), {{5, 0}, {-6, 0}}, false, {0, 5, 0, -6}, true},
        {FN(dspi_rtop), {{0, 0}, {0, -2}, {-0.0, -0.0}}, true, {0, 0, 2, -kPi / 2, 0, 0}, true},
        {FN(dspi_rtop), {{-3, 0}, {2, 0}}, false, {3, kPi, 2, 0}, true},
        {FN(dspi_mag), {{3, 4}, {-5, 12}}, true, {5, 13}, false},
        {FN(dspi_mag), {{-3, 0}}, false, {3}, false},
        {FN(dspi_magsq), {{3, 4}, {kNaN, 0}}, true, {25, H}, false},
        {FN(dspi_magsq), {{-3, 0}, {-2e100, 0}}, false, {9, H}, false},
        {FN(dspi_phase), {{0, 0}, {-1, 0}}, true, {0, kPi}, false},
        {FN(dspi_phase), {{2, 0}, {-1, 0}, {kNaN, 0}}, false, {0, kPi, kPi}, false},
        {FN(dspi_neg), {{1, -2}}, true, {-1, 2}, true},
        {NamedFn{"cscale", [](dsp_vector *v) { return dspi_cscale(v, 2, -1); }},
         {{1, 1}},
         true,
         {3, 1},
         true},
        {NamedFn{"cscale", [](dsp_vector *v) { return dspi_cscale(v, 2, -1); }},
         {{3, 0}, {-1, 0}},
         false,
         {6, -3, -2, 1},
         true},
        {NamedFn{"offset", [](dsp_vector *v) { return dspi_offset(v, 0.5); }},
         {{1, 1}, {2, 2}},
         true,
         {1.5, 1, 2.5, 2},
         true},
    };
    for (Case &c : cases) {
        Vec v = Vec::cplx(c.in);
        // Real inputs are produced by dspi_real itself, so those rows rely on that conversion and
        // fail along with it.
        if (!c.complex_in) {
            ASSERT_EQ(dspi_real(v.get()), 0);
        }
        ASSERT_EQ(c.f.fn(v.get()), 0) << c.f.name;
        EXPECT_EQ(v->complex, c.complex_out ? 1 : 0) << c.f.name;
        expect_values(v, c.want, 1e-15, c.f.name);
    }
    // Growing a real vector fails cleanly when no storage can be had.
    for (Fn grow :
         {Fn(dspi_timesi), Fn(dspi_rtop), Fn([](dsp_vector *v) { return dspi_cscale(v, 1, 1); })}) {
        // The vector is filled before the failing allocator comes into being, so only the growth
        // inside the function under test is refused.
        Vec v = Vec::real({1, 2});
        dsptest::FailingAllocator fail;
        EXPECT_EQ(grow(v.get()), -1);
        // After a failed growth the old samples are gone too: the vector is left without storage,
        // so a caller cannot go on using its data after -1.
        EXPECT_EQ(v->data, nullptr);
        EXPECT_EQ(v->allocated, 0);
    }
}

TEST(InPlace, Reordering)
{
    Vec v = Vec::real({0, 1, 2, 3, 4});
    // With an odd length the two swaps split differently. This one moves the first three of five
    // samples to the back, while dspi_swap_halves2 moves the first two, which is why the second
    // call undoes the first. Applying dspi_swap_halves2 to the ordered data then shows its own
    // split.
    ASSERT_EQ(dspi_swap_halves(v.get()), 0);
    EXPECT_EQ(v.values(), (std::vector<double>{3, 4, 0, 1, 2}));
    ASSERT_EQ(dspi_swap_halves2(v.get()), 0);
    EXPECT_EQ(v.values(), (std::vector<double>{0, 1, 2, 3, 4}));
    ASSERT_EQ(dspi_swap_halves2(v.get()), 0);
    EXPECT_EQ(v.values(), (std::vector<double>{2, 3, 4, 0, 1}));

    // Complex samples must travel as pairs; each imaginary part is its real part plus 10, so a
    // torn pair would show.
    Vec z = Vec::cplx({{0, 10}, {1, 11}, {2, 12}, {3, 13}});
    ASSERT_EQ(dspi_swap_halves(z.get()), 0);
    EXPECT_EQ(z.values(), (std::vector<double>{2, 12, 3, 13, 0, 10, 1, 11}));
    ASSERT_EQ(dspi_rev(z.get()), 0);
    EXPECT_EQ(z.values(), (std::vector<double>{1, 11, 0, 10, 3, 13, 2, 12}));

    // A positive shift drops that many leading samples and shortens the vector. A negative count
    // changes nothing, and one beyond the length, 9 with three samples left, empties it.
    Vec s = Vec::real({1, 2, 3, 4, 5});
    ASSERT_EQ(dspi_shift(s.get(), -2), 0);
    EXPECT_EQ(s->points, 5);
    ASSERT_EQ(dspi_shift(s.get(), 2), 0);
    EXPECT_EQ(s.values(), (std::vector<double>{3, 4, 5}));
    ASSERT_EQ(dspi_shift(s.get(), 9), 0);
    EXPECT_EQ(s->points, 0);
}

TEST(InPlace, SortOrders)
{
    Vec r = Vec::real({3, kNaN, -1, 2, -1, kNaN, -7});
    ASSERT_EQ(dspi_sort(r.get()), 0);
    // NaNs go behind all numbers. The helper is needed here because comparing the vectors directly
    // would fail on NaN.
    expect_values(r, {-7, -1, -1, 2, 3, kNaN, kNaN}, 0, "real");
    // Complex: by |z|^2, then real part, then imaginary part; out of range counts as H.
    Vec z = Vec::cplx({{0, 5}, {3, 4}, {-5, 0}, {1, 0}, {2e100, 0}, {3, -4}, {0, -1}});
    ASSERT_EQ(dspi_sort(z.get()), 0);
    // Four samples tie at |z|^2 = 25 and are ordered by real part -5, 0, 3, 3; the last two are
    // then settled by imaginary part, -4 before 4. The cap at H serves the comparison only: 2e100
    // is stored unchanged.
    EXPECT_EQ(z.values(), (std::vector<double>{0, -1, 1, 0, -5, 0, 0, 5, 3, -4, 3, 4, 2e100, 0}));
}

// Each sample is (i, -i), so the value identifies its origin and also reveals a real part
// separated from its imaginary part.
TEST(InPlace, ShuffleIsAPermutationOfWholeSamples)
{
    std::vector<cd> in;
    for (int i = 0; i < 200; ++i)
        in.emplace_back(i, -i);
    Vec z = Vec::cplx(in);
    ASSERT_EQ(dspi_shuffle(z.get()), 0);
    std::vector<double> firsts;
    int moved = 0;
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(z.at(i).imag(), -z.at(i).real());
        firsts.push_back(z.at(i).real());
        moved += z.at(i).real() != i;
    }
    // Sorted, the real parts must be exactly 0 to 199, which rules out both lost and duplicated
    // samples.
    std::sort(firsts.begin(), firsts.end());
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(firsts[i], i);
    // A uniform random permutation leaves one element in place on average, so the bound has ample
    // room and does not depend on the seed.
    EXPECT_GT(moved, 150);  // a permutation that moves almost everything
    Vec one = Vec::real({4});
    ASSERT_EQ(dspi_shuffle(one.get()), 0);
    EXPECT_EQ(one.values(), (std::vector<double>{4}));
}

TEST(InPlace, Calculus)
{
    Vec d = Vec::real({1, 4, 9});
    d->delta = 0.5;
    ASSERT_EQ(dspi_differ(d.get()), 0);
    // The sample before the first counts as 0: (1 - 0) / 0.5 = 2, then (4 - 1) / 0.5 = 6 and (9 -
    // 4) / 0.5 = 10. The length is kept.
    EXPECT_EQ(d.values(), (std::vector<double>{2, 6, 10}));
    Vec z = Vec::cplx({{1, -1}, {3, 1}});
    z->delta = 0;
    ASSERT_EQ(dspi_differ(z.get()), 0);
    // With a delta of 0, H takes the place of 1 / delta. The products are not capped afterwards,
    // hence 2 * H for a difference of 2.
    EXPECT_EQ(z.values(), (std::vector<double>{H, -H, 2 * H, 2 * H}));

    Vec i = Vec::cplx({{1, 2}, {3, 4}, {5, 6}});
    i->delta = 0.5;
    ASSERT_EQ(dspi_integ(i.get()), 0);
    // A running sum times delta that includes the current sample: 1 * 0.5, (1 + 3) * 0.5, (1 + 3 +
    // 5) * 0.5 for the real parts.
    EXPECT_EQ(i.values(), (std::vector<double>{0.5, 1, 2, 3, 4.5, 6}));

    Vec p = Vec::real({1, 2, 3});
    ASSERT_EQ(dspi_pdiffer(p.get()), 0);
    // Each output is the product of two neighbours, 1 * 2 and 2 * 3, so the result is one sample
    // shorter and a single sample leaves nothing.
    EXPECT_EQ(p.values(), (std::vector<double>{2, 6}));
    Vec c = Vec::real({7});
    ASSERT_EQ(dspi_pdiffer(c.get()), 0);
    EXPECT_EQ(c->points, 0);
}

TEST(InPlace, LevelCrossings)
{
    // The wanted values are crossing positions, interpolated linearly between samples and
    // multiplied by delta: 0, 2, 0 crosses level 1 at indices 0.5 and 1.5, which a delta of 2
    // turns into 1 and 3. In the fourth row the rise starts on the level itself, so it is placed
    // exactly at index 1.
    struct Case {
        std::vector<double> in;
        unsigned flags;
        double level, delta;
        std::vector<double> want;
    } cases[] = {
        {{0, 2, 0}, DSP_EDGE_RISING | DSP_EDGE_FALLING, 1, 2, {1, 3}},
        {{0, 2, 0}, DSP_EDGE_RISING, 1, 1, {0.5}},
        {{0, 2, 0}, DSP_EDGE_FALLING, 1, 1, {1.5}},
        {{1, 1, 2, 1}, 3, 1, 1, {1}},  // touching the level from above is no falling edge
        {{0, 0}, 3, 0, 1, {}},
        {{5}, 3, 0, 4, {}},
    };
    for (const Case &c : cases) {
        Vec v = Vec::real(c.in);
        v->delta = c.delta;
        ASSERT_EQ(dspi_edge(v.get(), c.flags, c.level), 0);
        EXPECT_EQ(v.values(), c.want);
        // The output is a list of positions, no longer evenly spaced samples, so delta is reset to
        // 1 even when no crossing was found.
        EXPECT_EQ(v->delta, 1.0);
    }
}

TEST(InPlace, Limit)
{
    Vec v = Vec::cplx({{7, -7}, {kNaN, 1}, {5, -5}});
    // Starts at a value the function should not report, so that a missing write is noticed.
    int clipped = -1;
    ASSERT_EQ(dspi_limit(v.get(), 5, -5, &clipped), 0);
    // Real and imaginary parts are limited separately, and a NaN becomes the lower limit. Three
    // components change here but clipped is 1, so it is a flag and not a count.
    EXPECT_EQ(v.values(), (std::vector<double>{5, -5, -5, 1, 5, -5}));
    EXPECT_EQ(clipped, 1);
    // The limits may come in either order. All values already lie within [-5, 5], and those equal
    // to a limit do not count as clipped.
    ASSERT_EQ(dspi_limit(v.get(), -5, 5, &clipped), 0);
    EXPECT_EQ(clipped, 0);
    EXPECT_EQ(dspi_limit(v.get(), 0, 1, nullptr), 0);
}

TEST(InPlace, Unwrap)
{
    const double tp = 2 * kPi;
    struct Case {
        // The number of earlier results whose mean serves as reference. With 0 each value is
        // reduced by itself: 10 becomes 10 - 4 pi, about -2.57. With 1 the reference is the
        // previous result, and the first value is measured from 0, so 4 becomes 4 - 2 pi. With 2,
        // -2.5 is compared with (3 + 3.5) / 2 = 3.25 and gains 2 pi.
        int w;  // 1 is dspi_unwrap
        std::vector<double> in, want;
    } cases[] = {
        {1, {4.0}, {4.0 - tp}},
        {1, {0, 3, -3}, {0, 3, tp - 3}},
        {1, {0, 3, -3, 0.5, 0.6 + tp}, {0, 3, tp - 3, 0.5, 0.6}},
        {0, {4, -4, 10, 1}, {4 - tp, tp - 4, 10 - 2 * tp, 1}},
        // Against the mean of the last 2 results (of all results while fewer exist).
        {2, {3, 3.5, -2.5, -2.6}, {3, 3.5, tp - 2.5, tp - 2.6}},
    };
    for (const Case &c : cases) {
        Vec v = Vec::real(c.in);
        ASSERT_EQ(c.w == 1 ? dspi_unwrap(v.get()) : dspi_unwrap_wnd(v.get(), c.w), 0);
        expect_values(v, c.want, 1e-14, "w " + std::to_string(c.w));
    }
    std::vector<double> ramp;
    // Wraps a straight line into [-pi, pi]. Its step of 0.9 is below pi, which is what makes the
    // line recoverable without ambiguity.
    for (int i = 0; i < 50; ++i)
        ramp.push_back(std::remainder(0.9 * i, tp));
    Vec a = Vec::real(ramp), b = Vec::real(ramp);
    ASSERT_EQ(dspi_unwrap(a.get()), 0);
    ASSERT_EQ(dspi_unwrap_wnd(b.get(), 1), 0);
    // A window of 1 must agree with dspi_unwrap to the last bit, not merely within a tolerance.
    EXPECT_EQ(a.values(), b.values());
    for (int i = 0; i < 50; ++i)
        EXPECT_NEAR(a->data[i], 0.9 * i, 1e-12);
    EXPECT_EQ(dspi_unwrap_wnd(b.get(), -1), -1);
}

TEST(InPlace, AddcosMatchesTheDirectFormula)
{
    const int n = 1000;  // several 256-sample blocks and a partial one
    const double delta = 1e-3, freq = 123.4, amp = 0.7, phase = 0.3;
    const double step = delta * freq * 2 * kPi;
    struct Case {
        bool complex;
        unsigned flags;
    } cases[] = {{false, 0}, {false, DSP_ADDCOS_CEXP}, {true, DSP_ADDCOS_CEXP}, {true, 0}};
    // The sinusoid is added to what is there, so the vectors start from 1 and, for the imaginary
    // parts, 2 to expose an overwrite. On a real vector the DSP_ADDCOS_CEXP flag makes no
    // difference.
    for (const Case &c : cases) {
        Vec v = c.complex ? Vec::cplx(std::vector<cd>(n, cd(1, 2)))
                          : Vec::real(std::vector<double>(n, 1));
        v->delta = delta;
        ASSERT_EQ(dspi_addcos(v.get(), c.flags, freq, amp, phase), 0);
        double worst = 0;
        for (int i = 0; i < n; ++i) {
            const double a = i * step + phase;
            worst = std::max(worst, std::fabs(v.at(i).real() - (1 + amp * std::cos(a))));
            if (c.complex) {
                // Without the flag, a complex vector receives only the cosine and its imaginary
                // parts must stay at 2.
                const double im = c.flags ? 2 + amp * std::sin(a) : 2;
                worst = std::max(worst, std::fabs(v.at(i).imag() - im));
            }
        }
        EXPECT_LT(worst, 1e-13) << "complex " << c.complex << " flags " << c.flags;
    }
}
