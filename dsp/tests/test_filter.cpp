// FIR filters (direct form and its vector kernel), the symmetric FIR, the fixed recursive
// low-pass, the decimator and the polyphase resampler: results against long-double
// references, block invariance with one state, state adjustment, in-place filtering, bad
// input and the library-owned work vectors.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "block_util.h"
#include "dsp.h"
#include "dsp_internal.h"
#include "filter.h"
#include "filter_kernels.h"
#include "resampler.h"
#include "test_util.h"

using dsptest::in_blocks;
using dsptest::max_abs;
using dsptest::max_abs_diff;
using dsptest::noise;
using dsptest::Vec;
using cd = std::complex<double>;
using cld = std::complex<long double>;

namespace {

// Widens one element to long double before arithmetic starts, so the products and sums of the
// reference carry more precision, where the platform's long double has it, than the double results
// they judge.
cld sample(const Vec &v, int i) { return cld(v.at(i).real(), v.at(i).imag()); }

// y[n] = sum h[m] x[n - m] in long double over the whole signal, zero before it.
std::vector<cld> reference_fir(const Vec &x, const Vec &h)
{
    // The elements start as zero and there is one output for each input sample, the same length
    // the filter under test must deliver for the whole signal.
    std::vector<cld> y(x->points);
    for (int n = 0; n < x->points; ++n) {
        cld acc = 0;
        // The bound m <= n keeps n - m from going negative, which amounts to a history of zeros.
        // With 5 taps, output 2 sums m = 0, 1, 2 and leaves out the two taps that would reach
        // before the signal. The reference therefore suits runs that begin with a null or fresh
        // state.
        for (int m = 0; m < h->points && m <= n; ++m)
            acc += sample(h, m) * sample(x, n - m);
        y[n] = acc;
    }
    return y;
}

// Largest deviation from a reference relative to the reference's largest magnitude.
double rel_error(const Vec &got, const std::vector<cld> &want)
{
    // An infinite error fails whatever upper bound the caller sets, and returning here also keeps
    // the loop below from reading past the end of the shorter sequence.
    if (got->points != static_cast<int>(want.size()))
        return INFINITY;
    long double worst = 0, scale = 0;
    for (int i = 0; i < got->points; ++i) {
        worst = std::max(worst, std::abs(sample(got, i) - want[i]));
        scale = std::max(scale, std::abs(want[i]));
    }
    // For a reference that is zero throughout, the absolute error is returned, since the quotient
    // would be 0 / 0 or infinite. Otherwise the scale is the peak of the whole signal, so a small
    // sample is judged against the largest one and not against itself.
    return static_cast<double>(scale > 0 ? worst / scale : worst);
}

// Adapter in the argument order that the block-splitting lambdas need: raw vectors for input,
// output and state, with the coefficients taken as a Vec. A null state is passed straight on and
// filters as if the history were zeros.
int fir(const dsp_vector *in, dsp_vector *out, const Vec &h, dsp_vector *state)
{
    return dspd_fir(in, out, h.get(), state);
}

}  // namespace

// ---- direct-form kernel ----

TEST(FirKernel, SimdMatchesScalarTwinBitForBit)
{
    // The seed is fixed, so a failing combination of stride, tap count and run length comes back
    // with the same data on the next run.
    std::mt19937 gen(7);
    std::normal_distribution<double> normal;
    const double specials[] = {std::numeric_limits<double>::quiet_NaN(),
                               INFINITY,
                               -INFINITY,
                               4.9e-324,
                               -2.2e-310,
                               0.0,
                               -0.0,
                               1e300};
    // Stride 1 is the layout of a real signal and stride 2 that of interleaved complex pairs,
    // where one tap apart means two doubles apart. The counts are in doubles and include an empty
    // run and the neighbours 31, 32 and 33.
    for (int stride : {1, 2})
        for (int m : {1, 2, 5, 31, 45, 64})
            for (int count : {0, 1, 7, 31, 32, 33, 71, 200}) {
                // The input must cover the run plus the reach of the taps: stride 2, 5 taps and 7
                // outputs give 7 + 10 + 8 = 25 doubles. The last 8 are slack beyond that span.
                std::vector<double> x((count + m * stride) + 8), h(m);
                for (double &v : x)
                    v = normal(gen);
                for (double &v : h)
                    v = normal(gen);
                // Places a special value at indices 0, 13, 26 and so on, cycling through the
                // eight. Index 0 is NaN, 39 the smallest subnormal, and 104 is NaN again. Short
                // buffers see just the first few kinds. Subnormals and signed zeros are there
                // because a flush to zero or a changed order of additions shows up in the bits.
                for (size_t i = 0; i < x.size(); i += 13)
                    x[i] = specials[(i / 13) % 8];
                // The two outputs are prefilled with different values, so an element that neither
                // kernel writes compares unequal instead of passing by accident. The one extra
                // element is a guard for the overrun check after the loop.
                std::vector<double> a(count + 1, 1.0), b(count + 1, 2.0);
                dsp::fir::run_real_taps(x.data(), stride, h.data(), m, a.data(), count);
                dsp::base::fir_real_taps_scalar(x.data(), stride, h.data(), m, b.data(), count);
                for (int j = 0; j < count; ++j) {
                    // Two NaNs count as equal whatever their sign or payload, because operand
                    // order may change those. Other values are compared as bytes, which is
                    // stricter than ==: 0.0 and -0.0 are told apart.
                    const bool same = (std::isnan(a[j]) && std::isnan(b[j])) ||
                                      std::memcmp(&a[j], &b[j], sizeof(double)) == 0;
                    EXPECT_TRUE(same)
                        << DSP_KERNELS(fir_kernels).name << " stride " << stride << " m " << m
                        << " count " << count << " [" << j << "] " << a[j] << " vs " << b[j];
                }
                // The guard was set to 1.0 before the call. For count 0 this is a[0], so the check
                // also covers an empty run, which must write nothing.
                EXPECT_EQ(a[count], 1.0) << "wrote past the run";
            }
}

// ---- dspd_fir ----

TEST(Fir, DirectFormAllKindsAgainstReference)
{
    // The cases mix real and complex on both sides. The real-tap lengths end at 45 for a real
    // signal and 35 for a complex one; the FFT tests further down start one tap higher, at 46 and
    // 36. Change these limits together if the switch between the two forms moves.
    struct Case {
        int taps;
        bool x_complex, h_complex;
    } cases[] = {{1, false, false}, {5, false, false},  {31, true, false}, {5, false, true},
                 {9, true, true},   {45, false, false}, {35, true, false}, {200, true, true}};
    for (const Case &c : cases) {
        // The block sizes used below add up to this length: 7 + 100 + 1 + 415 = 523. The first
        // block is shorter than most of the filters, so their history has to be built up over
        // several calls.
        const Vec x = noise(523, c.x_complex, 1);
        const Vec h = noise(c.taps, c.h_complex, 2);
        const Vec y = in_blocks(x, {7, 100, 1, 415},
                                [&](auto in, auto out, auto st) { return fir(in, out, h, st); });
        // One complex operand is enough to make the output complex; two real ones must give a real
        // vector, not a complex one with zero imaginary parts.
        EXPECT_EQ(y->complex, c.x_complex || c.h_complex);
        EXPECT_LT(rel_error(y, reference_fir(x, h)), 1e-14)
            << c.taps << " taps, x " << c.x_complex << " h " << c.h_complex;
    }
}

TEST(Fir, BlockInvarianceOfTheDirectForm)
{
    // Direct-form runs are bit-identical whatever the block sizes.
    for (bool cplx : {false, true}) {
        const Vec x = noise(5000, cplx, 3);
        const Vec h = noise(cplx ? 35 : 45, false, 4);
        Vec whole;
        // The whole signal is filtered with a null state while the block runs carry one. Exact
        // equality below therefore also shows that a null state and a fresh state begin from the
        // same zeros.
        ASSERT_EQ(fir(x.get(), whole.get(), h, nullptr), 0);
        for (const auto &sizes : dsptest::block_patterns()) {
            const Vec y = in_blocks(
                x, sizes, [&](auto in, auto out, auto st) { return fir(in, out, h, st); });
            EXPECT_EQ(max_abs_diff(y, whole), 0.0)
                << dsptest::pattern_name(sizes) << " complex " << cplx;
        }
    }
}

// A filter without coefficients passes the block through. A filter of m taps needs m - 1 past
// samples, so a single tap leaves the state with zero points.
TEST(Fir, EmptyAndSingleTap)
{
    const Vec x = Vec::real({1, -2, 3});
    Vec out, state, none;
    ASSERT_EQ(dspd_fir(x.get(), out.get(), none.get(), state.get()), 0);
    EXPECT_EQ(out.values(), x.values());
    const Vec one = Vec::real({1});
    ASSERT_EQ(dspd_fir(x.get(), out.get(), one.get(), state.get()), 0);
    EXPECT_EQ(out.values(), x.values());
    EXPECT_EQ(state->points, 0);
}

TEST(Fir, StateIsAdjustedToKindAndLength)
{
    const Vec h = Vec::real({1, 2, 3, 4});
    // A complex state given to a real block keeps its real parts; a longer one is cut.
    Vec state = Vec::cplx({{5, 9}, {6, 9}, {7, 9}, {8, 9}, {10, 9}});
    // Four taps need three history values, so the state of five is cut to its first three, 5, 6
    // and 7. The trailing 8 and 10 are dropped, although in a longer history they would be the
    // newest samples.
    const Vec x = Vec::real({1, 0});
    Vec out;
    ASSERT_EQ(dspd_fir(x.get(), out.get(), h.get(), state.get()), 0);
    // history 5, 6, 7 (oldest first): y0 = 1*1 + 2*7 + 3*6 + 4*5, y1 = 2*1 + 3*7 + 4*6
    EXPECT_EQ(out.values(), (std::vector<double>{53, 47}));
    EXPECT_EQ(state->complex, 0);
    // The new state is the last three samples of history followed by block, 5 6 7 1 0, again
    // oldest first. A block of two therefore pushes out just two old values.
    EXPECT_EQ(state.values(), (std::vector<double>{7, 1, 0}));
    // A real state given to a complex block becomes complex; a short block shifts it.
    const Vec z = Vec::cplx({{0, 1}});
    ASSERT_EQ(dspd_fir(z.get(), out.get(), h.get(), state.get()), 0);
    // The real history 7, 1, 0 gains zero imaginary parts, so the imaginary part of the output
    // comes from the input i times the first tap alone. The result is 31 + i.
    EXPECT_EQ(out.at(0), cd(1 * 0 + 2 * 0 + 3 * 1 + 4 * 7, 1));
    // values() lists a complex vector as interleaved pairs: the history is now 1, 0 and i, with
    // the old 7 shifted out.
    EXPECT_EQ(state.values(), (std::vector<double>{1, 0, 0, 0, 0, 1}));
    // A fresh state starts from zeros.
    Vec fresh;
    ASSERT_EQ(dspd_fir(x.get(), out.get(), h.get(), fresh.get()), 0);
    EXPECT_EQ(out.values(), (std::vector<double>{1, 2}));
    EXPECT_EQ(fresh->points, 3);
}

TEST(Fir, InPlaceEqualsSeparateOutput)
{
    // The 5-tap filter lies in the range of the direct-form tests and the 64-tap one in that of
    // the FFT tests, so overwriting the input is checked on both paths. Both must have finished
    // with the old input, including the tail kept as state, before it is lost.
    for (int taps : {5, 64}) {
        const Vec h = noise(taps, false, 5);
        // The same length, kind and seed give two equal signals. Two are needed because the
        // in-place call destroys its input.
        Vec a = noise(300, true, 6), b = noise(300, true, 6);
        Vec sa, sb, out;
        ASSERT_EQ(dspd_fir(a.get(), a.get(), h.get(), sa.get()), 0);
        ASSERT_EQ(dspd_fir(b.get(), out.get(), h.get(), sb.get()), 0);
        EXPECT_EQ(max_abs_diff(a, out), 0.0) << taps;
        EXPECT_EQ(max_abs_diff(sa, sb), 0.0) << taps;
        EXPECT_EQ(a->delta, 1.0);
    }
}

TEST(Fir, RepeatedCallsMakeNoHeapCallsAndWorkVectorsAreReleased)
{
    const Vec h = noise(20, false, 8);
    Vec v = noise(256, false, 9), state;
    // This first call is the warm-up: it sizes the state and the library's work vectors. The
    // counter is installed after it, so the allocations made here are not counted, and later calls
    // of the same size must get by with what exists.
    ASSERT_EQ(dspd_fir(v.get(), v.get(), h.get(), state.get()), 0);
    dsptest::CountingAllocator counter;
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(dspd_fir(v.get(), v.get(), h.get(), state.get()), 0);
    EXPECT_EQ(counter.calls(), 0);
    // The counter is still installed while the library releases its memory, so the difference
    // measures what dsp_free_internal gave back. At least two vectors must have been held.
    const int before = counter.frees;
    ASSERT_EQ(dsp_free_internal(), 0);
    EXPECT_GE(counter.frees - before, 2) << "work and window vectors";
}

TEST(Fir, FailedAllocationReturnsMinusOne)
{
    const Vec x = noise(64, false, 10), h = noise(8, false, 11);
    Vec out;
    // Work vectors kept from earlier tests could otherwise serve the call without a new
    // allocation. The inputs are made before the failing allocator is installed, because building
    // them needs memory too. It is declared last and so is destroyed first, ahead of the vectors.
    dsp_free_internal();
    dsptest::FailingAllocator fail;
    EXPECT_EQ(dspd_fir(x.get(), out.get(), h.get(), nullptr), -1);
}

// ---- FFT paths ----

namespace {

// The direct-form result: blocks of one sample never take an FFT path, and the direct form
// gives the same bits whatever the block sizes.
Vec direct_reference(const Vec &x, const Vec &h, const Vec &state0)
{
    // The state is a copy, so state0 stays as it was for the caller. The kind of the collected
    // output is set before the first append so that it matches the signal. The checks are EXPECT
    // and not ASSERT because the latter can be used only in functions returning void.
    Vec state, out, all, block;
    all->complex = x->complex;
    EXPECT_EQ(dsp_copy(state.get(), state0.get()), 0);
    for (int i = 0; i < x->points; ++i) {
        EXPECT_EQ(dspu_subvec(x.get(), block.get(), i, 1), 0);
        EXPECT_EQ(dspd_fir(block.get(), out.get(), h.get(), state.get()), 0);
        EXPECT_EQ(dsp_append(all.get(), out.get()), 0);
    }
    return all;
}

}  // namespace

TEST(FirFft, AgreesWithTheDirectFormToAFewUlps)
{
    // Lengths on both sides of the transform-length rule: n = m - 1 and short blocks take
    // the full linear convolution, long blocks a power of two >= n with the wrapped outputs
    // recomputed directly.
    struct Case {
        int taps;
        bool complex;
    } cases[] = {{46, false}, {64, false}, {255, false}, {36, true}, {64, true}, {255, true}};
    for (const Case &c : cases) {
        // The first length equals the history length, 45 samples for 46 taps, and is the one block
        // here that is shorter than the filter. It also exercises the state update at the point
        // where the block exactly replaces the history.
        for (int n : {c.taps - 1, 100, 1000, 4096}) {
            const Vec x = noise(n, c.complex, 40), h = noise(c.taps, false, 41);
            // A random history of taps - 1 samples, not zeros, makes the first outputs depend on
            // the carried state. A mistake in how the FFT path joins history and block would be
            // invisible with an empty one.
            const Vec state0 = noise(c.taps - 1, c.complex, 42);
            Vec fft, state;
            ASSERT_EQ(dsp_copy(state.get(), state0.get()), 0);
            ASSERT_EQ(dspd_fir(x.get(), fft.get(), h.get(), state.get()), 0);
            const Vec direct = direct_reference(x, h, state0);
            // One unit here is 2^-52 of the peak of the direct result, not of the single sample,
            // since the rounding error of a transform spreads over its whole output. For a peak of
            // 4 it is about 8.9e-16 and the limit of 8 units about 7.1e-15.
            const double ulp = max_abs(direct) * std::ldexp(1.0, -52);
            EXPECT_LE(max_abs_diff(fft, direct), 8 * ulp)
                << c.taps << " taps, n " << n << " complex " << c.complex << ": "
                << max_abs_diff(fft, direct) / ulp << " ulps";
            EXPECT_EQ(fft->delta, x->delta);
        }
    }
}

TEST(FirFft, BlockInvarianceOfBothPaths)
{
    for (bool cplx : {false, true}) {
        const Vec x = noise(9000, cplx, 43);
        const Vec h = noise(cplx ? 40 : 64, false, 44);
        Vec whole, s;
        ASSERT_EQ(fir(x.get(), whole.get(), h, s.get()), 0);
        // Unlike the direct-form test, this one allows a few units of rounding. The block size
        // decides whether a block goes through a transform, and of what length, so the same sample
        // may be computed in different ways. Only agreement to rounding can be asked for.
        const double ulp = max_abs(whole) * std::ldexp(1.0, -52);
        for (const auto &sizes : dsptest::block_patterns()) {
            const Vec y = in_blocks(
                x, sizes, [&](auto in, auto out, auto st) { return fir(in, out, h, st); });
            EXPECT_LE(max_abs_diff(y, whole), 8 * ulp)
                << dsptest::pattern_name(sizes) << " complex " << cplx;
        }
    }
}

TEST(FirFft, SpectrumCacheFollowsTheCoefficients)
{
    const Vec x = noise(500, false, 45);
    // Both filters have 64 taps and differ only in their seed, so a cached spectrum matched by
    // length alone would be reused for the wrong filter. The order a, b, a checks a replacement
    // and the return to the first filter.
    Vec a = noise(64, false, 46), b = noise(64, false, 47), y1, y2, y3;
    ASSERT_EQ(dspd_fir(x.get(), y1.get(), a.get(), nullptr), 0);
    ASSERT_EQ(dspd_fir(x.get(), y2.get(), b.get(), nullptr), 0);
    ASSERT_EQ(dspd_fir(x.get(), y3.get(), a.get(), nullptr), 0);
    // This guards the test itself: if the two filters gave nearly equal outputs, a stale spectrum
    // could pass unnoticed.
    EXPECT_GT(max_abs_diff(y1, y2), 0.1);
    EXPECT_EQ(max_abs_diff(y1, y3), 0.0);
    // Another block length needs another transform length; the result is still right.
    const Vec longer = noise(3000, false, 45);
    Vec y4;
    ASSERT_EQ(dspd_fir(longer.get(), y4.get(), a.get(), nullptr), 0);
    EXPECT_LT(rel_error(y4, reference_fir(longer, a)), 1e-14);
    // Repeating one filter of one size makes no heap calls; the release frees the spectra.
    Vec state;
    // Warm-up with the state in use, so that the state and the transform of this size exist before
    // counting starts.
    ASSERT_EQ(dspd_fir(longer.get(), y4.get(), a.get(), state.get()), 0);
    dsptest::CountingAllocator counter;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(dspd_fir(longer.get(), y4.get(), a.get(), state.get()), 0);
    EXPECT_EQ(counter.calls(), 0);
    const int before = counter.frees;
    ASSERT_EQ(dsp_free_internal(), 0);
    EXPECT_GE(counter.frees - before, 2);
    // After the release the spectrum has to be built again from the coefficients, and the output
    // must still have the same bits as the first run.
    ASSERT_EQ(dspd_fir(x.get(), y3.get(), a.get(), nullptr), 0);
    EXPECT_EQ(max_abs_diff(y1, y3), 0.0);
}

TEST(FirFft, NonFiniteCoefficientsNeitherTakeNorLendASpectrum)
{
    // Coefficients that differ from the cached ones only by a NaN, or whose first tap is
    // infinite (an infinite comparison tolerance), must filter exactly as with a cold cache,
    // and so must the finite coefficients that follow them.
    struct Case {
        bool complex;
        int tap;
        double value;
    } cases[] = {{false, 0, INFINITY}, {false, 10, NAN}, {true, 0, -INFINITY}, {true, 10, NAN}};
    // Compares bytes because the outputs may hold NaN, which is unequal to itself under ==. The
    // empty check keeps possibly null pointers away from memcmp.
    auto same_bits = [](const std::vector<double> &a, const std::vector<double> &b) {
        return a.size() == b.size() &&
               (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "complex " << c.complex << ", tap " << c.tap << " = " << c.value);
        const Vec x = noise(500, c.complex, 48), a = noise(64, false, 49);
        Vec b;
        ASSERT_EQ(dsp_copy(b.get(), a.get()), 0);
        // From here b differs from a in a single tap, so a comparison that lets NaN through, or
        // scales its tolerance by an infinite tap, would take the two filters for the same one.
        b->data[c.tap] = c.value;
        auto filter = [&](const Vec &h) {
            Vec y;
            EXPECT_EQ(dspd_fir(x.get(), y.get(), h.get(), nullptr), 0);
            return y.values();
        };
        // The library's cache is dropped before both reference runs, so neither can be influenced
        // by the other filter. The state is null in all runs, which leaves the cache as the one
        // thing that differs between the cold and the later results.
        ASSERT_EQ(dsp_free_internal(), 0);
        const std::vector<double> cold_a = filter(a);
        ASSERT_EQ(dsp_free_internal(), 0);
        const std::vector<double> cold_b = filter(b);
        // The order matters: b was filtered last, so a now meets whatever b left behind, and the
        // next line runs b straight after a. Another call in between would weaken both checks.
        EXPECT_TRUE(same_bits(filter(a), cold_a)) << "a after b";
        EXPECT_TRUE(same_bits(filter(b), cold_b)) << "b after a";
    }
}

// ---- dspd_sfir ----

TEST(Sfir, EqualsFirWithTheFullResponse)
{
    // With odd set, the last half coefficient is the centre and is not repeated, giving 2 * 3 - 1
    // = 5 taps; otherwise it is doubled, giving 6. Negation touches just the mirrored part, so the
    // centre 3 keeps its sign in {1, 2, 3, -2, -1}.
    struct Case {
        std::vector<double> half;
        int odd, negate;
        std::vector<double> full;
    } cases[] = {
        {{1, 2, 3}, 1, 0, {1, 2, 3, 2, 1}},
        {{1, 2, 3}, 0, 0, {1, 2, 3, 3, 2, 1}},
        {{1, 2, 3}, 1, 1, {1, 2, 3, -2, -1}},
        {{1, 2, 3}, 0, 1, {1, 2, 3, -3, -2, -1}},
        {{4}, 1, 0, {4}},
    };
    const Vec x = noise(50, false, 12);
    for (const Case &c : cases) {
        const Vec half = Vec::real(c.half), full = Vec::real(c.full);
        Vec a, b;
        ASSERT_EQ(dspd_sfir(x.get(), a.get(), half.get(), c.odd, c.negate, nullptr), 0);
        ASSERT_EQ(dspd_fir(x.get(), b.get(), full.get(), nullptr), 0);
        EXPECT_EQ(max_abs_diff(a, b), 0.0)
            << c.half.size() << " odd " << c.odd << " neg " << c.negate;
    }
    // Complex half coefficients are mirrored as they are (negated when antisymmetric).
    const Vec ch = Vec::cplx({{1, 1}, {2, -1}}), cfull = Vec::cplx({{1, 1}, {2, -1}, {-1, -1}});
    Vec a, b;
    ASSERT_EQ(dspd_sfir(x.get(), a.get(), ch.get(), 1, 1, nullptr), 0);
    ASSERT_EQ(dspd_fir(x.get(), b.get(), cfull.get(), nullptr), 0);
    EXPECT_EQ(max_abs_diff(a, b), 0.0);
    // No coefficients: a copy.
    Vec none;
    ASSERT_EQ(dspd_sfir(x.get(), a.get(), none.get(), 1, 0, nullptr), 0);
    EXPECT_EQ(a.values(), x.values());
    // A half of more than INT_MAX / 2 coefficients is refused before any of them is read (a
    // borrowed view claiming 2^30 points over one value).
    double one = 1.0;
    // A plain vector is used because it borrows a stack variable that must not be freed. Its 2^30
    // points are one more than INT_MAX / 2. The even response would need 2^31 taps, which
    // overflows int; the odd one would need 2^31 - 1, which just fits, yet it is refused as well.
    dsp_vector huge;
    dsp_init(&huge);
    huge.data = &one;
    huge.points = 1 << 30;
    for (int odd : {0, 1})
        EXPECT_EQ(dspd_sfir(x.get(), a.get(), &huge, odd, 0, nullptr), -1) << odd;
}

TEST(Sfir, BlockInvarianceWithTheHalfBandFilter)
{
    Vec half;
    ASSERT_EQ(dspc_fir2(half.get(), 101), 0);
    for (bool cplx : {false, true}) {
        const Vec x = noise(4500, cplx, 13);
        Vec whole;
        ASSERT_EQ(dspd_sfir(x.get(), whole.get(), half.get(), 1, 0, nullptr), 0);
        for (const auto &sizes : dsptest::block_patterns()) {
            const Vec y = in_blocks(x, sizes, [&](auto in, auto out, auto st) {
                return dspd_sfir(in, out, half.get(), 1, 0, st);
            });
            EXPECT_EQ(max_abs_diff(y, whole), 0.0) << dsptest::pattern_name(sizes);
        }
    }
}

// ---- dspd_hwfilt ----

TEST(Hwfilt, SettlesOnConstantsAndRemovesTheAlternation)
{
    Vec c = Vec::real(std::vector<double>(200, 3.0));
    Vec state;
    ASSERT_EQ(dspd_hwfilt(c.get(), c.get(), 0, state.get()), 0);
    // The last of 200 samples is checked because the recursion starts from zeros and needs time to
    // settle. Ending at 3.0 means a gain of 1 for a constant signal.
    EXPECT_NEAR(c.values().back(), 3.0, 1e-12);
    EXPECT_EQ(state->points, 12);
    std::vector<double> alt(200), third(200);
    for (int i = 0; i < 200; ++i) {
        // The alternation is the highest frequency a sampled signal can hold, half the rate. The
        // second signal repeats after three samples, a third of the rate. Both must be gone from
        // the output once the start-up transient has died away.
        alt[i] = i % 2 ? -1.0 : 1.0;
        third[i] = std::cos(2 * 3.141592653589793 * i / 3.0);
    }
    for (const auto &sig : {alt, third}) {
        Vec v = Vec::real(sig), s;
        ASSERT_EQ(dspd_hwfilt(v.get(), v.get(), 0, s.get()), 0);
        const std::vector<double> y = v.values();
        // back() on an empty vector is undefined, so a wrong length has to stop the test before
        // the last element is read.
        ASSERT_EQ(y.size(), sig.size());
        EXPECT_LT(std::fabs(y.back()), 1e-9);
    }
}

TEST(Hwfilt, BlocksComplexPartsAndSharedState)
{
    const Vec x = noise(4300, true, 14);
    Vec whole;
    Vec s0;
    ASSERT_EQ(dspd_hwfilt(x.get(), whole.get(), 0, s0.get()), 0);
    for (const auto &sizes : dsptest::block_patterns()) {
        const Vec y = in_blocks(
            x, sizes, [](auto in, auto out, auto st) { return dspd_hwfilt(in, out, 0, st); });
        // Exact equality is possible because the recursion resumes from the very values it stopped
        // at, so where the signal is split does not change a single operation.
        EXPECT_EQ(max_abs_diff(y, whole), 0.0) << dsptest::pattern_name(sizes);
    }
    // The parts are filtered separately: the real part alone gives the real parts.
    Vec re;
    // The conversion to real works in place, so it is done on a copy and the complex signal stays
    // available for comparison.
    ASSERT_EQ(dsp_copy(re.get(), x.get()), 0);
    ASSERT_EQ(dspi_real(re.get()), 0);
    Vec yr, sr;
    ASSERT_EQ(dspd_hwfilt(re.get(), yr.get(), 0, sr.get()), 0);
    for (int i = 0; i < x->points; i += 97)
        EXPECT_EQ(yr.at(i).real(), whole.at(i).real());
    // Without a state the library's shared state carries across calls.
    dsp_free_internal();
    Vec a = noise(100, false, 15), b;
    ASSERT_EQ(dspu_subvec(a.get(), b.get(), 50, 50), 0);
    Vec first;
    ASSERT_EQ(dspu_subvec(a.get(), first.get(), 0, 50), 0);
    // The two halves must go through in this order and with no other stateless call in between,
    // since the shared state belongs to the library and not to the vectors. The release above
    // clears what earlier tests left in it.
    ASSERT_EQ(dspi_hwfilt(first.get(), 0), 0);
    ASSERT_EQ(dspi_hwfilt(b.get(), 0), 0);
    Vec ref, rs;
    ASSERT_EQ(dspd_hwfilt(a.get(), ref.get(), 0, rs.get()), 0);
    // Sample 49 of the second half is sample 99 of the whole, 50 + 49. Exact equality shows the
    // second call went on from the first instead of starting from zeros.
    EXPECT_EQ(b.at(49), ref.at(99));
    EXPECT_EQ(dspi_hwfilt(b.get(), 1), -1);
}

// ---- dspd_deci ----

TEST(Deci, KeepsEveryFactorthSampleAcrossBlocks)
{
    std::vector<double> x(10);
    for (int i = 0; i < 10; ++i)
        x[i] = i;
    const Vec block = Vec::real(x);
    Vec out, state;
    ASSERT_EQ(dspd_deci(block.get(), out.get(), 3, state.get()), 0);
    EXPECT_EQ(out.values(), (std::vector<double>{0, 3, 6, 9}));
    // The state is the number of samples to skip in the next block. After 0, 3, 6, 9 the next kept
    // index is 12, which is index 2 of the following block of ten.
    EXPECT_EQ(state.values(), (std::vector<double>{2}));
    EXPECT_EQ(out->delta, 3.0);
    ASSERT_EQ(dspd_deci(block.get(), out.get(), 3, state.get()), 0);
    // Starting from offset 2 the kept samples are 2, 5 and 8; the next would be 11, hence the new
    // offset 1. The sample spacing in delta grows by the factor, from 1 to 3.
    EXPECT_EQ(out.values(), (std::vector<double>{2, 5, 8}));
    EXPECT_EQ(state.values(), (std::vector<double>{1}));
    // A block shorter than the offset keeps nothing and reduces it.
    state->data[0] = 5;
    // The offset 5 lies beyond this block of two, so the output is empty and the remaining offset
    // is 5 - 2 = 3, which the following block still has to skip.
    const Vec shorter = Vec::real({1, 2});
    ASSERT_EQ(dspd_deci(shorter.get(), out.get(), 7, state.get()), 0);
    EXPECT_EQ(out->points, 0);
    EXPECT_EQ(state.values(), (std::vector<double>{3}));
    // Factors <= 0 mean 1; in place; no state starts at 0; negative or NaN offsets read as 0.
    Vec v = Vec::real({1, 2, 3});
    ASSERT_EQ(dspd_deci(v.get(), v.get(), -4, nullptr), 0);
    EXPECT_EQ(v.values(), (std::vector<double>{1, 2, 3}));
    for (double bad : {-3.0, std::nan("")}) {
        Vec s = Vec::real({bad});
        ASSERT_EQ(dspd_deci(block.get(), out.get(), 4, s.get()), 0);
        EXPECT_EQ(out.values(), (std::vector<double>{0, 4, 8}));
    }
}

TEST(Deci, BlockInvarianceRealAndComplex)
{
    for (bool cplx : {false, true}) {
        // 4400 is not a multiple of 7, and blocks in general end between two kept samples, so an
        // offset that is lost or reset at a block border moves the later outputs and fails the
        // comparison.
        const Vec x = noise(4400, cplx, 16);
        Vec whole;
        ASSERT_EQ(dspd_deci(x.get(), whole.get(), 7, nullptr), 0);
        for (const auto &sizes : dsptest::block_patterns()) {
            const Vec y = in_blocks(
                x, sizes, [](auto in, auto out, auto st) { return dspd_deci(in, out, 7, st); });
            EXPECT_EQ(max_abs_diff(y, whole), 0.0) << dsptest::pattern_name(sizes);
        }
    }
}

// ---- resampling prototypes ----

TEST(Prototype, BuiltinsAreSymmetricWithUnitGainPhases)
{
    // A prototype has K * L + 2 points for K taps in each of L phases: 8194 = 8 * 1024 + 2, 13314
    // = 13 * 1024 + 2, 2050 = 8 * 256 + 2 and 10242 = 10 * 1024 + 2. Both tables are indexed by
    // type and must stay in step.
    const int points[] = {8194, 13314, 2050, 10242, 13314};
    const int taps[] = {8, 13, 8, 10, 13};
    for (int type = 0; type < 5; ++type) {
        Vec p;
        // The length is an input of the call: it has to be set on the vector beforehand, and the
        // function then supplies the values.
        p->points = points[type];
        ASSERT_EQ(dspc_rsmp(p.get(), type), 0);
        const std::vector<double> v = p.values();
        ASSERT_EQ(v[0], taps[type]);
        const int k = taps[type], l = (points[type] - 2) / k;
        // Element 0 holds K and the window follows from index 1, so the middle is at half the
        // number of points. For 8194 points that is 4097, and the loop compares pairs out to
        // indices 1 and 8193.
        const int c = points[type] / 2;
        for (int i = 1; i < c; ++i)
            ASSERT_EQ(v[c - i], v[c + i]) << type;
        // Every phase has the gain of phase 0 at zero frequency, and that gain is about 1
        // (0.971 for type 1): resampling keeps the level whatever the fractional position.
        double sum0 = 0;
        for (int j = 0; j < k; ++j)
            sum0 += v[1 + j * l];
        EXPECT_NEAR(sum0, 1.0, 0.03) << type;
        // The taps of phase q are L apart, at 1 + q + j * L. Stepping by 37 tests a spread of
        // phases instead of all 1024, which keeps the loop short.
        for (int q = 1; q < l; q += 37) {
            double sum = 0;
            for (int j = 0; j < k; ++j)
                sum += v[1 + q + j * l];
            EXPECT_NEAR(sum, sum0, 1e-6) << "type " << type << " phase " << q;
        }
    }
    // An unknown type must fail without touching the vector, so the old content is compared as
    // well as the return value.
    Vec untouched = Vec::real({7});
    EXPECT_EQ(dspc_rsmp(untouched.get(), 5), -1);
    EXPECT_EQ(untouched.values(), (std::vector<double>{7}));
}

TEST(Prototype, FromParameters)
{
    // The first parameter is copied to element 0 and the others weigh the cosines: w(x) = 0.5 +
    // 0.25 cos x, which is 0.75 at the centre, 0.5 a quarter turn away and 0.25 at the ends.
    const Vec params = Vec::real({3, 0.5, 0.25});
    // A = 6: C = 3, angle step 2 pi / 4: v[3] = w(0), v[2] = v[4] = w(pi/2), v[1] = v[5] = w(pi).
    Vec v;
    v->points = 6;
    ASSERT_EQ(dspc_rsmp_cos(v.get(), params.get()), 0);
    const std::vector<double> cs = v.values();
    EXPECT_EQ(cs[0], 3);
    EXPECT_DOUBLE_EQ(cs[3], 0.75);
    // A tolerance is used because pi / 2 has no exact double, so its cosine comes out as a tiny
    // number and not as zero.
    EXPECT_NEAR(cs[2], 0.5, 1e-16);
    EXPECT_DOUBLE_EQ(cs[1], 0.25);
    EXPECT_EQ(cs[4], cs[2]);
    EXPECT_EQ(cs[5], cs[1]);
    ASSERT_EQ(dspc_rsmp_pcos(v.get(), params.get()), 0);  // 0.5 + 0.25 cos x: the same here
    EXPECT_DOUBLE_EQ(v.values()[3], 0.75);
    EXPECT_DOUBLE_EQ(v.values()[1], 0.25);
    // A complex vector stays complex.
    Vec z;
    z->points = 4;
    z->complex = 1;
    ASSERT_EQ(dspc_rsmp_cos(z.get(), params.get()), 0);
    EXPECT_EQ(z->complex, 1);
    EXPECT_EQ(z.at(2), cd(0.75, 0));
    // Odd A or complex parameters: -1; A or B <= 1: zeroed with v[0] = p[0].
    v->points = 5;
    EXPECT_EQ(dspc_rsmp_cos(v.get(), params.get()), -1);
    const Vec cparams = Vec::cplx({{3, 0}, {1, 0}});
    // The length is made even again so that the complex parameters are the one remaining reason
    // for the failure.
    v->points = 4;
    EXPECT_EQ(dspc_rsmp_pcos(v.get(), cparams.get()), -1);
    const Vec single = Vec::real({9});
    ASSERT_EQ(dspc_rsmp_cos(v.get(), single.get()), 0);
    EXPECT_EQ(v.values(), (std::vector<double>{9, 0, 0, 0}));
}

TEST(RsmpKernel, FourAtOnceMatchesOneByOneBitForBit)
{
    // A random table of K = 5 taps and L = 7 phases, positions across (-1, 0] including the
    // ends, real and complex blocks.
    const int k = 5, l = 7;
    std::mt19937 gen(3);
    std::normal_distribution<double> normal;
    std::vector<double> h(k * l + 1), block(2 * 64);
    for (double &v : h)
        v = normal(gen);
    for (double &v : block)
        v = normal(gen);
    dsp::rsmp::Prototype p{h.data(), k, l, nullptr};
    std::vector<double> rows(2 * k * l);
    // The rows are derived from the table in h, so p needs its table and dimensions before this
    // call. The result is hooked into p afterwards, and both vectors must outlive the use of p.
    dsp::rsmp::fill_rows(p, rows.data());
    p.rows = rows.data();
    const double t[4] = {0.0, -0.999999999, -1.0, -0.3141};
    // The window starts are in samples. The last one, 40, covers samples 40 to 44 with five taps,
    // well inside the 64 that the buffer holds even when they are complex.
    const long long i[4] = {0, 3, 17, 40};
    for (int w : {1, 2})
        for (int mode : {0, 1}) {
            const dsp::rsmp::Signal sig{nullptr, block.data(), 0, w};
            // Room for four outputs of up to two doubles. The single version writes output g at g
            // * w, which must match the interleaved order in which the four-way version stores its
            // results.
            double four[8], one[8];
            dsp::rsmp::four(p, mode, t, sig, i, four);
            for (int g = 0; g < 4; ++g)
                dsp::rsmp::one(p, mode, t[g], sig, i[g], one + g * w);
            for (int d = 0; d < 4 * w; ++d)
                EXPECT_EQ(std::memcmp(&four[d], &one[d], sizeof(double)), 0)
                    << "w " << w << " mode " << mode << " [" << d << "]";
        }
}

// ---- dspd_rsmp ----

namespace {

// Builds the prototype of a built-in type with the point count that type requires. The type must
// be 0 to 4, as it indexes the table unchecked. A failure is reported with EXPECT because the
// function has to return a value.
Vec builtin(int type)
{
    const int points[] = {8194, 13314, 2050, 10242, 13314};
    Vec p;
    p->points = points[type];
    EXPECT_EQ(dspc_rsmp(p.get(), type), 0);
    return p;
}

}  // namespace

TEST(Rsmp, RatioOneDelaysByHalfTheWindow)
{
    // Type 3: 10 taps per phase, flat to a fifth of the rate.
    const Vec proto = builtin(3);
    std::vector<double> x(400);
    // The test tone makes 0.02 cycles per sample, far below the band edge of this prototype, so
    // the output should be the same cosine, delayed and nearly unchanged in level.
    const double w = 2 * 3.141592653589793 * 0.02;
    for (int i = 0; i < 400; ++i)
        x[i] = std::cos(w * i);
    const Vec in = Vec::real(x);
    Vec out, state;
    // The point count of the output is its capacity on entry and the number of samples produced on
    // return. It must be set before the call.
    out->points = 1000;
    ASSERT_EQ(dspd_rsmp(in.get(), out.get(), 1, proto.get(), 1.0, state.get()), 0);
    // One output per window start -10 ... 400 - 10; output j is centred on input j - 5.
    EXPECT_EQ(out->points, 401);
    // The windows of the first outputs still reach into the zero history: with 10 taps, output j
    // starts at sample j - 10. Beginning at 30 leaves these out with some margin.
    for (int j = 30; j < out->points; ++j)
        ASSERT_NEAR(out.at(j).real(), std::cos(w * (j - 5)), 2e-3) << j;
    // The state has K + 2 points, here 10 + 2. The same rule gives the 10 points seen with the
    // 8-tap prototype in later tests.
    EXPECT_EQ(state->points, 12);
}

TEST(Rsmp, RatioHalfDoublesTheRateUpToTheCapacity)
{
    const Vec proto = builtin(2);
    const Vec in = noise(100, false, 17);
    Vec out;
    out->points = 1000;
    ASSERT_EQ(dspd_rsmp(in.get(), out.get(), 0, proto.get(), 0.5, nullptr), 0);
    // Window starts -8 ... 92: two outputs each but the first.
    EXPECT_EQ(out->points, 2 * 101 - 1);
    EXPECT_EQ(out->delta, 0.5);
    // With room for 50 samples the call still succeeds and stops at the capacity, so a caller has
    // to provide enough room if it wants the whole block resampled.
    out->points = 50;
    ASSERT_EQ(dspd_rsmp(in.get(), out.get(), 0, proto.get(), 0.5, nullptr), 0);
    EXPECT_EQ(out->points, 50);
}

TEST(Rsmp, BlockInvarianceRealAndComplex)
{
    const Vec proto = builtin(4);
    for (double ratio : {0.75, 1.0, 2.3}) {
        for (bool cplx : {false, true}) {
            const Vec x = noise(4200, cplx, 18);
            auto call = [&](const dsp_vector *in, dsp_vector *out, dsp_vector *st) {
                // The capacity is set again for every block because the previous call replaced it
                // with its own count. The 3 extra places absorb rounding down and the uneven
                // number of outputs per block: one sample at ratio 0.75 gets 1 + 3 = 4. Too little
                // room would cut the output and make the block runs differ.
                out->points = static_cast<int>(in->points / ratio) + 3;
                return dspd_rsmp(in, out, 1, proto.get(), ratio, st);
            };
            Vec whole, s;
            ASSERT_EQ(call(x.get(), whole.get(), s.get()), 0);
            // The expected count is the length divided by the ratio, 5600 for 0.75. The slack
            // covers the window's reach at the start of the signal.
            EXPECT_NEAR(whole->points, 4200 / ratio, 20);
            for (const auto &sizes : dsptest::block_patterns()) {
                const Vec y = in_blocks(x, sizes, call);
                EXPECT_LE(max_abs_diff(y, whole), 1e-13 * max_abs(whole))
                    << "ratio " << ratio << " " << dsptest::pattern_name(sizes);
            }
        }
    }
}

TEST(Rsmp, BadArgumentsAndMalformedPrototypes)
{
    const Vec proto = builtin(2);
    const Vec x = noise(50, false, 19), z = noise(50, true, 19);
    Vec out;
    out->points = 100;
    for (double ratio : {-1.0, std::nan("")})
        EXPECT_EQ(dspd_rsmp(x.get(), out.get(), 1, proto.get(), ratio, nullptr), -1);
    // The third argument takes 0 or 1, so 2 is refused. With 0 a complex block is refused too, as
    // the next check shows, while the tests with complex signals pass 1.
    EXPECT_EQ(dspd_rsmp(x.get(), out.get(), 2, proto.get(), 1.0, nullptr), -1);
    EXPECT_EQ(dspd_rsmp(z.get(), out.get(), 0, proto.get(), 1.0, nullptr), -1);
    const Vec bad[] = {Vec::cplx({{2, 0}, {1, 0}, {1, 0}, {1, 0}}),  // complex
                       Vec::real({0, 1, 1}),                         // K = 0
                       Vec::real({2, 1, 1, 1, 1}),                   // 5 != 2 L + 2
                       Vec::real({3, 1}),                            // no phase at all
                       Vec::real({std::nan(""), 1, 1})};
    for (const Vec &p : bad)
        EXPECT_EQ(dspd_rsmp(x.get(), out.get(), 1, p.get(), 1.0, nullptr), -1);
    // A carried position not > -1.
    for (double t : {-1.0, -3.0, std::nan("")}) {
        // Ten points suit the 8-tap prototype, so the length gives no cause for an error. Element
        // 8, right after the K history samples, holds the position that is made invalid here.
        Vec state = Vec::real(std::vector<double>(10, 0.0));
        state->data[8] = t;
        out->points = 100;
        EXPECT_EQ(dspd_rsmp(x.get(), out.get(), 1, proto.get(), 1.0, state.get()), -1);
    }
    // A prototype of one point or none copies; an unknown built-in type fails.
    const Vec tiny = Vec::real({8});
    ASSERT_EQ(dspd_rsmp(x.get(), out.get(), 1, tiny.get(), 1.0, nullptr), 0);
    EXPECT_EQ(out.values(), x.values());
    EXPECT_EQ(dspd_rsmp2(x.get(), out.get(), 1, 5, 1.0, nullptr), -1);
}

TEST(Rsmp, HugeRatiosFinishAndCarryThePosition)
{
    const Vec proto = builtin(2);
    const Vec x = noise(64, false, 20);
    // The first output is taken at once, and the next position then lies far beyond the 64
    // samples. 1e300 and infinity do not fit any integer type, so the position must be compared as
    // a floating-point number before it is converted, and the way there cannot be walked sample by
    // sample.
    for (double ratio : {1e9, 1e300, HUGE_VAL}) {
        Vec out, state;
        out->points = 10;
        ASSERT_EQ(dspd_rsmp(x.get(), out.get(), 1, proto.get(), ratio, state.get()), 0);
        EXPECT_EQ(out->points, 1) << ratio;
        // The first call left the count at 1. The capacity is raised again so that the empty
        // second result comes from the position and not from lack of room.
        out->points = 10;
        ASSERT_EQ(dspd_rsmp(x.get(), out.get(), 1, proto.get(), ratio, state.get()), 0);
        EXPECT_EQ(out->points, 0) << ratio;
        ASSERT_EQ(state->points, 10);
        // A positive position at index K means that the next output still lies ahead, so the
        // distance has been carried over and not reset.
        EXPECT_GT(state->data[8], 0.0);
    }
}

TEST(Rsmp, InPlaceAndBuiltinFormAgree)
{
    const Vec proto = builtin(3);
    Vec a = noise(300, true, 21), b = noise(300, true, 21);
    Vec sa, sb, out;
    // In place, the one point count is both the input length and the output capacity. At ratio 1.3
    // about 231 outputs are produced, which fit into the 300 places.
    a->points = 300;
    out->points = 300;
    ASSERT_EQ(dspd_rsmp(a.get(), a.get(), 1, proto.get(), 1.3, sa.get()), 0);
    // This form takes the number of the built-in type where the other takes a prototype. Type 3 on
    // both sides and equal input seeds make outputs and states comparable bit for bit.
    ASSERT_EQ(dspd_rsmp2(b.get(), out.get(), 1, 3, 1.3, sb.get()), 0);
    EXPECT_EQ(max_abs_diff(a, out), 0.0);
    EXPECT_EQ(max_abs_diff(sa, sb), 0.0);
}

TEST(States, WrongKindOrLengthIsAdjusted)
{
    // Every stateful filter given a state made for something else: the state takes the
    // block's kind and the filter's length, and the result is that of a state with the same
    // leading values (what a longer state keeps), or with zeros where a short one ends.
    const Vec proto = builtin(2);
    // The state length of 8 listed for this filter follows from its full response of 9 taps, one
    // value less than the taps.
    Vec half;
    ASSERT_EQ(dspc_fir2(half.get(), 102), 0);
    struct Case {
        const char *name;
        int points;  // the filter's state length
        std::function<int(const dsp_vector *, dsp_vector *, dsp_vector *)> run;
    } cases[] = {
        {"sfir", 8,
         [&](auto in, auto out, auto st) { return dspd_sfir(in, out, half.get(), 1, 0, st); }},
        {"hwfilt", 12, [](auto in, auto out, auto st) { return dspd_hwfilt(in, out, 0, st); }},
        {"deci", 1, [](auto in, auto out, auto st) { return dspd_deci(in, out, 3, st); }},
        {"rsmp", 10,
         [&](auto in, auto out, auto st) {
             out->points = 200;
             return dspd_rsmp(in, out, 1, proto.get(), 0.7, st);
         }},
    };
    for (const Case &c : cases) {
        for (bool cplx : {false, true}) {
            const Vec x = noise(90, cplx, 50);
            // Covers an empty state, one of three values, the exact length and one that is 7 too
            // long. Three is too short for most of the filters but too long for the decimator,
            // whose state is a single value.
            for (int given : {0, 3, c.points, c.points + 7}) {
                // The given state holds small non-negative values (a valid rsmp position and
                // deci offset) in the other kind.
                std::vector<std::complex<double>> values(given);
                // The real parts cycle through 0, 0.25 and 0.5, so index 8, the resampler's
                // position, gets 0.5 when it is present. The imaginary part 5 must vanish when a
                // complex state is turned real; if it leaked into the history it would show in the
                // output.
                for (int i = 0; i < given; ++i)
                    values[i] = {0.25 * (i % 3), 5.0};
                // The state is given the opposite kind of the block: real for a complex signal,
                // complex for a real one. This forces a conversion in addition to the change of
                // length.
                Vec odd_state =
                    cplx ? Vec::real(std::vector<double>(given, 0.0)) : Vec::cplx(values);
                if (cplx)
                    for (int i = 0; i < given; ++i)
                        odd_state->data[i] = values[i].real();
                // The state it must act as: the block's kind, the first values, zero-padded.
                std::vector<std::complex<double>> want_values(c.points);
                // The smaller of the two lengths limits the copy: a longer given state loses its
                // tail, and a shorter one leaves the remaining values at zero. For 3 given values
                // and 8 needed, elements 3 to 7 stay zero.
                for (int i = 0; i < std::min(given, c.points); ++i)
                    want_values[i] = {values[i].real(), 0.0};
                Vec same = cplx ? Vec::cplx(want_values) : Vec::real(std::vector<double>(c.points));
                if (!cplx)
                    for (int i = 0; i < c.points; ++i)
                        same->data[i] = want_values[i].real();
                Vec a, b;
                ASSERT_EQ(c.run(x.get(), a.get(), odd_state.get()), 0) << c.name << " " << given;
                ASSERT_EQ(c.run(x.get(), b.get(), same.get()), 0) << c.name << " " << given;
                EXPECT_EQ(max_abs_diff(a, b), 0.0)
                    << c.name << " given " << given << " complex " << cplx;
                EXPECT_EQ(odd_state->points, c.points) << c.name;
                EXPECT_EQ(odd_state->complex, cplx ? 1 : 0) << c.name;
                // The states are compared after the runs too, because a conversion error that does
                // not reach the output of this block would still spoil the next one.
                EXPECT_EQ(max_abs_diff(odd_state, same), 0.0) << c.name << " given " << given;
            }
        }
    }
}
