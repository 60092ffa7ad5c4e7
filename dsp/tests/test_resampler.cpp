// The multi-stage resampler: ratio splitting and discard counts, the record calls, the stage
// structure, block invariance, and the quality of a resampled tone (alignment of the first
// output with the first input, output spacing, SNR against the ideal resampled tone).
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "block_util.h"
#include "dsp.h"
#include "filter.h"
#include "resampler.h"
#include "resampler_kernels.h"
#include "test_util.h"

using dsptest::in_blocks;
using dsptest::max_abs;
using dsptest::max_abs_diff;
using dsptest::noise;
using dsptest::Vec;

namespace {

constexpr double kPi = 3.141592653589793;

// A coefficient set and a state, prepared for one ratio and released at scope end.
struct Resampler {
    // The constructor allocates and sets up the coefficients but leaves the state only
    // initialised, so no start-up discards are pending. A test that wants the first output aligned
    // with the first input must call dsph_rsmp_state_reset before its first block.
    dsph_rsmp_coef coef;
    dsph_rsmp_state state;
    explicit Resampler(double ratio, int force = 0)
    {
        dsph_rsmp_coef_init(&coef);
        dsph_rsmp_state_init(&state);
        EXPECT_EQ(dsph_rsmp_coef_alloc(&coef, 0), 0);
        EXPECT_EQ(dsph_rsmp_coef_setup(&coef, ratio, force, 0), 0);
    }
    ~Resampler()
    {
        dsph_rsmp_state_destroy(&state);
        dsph_rsmp_coef_destroy(&coef);
    }
    // The destructor destroys both records, so a copied object would lead to the same arrays being
    // released twice.
    Resampler(const Resampler &) = delete;
    Resampler &operator=(const Resampler &) = delete;

    // One block with room for every output it can give.
    int run(const dsp_vector *in, dsp_vector *out, dsph_rsmp_state *s)
    {
        // On entry out->points is the output capacity, and on return it is the count produced. The
        // 4 spare places cover the truncated division and the stages' starting phase: 3000 samples
        // at ratio 3 get room for 1004.
        out->points = static_cast<int>(in->points / ratio()) + 4;
        return dsph_rsmp(in, out, nullptr, &coef, s);
    }
    // Rebuilds the ratio from the split, for example 1.825 * 2^2 = 7.3. For a ratio of zero or
    // below, the split holds 0 octaves and residual 1.0, so this gives 1 and run() can divide by
    // it.
    double ratio() const { return std::ldexp(coef.residual, coef.octaves); }
};

// The frequency is in cycles per sample, so one period spans 1 / freq samples; the phase is in
// radians at sample 0.
Vec tone(int n, double freq, double phase)
{
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = std::cos(2 * kPi * freq * i + phase);
    return Vec::real(x);
}

}  // namespace

TEST(MultiRsmp, RatioSplitAndDiscards)
{
    // Ratios of 2 and above in this table are halved until the rest lies in [1, 2): 7.3 takes two
    // octaves and leaves 1.825. The octave discards fit a filter delay of 19 samples ahead of each
    // halving: 19 / 2 = 9.5 gives 10, (9.5 + 19) / 2 = 14.25 gives 14, and (14.25 + 19) / 2 = 16.6
    // gives 17. The fractional discard is 0 when the residual is 1, unless the stage is forced.
    struct Case {
        double ratio;
        int force;
        int octaves;
        double residual;
        int octave_discard, fractional_discard;
    } cases[] = {
        {1.0, 0, 0, 1.0, 0, 0},   {1.0, 1, 0, 1.0, 0, 27}, {1.5, 0, 0, 1.5, 0, 21},
        {3.0, 0, 1, 1.5, 10, 21}, {4.0, 0, 2, 1.0, 14, 0}, {7.3, 0, 2, 1.825, 14, 19},
        {8.0, 0, 3, 1.0, 17, 0},  {0.0, 0, 0, 1.0, 0, 0},  {-3.0, 0, 0, 1.0, 0, 0},
        {0.5, 0, 0, 0.5, 0, 45},
    };
    for (const Case &c : cases) {
        dsph_rsmp_coef coef;
        dsph_rsmp_coef_init(&coef);
        // Setup is called without an alloc first: the split and the discard counts need no filter
        // arrays.
        ASSERT_EQ(dsph_rsmp_coef_setup(&coef, c.ratio, c.force, 0), 0);
        EXPECT_EQ(coef.octaves, c.octaves) << c.ratio;
        EXPECT_DOUBLE_EQ(coef.residual, c.residual) << c.ratio;
        EXPECT_EQ(coef.octave_discard, c.octave_discard) << c.ratio;
        EXPECT_EQ(coef.fractional_discard, c.fractional_discard) << c.ratio;
        EXPECT_EQ(coef.force, c.force);
    }
    dsph_rsmp_coef coef;
    dsph_rsmp_coef_init(&coef);
    // A refused setup returns -1 and the record stays zeroed. Its residual is then 0.0, unlike the
    // 1.0 that an accepted ratio of zero or below gives. A refused alloc likewise leaves the
    // prototype empty.
    EXPECT_EQ(dsph_rsmp_coef_setup(&coef, 3.0, 0, 1), -1);
    EXPECT_EQ(dsph_rsmp_coef_setup(&coef, INFINITY, 0, 0), -1);
    EXPECT_EQ(coef.octaves, 0);
    EXPECT_EQ(coef.residual, 0.0);
    EXPECT_EQ(dsph_rsmp_coef_alloc(&coef, 2), -1);
    EXPECT_EQ(coef.prototype.points, 0);
}

TEST(MultiRsmp, RecordCalls)
{
    // The record calls take a null record as success, so clean-up code needs no checks of its own;
    // the processing call without coefficients returns -1.
    EXPECT_EQ(dsph_rsmp_coef_init(nullptr), 0);
    EXPECT_EQ(dsph_rsmp_coef_destroy(nullptr), 0);
    EXPECT_EQ(dsph_rsmp_state_init(nullptr), 0);
    EXPECT_EQ(dsph_rsmp_state_destroy(nullptr), 0);
    EXPECT_EQ(dsph_rsmp_state_reset(nullptr, nullptr), 0);
    Vec v;
    EXPECT_EQ(dsph_rsmp(v.get(), v.get(), nullptr, nullptr, nullptr), -1);

    Resampler r(7.3);
    // The symmetric filters hold their first half and the centre tap: 20 values stand for 39 taps
    // and 12 for 23. The prototype carries its tap count, 13, in front, and (13314 - 2) / 13 =
    // 1024 is the table size per tap that reference_polyphase derives.
    EXPECT_EQ(r.coef.decimation.points, 20);
    EXPECT_EQ(r.coef.prefilter.points, 12);
    EXPECT_EQ(r.coef.prototype.points, 13314);
    EXPECT_EQ(r.coef.prototype.data[0], 13.0);
    EXPECT_EQ(r.coef.mode, 1);
    // Histories hold one sample less than the filter length, 38 for 39 taps and 22 for 23. The
    // polyphase state is 13 samples plus two bookkeeping entries, 15 in all. There is one filter
    // and one decimator state for each of the two octaves of 7.3.
    ASSERT_EQ(dsph_rsmp_state_alloc(&r.coef, &r.state, 1), 0);
    ASSERT_EQ(r.state.count, 2);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(r.state.octave_filter[k].points, 38);
        EXPECT_EQ(r.state.octave_filter[k].complex, 1);
        EXPECT_EQ(r.state.octave_deci[k].points, 1);
    }
    EXPECT_EQ(r.state.prefilter.points, 22);
    EXPECT_EQ(r.state.resampler.points, 15);
    EXPECT_EQ(r.state.final_filter.points, 38);
    EXPECT_EQ(r.state.final_deci.points, 1);
    // A mark is left in the history so that the reset can be seen to clear it. The reset must also
    // keep the sizes and load both discard counters from the coefficients.
    r.state.prefilter.data[3] = 5.0;
    ASSERT_EQ(dsph_rsmp_state_reset(&r.coef, &r.state), 0);
    EXPECT_EQ(r.state.prefilter.points, 22);
    EXPECT_EQ(r.state.prefilter.data[3], 0.0);
    EXPECT_EQ(r.state.octave_discard_left, 14);
    EXPECT_EQ(r.state.fractional_discard_left, 19);
    // Re-sizing for fewer octaves releases the arrays.
    ASSERT_EQ(dsph_rsmp_coef_setup(&r.coef, 1.5, 0, 0), 0);
    ASSERT_EQ(dsph_rsmp_state_alloc(&r.coef, &r.state, 0), 0);
    EXPECT_EQ(r.state.count, 0);
    EXPECT_EQ(r.state.octave_filter, nullptr);
    EXPECT_EQ(r.state.prefilter.complex, 0);
    // The destructor of r destroys this state a second time, so destroy has to leave a record that
    // can be destroyed again.
    ASSERT_EQ(dsph_rsmp_state_destroy(&r.state), 0);
    EXPECT_EQ(r.state.prefilter.points, 0);
    EXPECT_EQ(r.state.fractional_discard_left, 0);
}

TEST(MultiRsmp, StageStructure)
{
    // The noise is copied so that a sample spacing can be set. 0.25 is a power of two, so the
    // products with ratios 3 and 4 are exact.
    const Vec x = noise(3000, false, 30);
    Vec in;
    ASSERT_EQ(dsp_copy(in.get(), x.get()), 0);
    in->delta = 0.25;
    // Ratio 1 without force, and ratios <= 0: a copy.
    for (double ratio : {1.0, 0.0, -2.0}) {
        Resampler r(ratio);
        Vec out;
        ASSERT_EQ(r.run(in.get(), out.get(), &r.state), 0);
        EXPECT_EQ(out.values(), in.values());
        EXPECT_EQ(out->delta, 0.25);
    }
    // Ratio 4: two octave stages and nothing else; a reset drops the first 14 outputs.
    {
        // Both objects see the same input, but only one is reset. Shifting the other's output by
        // 14 must then give equal values to the last bit, which shows that the discard removes
        // samples and leaves the filtering alone.
        Resampler plain(4.0), armed(4.0);
        Vec a, b;
        ASSERT_EQ(plain.run(in.get(), a.get(), &plain.state), 0);
        ASSERT_EQ(dsph_rsmp_state_reset(&armed.coef, &armed.state), 0);
        ASSERT_EQ(armed.run(in.get(), b.get(), &armed.state), 0);
        EXPECT_EQ(a->points, 750);
        EXPECT_EQ(a->delta, 1.0);
        ASSERT_EQ(b->points, 750 - 14);
        ASSERT_EQ(dspi_shift(a.get(), 14), 0);
        EXPECT_EQ(max_abs_diff(a, b), 0.0);
    }
    // Ratio 3: a third of the samples, spacing tripled; a null state gives fresh memory and
    // drops nothing, as an armed-free state does.
    {
        Resampler r(3.0);
        Vec a, b;
        ASSERT_EQ(r.run(in.get(), a.get(), &r.state), 0);
        ASSERT_EQ(r.run(in.get(), b.get(), nullptr), 0);
        EXPECT_NEAR(a->points, 1000, 15);
        EXPECT_DOUBLE_EQ(a->delta, 0.75);
        EXPECT_EQ(max_abs_diff(a, b), 0.0);
        // The capacity limits the output.
        Vec c;
        c->points = 100;
        ASSERT_EQ(dsph_rsmp(in.get(), c.get(), nullptr, &r.coef, nullptr), 0);
        EXPECT_EQ(c->points, 100);
    }
}

// The scratch vector given as the output (or the input) is replaced by a temporary: the
// result is the one a separate scratch vector gives, over two blocks of one state.
TEST(MultiRsmp, ScratchAliasingAnOperand)
{
    const Vec x = noise(1000, false, 32);
    // These ratios cover the stage combinations: an octave with the fractional stage (3), the
    // fractional stage alone going up (0.5) or barely off unity (1.0000001), octaves alone (4) and
    // a plain copy (1).
    for (double ratio : {3.0, 0.5, 1.0000001, 4.0, 1.0}) {
        for (bool as_input : {false, true}) {
            Resampler sep(ratio), alias(ratio);
            dsph_rsmp_state_reset(&sep.coef, &sep.state);
            dsph_rsmp_state_reset(&alias.coef, &alias.state);
            // The second block starts from the state the first one left, so a history damaged by
            // the aliasing would show up here even if the first outputs agreed.
            for (int block = 0; block < 2; ++block) {
                Vec in, want, work, got;
                // The input is copied afresh for each block because it may serve as the scratch
                // vector; x stays as the reference for the check that the input is unchanged.
                ASSERT_EQ(dsp_copy(in.get(), x.get()), 0);
                want->points = got->points = static_cast<int>(1000 / ratio) + 4;
                ASSERT_EQ(dsph_rsmp(x.get(), want.get(), work.get(), &sep.coef, &sep.state), 0);
                dsp_vector *scratch = as_input ? in.get() : got.get();
                ASSERT_EQ(dsph_rsmp(in.get(), got.get(), scratch, &alias.coef, &alias.state), 0)
                    << ratio;
                ASSERT_EQ(got->points, want->points) << ratio << " block " << block;
                EXPECT_EQ(got.values(), want.values()) << ratio << " block " << block;
                EXPECT_EQ(got->delta, want->delta);
                if (as_input) {
                    EXPECT_EQ(in.values(), x.values()) << "the input is left alone";
                }
            }
        }
    }
}

TEST(MultiRsmp, BlockInvarianceAndComplexParts)
{
    // Ratio 1.5 runs the fractional stage alone, 4 the octaves alone, and 3 and 7.3 both.
    for (double ratio : {1.5, 3.0, 4.0, 7.3}) {
        for (bool cplx : {false, true}) {
            const Vec x = noise(9000, cplx, 31);
            Resampler one(ratio);
            dsph_rsmp_state_reset(&one.coef, &one.state);
            Vec whole;
            ASSERT_EQ(one.run(x.get(), whole.get(), &one.state), 0);
            for (const auto &sizes : dsptest::block_patterns()) {
                Resampler r(ratio);
                // The discards armed here may outlast a short block. At ratio 7.3 the 14 octave
                // outputs to drop stand for 56 input samples, so the remaining count has to be
                // carried in the state from block to block.
                dsph_rsmp_state_reset(&r.coef, &r.state);
                const Vec y = in_blocks(
                    x, sizes, [&](auto in, auto out, auto) { return r.run(in, out, &r.state); });
                EXPECT_LE(max_abs_diff(y, whole), 1e-13 * max_abs(whole))
                    << "ratio " << ratio << " complex " << cplx << " "
                    << dsptest::pattern_name(sizes);
            }
            if (!cplx)
                continue;
            // Each part is resampled as a real signal of its own.
            for (int part = 0; part < 2; ++part) {
                Vec p;
                ASSERT_EQ(dsp_copy(p.get(), x.get()), 0);
                // The extraction works in place on p, so x keeps both parts for the next pass. The
                // results are compared exactly, since the arithmetic of one part must not depend
                // on the other.
                ASSERT_EQ(part ? dspi_imag(p.get()) : dspi_real(p.get()), 0);
                Resampler r(ratio);
                dsph_rsmp_state_reset(&r.coef, &r.state);
                Vec y;
                ASSERT_EQ(r.run(p.get(), y.get(), &r.state), 0);
                ASSERT_EQ(y->points, whole->points);
                for (int i = 0; i < y->points; ++i) {
                    const double want = part ? whole.at(i).imag() : whole.at(i).real();
                    ASSERT_EQ(y.at(i).real(), want)
                        << ratio << " part " << part << " [" << i << "]";
                }
            }
        }
    }
}

TEST(MultiRsmp, ToneQualityAlignmentAndSpacing)
{
    // A tone at 5% of the output rate, resampled after a reset, against the ideal resampled
    // tone: the fitted delay must be within half an output sample (the first output lines
    // up with the first input), and the error with that delay removed gives the SNR.
    struct Case {
        double ratio;
        double min_snr_db;
    } cases[] = {{1.5, 50}, {3.0, 50}, {4.0, 50}, {7.3, 50}};
    for (const Case &c : cases) {
        const int n = 24000;
        // 0.05 cycles per output sample is 0.05 / ratio per input sample, so each period has 20
        // outputs at every ratio and the limits below mean the same for all cases.
        const double f = 0.05 / c.ratio, phase = 0.3;
        Vec in = tone(n, f, phase);
        in->delta = 2e-6;
        Resampler r(c.ratio);
        ASSERT_EQ(dsph_rsmp_state_reset(&r.coef, &r.state), 0);
        Vec out;
        ASSERT_EQ(r.run(in.get(), out.get(), &r.state), 0);
        EXPECT_NEAR(out->delta, 2e-6 * c.ratio, 1e-20);
        // Least-squares fit of a cos + b sin at the ideal output instants, away from the
        // start-up transient.
        const int first = 64, count = out->points - first;
        ASSERT_GT(count, 2000);
        // These sums form the 2 by 2 normal equations of the fit, which det solves. The cross term
        // cs is kept because the outputs need not span a whole number of periods.
        double cc = 0, ss = 0, cs = 0, yc = 0, ys = 0;
        for (int m = first; m < out->points; ++m) {
            // Output m is taken to lie at input position m * ratio. That holds only after the
            // reset has removed the filter delay, so a wrong discard count appears as a lag.
            const double a = 2 * kPi * f * m * c.ratio + phase;
            const double y = out.at(m).real();
            cc += std::cos(a) * std::cos(a);
            ss += std::sin(a) * std::sin(a);
            cs += std::cos(a) * std::sin(a);
            yc += y * std::cos(a);
            ys += y * std::sin(a);
        }
        const double det = cc * ss - cs * cs;
        const double ac = (yc * ss - ys * cs) / det, as = (ys * cc - yc * cs) / det;
        // y = A cos(a - theta): a positive theta means the output lags the input.
        const double theta = std::atan2(as, ac), lag = theta / (2 * kPi * f);
        EXPECT_LE(std::fabs(lag), 0.5 * c.ratio) << "ratio " << c.ratio << " lag " << lag;
        const double amp = std::hypot(ac, as);
        double err = 0, sig = 0, err0 = 0, residue = 0;
        for (int m = first; m < out->points; ++m) {
            const double a = 2 * kPi * f * m * c.ratio + phase;
            const double y = out.at(m).real();
            // err measures against a unit tone and so includes the gain error; residue uses the
            // fitted amplitude and keeps just noise and distortion. That is why the limits differ:
            // a gain error of 0.001 alone holds the SNR to 60 dB, but leaves the SINAD untouched.
            err += std::pow(y - std::cos(a - theta), 2);
            err0 += std::pow(y - std::cos(a), 2);
            residue += std::pow(y - amp * std::cos(a - theta), 2);
            sig += std::pow(std::cos(a), 2);
        }
        const double snr = 10 * std::log10(sig / err), snr0 = 10 * std::log10(sig / err0);
        const double sinad = 10 * std::log10(amp * amp * sig / residue);
        std::printf("ratio %.1f: delay %+.3f input samples, amplitude %.6f, SNR %.1f dB "
                    "(%.1f dB without removing the delay), SINAD %.1f dB\n",
                    c.ratio, lag, amp, snr, snr0, sinad);
        EXPECT_GE(sinad, 100.0) << "ratio " << c.ratio;
        EXPECT_GE(snr, c.min_snr_db) << "ratio " << c.ratio;
    }
}

// ---- The stages against their straightforward order ------------------------------------------

namespace {

// The polyphase stage output by output: the position recurrence, then one output with the
// prototype read phase by phase; the state as dspd_rsmp keeps it.
int reference_polyphase(const dsp_vector *in, dsp_vector *out, int mode, const dsp_vector *proto,
                        double ratio, dsp_vector *state)
{
    // The tap count is read from the front of the prototype and the table size from its length,
    // less that entry and one closing value.
    dsp::rsmp::Prototype p{proto->data + 1, static_cast<int>(proto->data[0] + 0.5), 0, nullptr};
    p.l = (proto->points - 2) / p.k;
    const int k = p.k, w = in->complex ? 2 : 1, n = in->points;
    // The state is k history samples, then the position t, then the number of input samples
    // consumed. With complex input each entry takes two doubles.
    if (dsp::prepare_state(state, in, k + 2) != 0)
        return -1;
    double t = state->data[k * w];
    out->points = std::max(out->points, 0);
    out->complex = in->complex;
    out->delta = in->delta * ratio;
    if (dsp_alloc(out) != 0)
        return -1;
    const dsp::rsmp::Signal sig{state->data, in->data, k, w};
    // A window of k samples starts at i, where a negative index reads the history. It begins at
    // -k, wholly in the history, and may go as far as last, where it ends on the final input
    // sample. An empty block has last = -k, so no step fits.
    const long long last = n - k;
    long long i = -k;
    bool passed = false;
    // Moves the window so that t falls in (-1, 0]. With a ratio of 0.75 from t = 0, the outputs
    // use t = 0, -0.25, -0.5 and -0.75 and then 0 again, four outputs for three samples. If the
    // move would pass last, t is re-expressed relative to last and true is returned. The
    // subtractions are kept in this order because regrouping them could change the rounding, and
    // the test compares bits.
    auto step = [&]() {
        const double c = t <= 1.0 ? 1.0 : std::ceil(t);
        if (c > static_cast<double>(last - i)) {
            t = ((t - (c - 1.0)) - 1.0) + static_cast<double>(i + static_cast<long long>(c) - last);
            return true;
        }
        t = (t - (c - 1.0)) - 1.0;
        i += static_cast<long long>(c);
        return false;
    };
    int produced = 0;
    while (produced < out->points) {
        if (t > 0.0 && step()) {
            passed = true;
            break;
        }
        dsp::rsmp::one(p, mode, t, sig, i, out->data + static_cast<long long>(produced) * w);
        ++produced;
        t += ratio;
    }
    // When the capacity ends the loop, the step still due is taken now, so the saved position and
    // history agree.
    if (!passed && t > 0.0)
        passed = step();
    const long long s = passed ? last : i;
    // The new history may take samples from the old one, so it is built aside before it overwrites
    // it. With k = 13 and 5 new samples fully consumed, s is -8: old entries 5 to 12 come first,
    // then the 5 inputs.
    std::vector<double> hist(static_cast<size_t>(k * w));
    for (long long j = 0; j < k; ++j)
        for (int q = 0; q < w; ++q)
            hist[static_cast<size_t>(j * w + q)] =
                s + j < 0 ? state->data[(k + s + j) * w + q] : in->data[(s + j) * w + q];
    std::copy(hist.begin(), hist.end(), state->data);
    state->data[k * w] = t;
    // The window started at -k, so k + s is the input consumed: the whole block n when s is last,
    // less when the output capacity ran out first.
    state->data[(k + 1) * w] = static_cast<double>(k + s);
    if (w == 2) {
        state->data[k * w + 1] = 0.0;
        state->data[(k + 1) * w + 1] = 0.0;
    }
    out->points = produced;
    return 0;
}

// Drops what is still due from the front and counts it down, so a discard can span blocks: with 14
// due and 9 outputs, all 9 go and 5 remain for the next call.
int drop_front(dsp_vector *v, int *left)
{
    const int d = std::min(v->points, *left);
    if (d <= 0)
        return 0;
    *left -= d;
    return dspi_shift(v, d);
}

// dsph_rsmp's stages in their plain order: every filter at its full rate, then the decimator.
int reference_rsmp(const dsp_vector *in, dsp_vector *out, const dsph_rsmp_coef *c,
                   dsph_rsmp_state *s)
{
    // The capacity is saved first because out also serves as a buffer between stages, and each
    // stage overwrites its points.
    const int wanted = out->points;
    Vec work;
    if (dsph_rsmp_state_alloc(c, s, in->complex) != 0)
        return -1;
    const dsp_vector *x = in;
    for (int k = 0; k < c->octaves; ++k) {
        // The stages alternate between two vectors: the filter writes to work and the decimator
        // back to out, so from the second octave on the input can be out itself without being
        // overwritten while it is read.
        if (dspd_sfir(x, work.get(), &c->decimation, 1, 0, &s->octave_filter[k]) != 0 ||
            dspd_deci(work.get(), out, 2, &s->octave_deci[k]) != 0)
            return -1;
        x = out;
    }
    if (c->octaves > 0 && drop_front(out, &s->octave_discard_left) != 0)
        return -1;
    const bool fractional = c->force != 0 || c->residual != 1.0;
    if (fractional) {
        const int p = static_cast<int>(s->final_deci.data[0] + 0.5);
        if (dspd_sfir(x, work.get(), &c->prefilter, 1, 0, &s->prefilter) != 0)
            return -1;
        // The polyphase stage steps by half the residual, giving twice the final rate. With p
        // samples ahead of the next kept one, N outputs need p + 2N - 1 samples: for N = 10, 19
        // when p is 0 and 20 when p is 1. The pending discards are added because they are dropped
        // after the decimation.
        out->points = p + (wanted + s->fractional_discard_left) * 2 - 1;
        if (reference_polyphase(work.get(), out, c->mode, &c->prototype, c->residual * 0.5,
                                &s->resampler) != 0 ||
            dspd_sfir(out, work.get(), &c->decimation, 1, 0, &s->final_filter) != 0 ||
            dspd_deci(work.get(), out, 2, &s->final_deci) != 0 ||
            drop_front(out, &s->fractional_discard_left) != 0)
            return -1;
    } else if (c->octaves == 0 && dsp_copy(out, in) != 0) {
        return -1;
    }
    // The octave stages and the copy ignore the capacity, so it is applied here. Their states have
    // still taken in the whole block.
    out->points = std::min(out->points, wanted);
    return 0;
}

// The data is compared as bytes, so 0.0 and -0.0 differ. Empty vectors skip memcmp, which must not
// be given a null pointer even for zero bytes.
bool same_bits(const dsp_vector *a, const dsp_vector *b)
{
    if (a->points != b->points || a->complex != b->complex || a->delta != b->delta)
        return false;
    const size_t n = static_cast<size_t>(a->points) * (a->complex ? 2 : 1);
    return n == 0 || std::memcmp(a->data, b->data, n * sizeof(double)) == 0;
}

}  // namespace

// Every output and the carried state give the bits of the stages run in their plain order, over
// many blocks of assorted sizes: ratios whose positions repeat (1.5, 3: four phases; 2.5: eight;
// 1 forced: two) and do not (7.3), octaves alone (4), real and complex signals.
TEST(MultiRsmp, StagesGiveTheBitsOfThePlainOrder)
{
    // The sizes include an empty block, blocks shorter than the filter histories, and 38 and 39,
    // on either side of the 38-sample history. One round takes 11591 samples, so the 30000 samples
    // go through the list more than twice.
    const int sizes[] = {4096, 1, 7, 333, 0, 2000, 13, 64, 38, 39, 5000};
    for (double ratio : {1.5, 3.0, 7.3, 2.5, 1.0, 4.0}) {
        for (bool cplx : {false, true}) {
            // Ratio 1 is forced, as it would otherwise be a plain copy and leave the fractional
            // stage out.
            const int force = ratio == 1.0 ? 1 : 0;
            Resampler fast(ratio, force), plain(ratio, force);
            dsph_rsmp_state_reset(&fast.coef, &fast.state);
            dsph_rsmp_state_reset(&plain.coef, &plain.state);
            const Vec x = noise(30000, cplx, 5);
            int at = 0;
            for (int b = 0; at < x->points; ++b) {
                const int size = std::min(sizes[b % 11], x->points - at);
                Vec in, got, want;
                ASSERT_EQ(dspu_subvec(x.get(), in.get(), at, size), 0);
                at += size;
                const int room = static_cast<int>(size / ratio) + 4 - (b % 3);  // some short
                got->points = room;
                want->points = room;
                if (b % 4 == 3) {
                    // Another prototype through the same phase-table cache in between.
                    Vec other;
                    other->points = 64;
                    // The null state keeps this extra call away from both resamplers' histories,
                    // so a difference afterwards would point to a phase table taken from the wrong
                    // prototype.
                    ASSERT_EQ(dspd_rsmp2(in.get(), other.get(), 1, 0, 0.8, nullptr), 0);
                }
                ASSERT_EQ(dsph_rsmp(in.get(), got.get(), nullptr, &fast.coef, &fast.state), 0);
                ASSERT_EQ(reference_rsmp(in.get(), want.get(), &plain.coef, &plain.state), 0);
                ASSERT_TRUE(same_bits(got.get(), want.get()))
                    << "ratio " << ratio << " complex " << cplx << " block " << b << " size "
                    << size << ": " << got->points << " vs " << want->points;
            }
            // The states are compared as well, since a wrong carried value might not have reached
            // an output by the end of the input.
            for (int k = 0; k < fast.state.count; ++k)
                EXPECT_TRUE(
                    same_bits(&fast.state.octave_filter[k], &plain.state.octave_filter[k]) &&
                    same_bits(&fast.state.octave_deci[k], &plain.state.octave_deci[k]));
            EXPECT_TRUE(same_bits(&fast.state.prefilter, &plain.state.prefilter) &&
                        same_bits(&fast.state.resampler, &plain.state.resampler) &&
                        same_bits(&fast.state.final_filter, &plain.state.final_filter) &&
                        same_bits(&fast.state.final_deci, &plain.state.final_deci))
                << ratio;
        }
    }
}

// Every kernel path against the portable twins, on the same inputs.
TEST(RsmpKernels, EveryPathMatchesThePortableTwins)
{
    // The base path is in the list on every build. The AVX2 path joins it when it is compiled in
    // and the processor supports it, as running it elsewhere would stop on an illegal instruction.
    std::vector<std::pair<const char *, const dsp::RsmpKernels *>> paths = {
        {"base", &dsp::base::rsmp_kernels}};
#if defined(RF_DISPATCH_AVX2)
    if (dsp::cpu_has_avx2())
        paths.push_back({"avx2", &dsp::avx2::rsmp_kernels});
#endif
    std::mt19937 g(9);
    std::normal_distribution<double> normal;
    std::vector<double> x(3000), h(39), taps(64 * 13);
    for (auto *v : {&x, &h, &taps})
        for (double &s : *v)
            s = normal(g);
    auto same = [](const std::vector<double> &a, const std::vector<double> &b) {
        return std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
    };
    for (const auto &[name, kern] : paths) {
        // Every output of a 23-tap filter, real (stride 1) and complex (stride 2).
        for (long long stride : {1LL, 2LL})
            for (long long count : {0LL, 1LL, 37LL, 1200LL}) {
                // Both buffers start at zero and are compared over their full length, so a kernel
                // that writes past count is caught too; with count 0 nothing may be written.
                std::vector<double> want(1200), got(1200);
                dsp::base::fir_direct_scalar(x.data(), stride, h.data(), 23, want.data(), count);
                kern->fir_direct(x.data(), stride, h.data(), 23, got.data(), count);
                EXPECT_TRUE(same(got, want)) << name << " stride " << stride << " count " << count;
            }
        // Every second output of a 39-tap filter, from both parities and over odd counts.
        for (long long first : {0LL, 1LL, 6LL})
            for (long long count : {0LL, 1LL, 37LL, 700LL}) {
                std::vector<double> even(1500), odd(1500), want(700), got(700);
                // The kernel takes the samples split by parity: x[2i] in even and x[2i + 1] in
                // odd, 1500 each.
                for (int i = 0; i < 1500; ++i) {
                    even[i] = x[2 * i];
                    odd[i] = x[2 * i + 1];
                }
                dsp::base::fir_kept_scalar(even.data(), odd.data(), h.data(), 39, first,
                                           want.data(), count);
                kern->fir_kept(even.data(), odd.data(), h.data(), 39, first, got.data(), count);
                EXPECT_TRUE(same(got, want)) << name << " first " << first << " count " << count;
            }
        // Dot products with and without interpolation, 13 and 8 taps.
        for (int k : {13, 8})
            for (bool interp : {false, true}) {
                // 23 is not a multiple of the four doubles in an AVX2 register, so a leftover of 3
                // is tested as well. The row offsets reach 39 * 13 + 13 = 520 of the 832 taps, and
                // the starts stay below 2900 so that 13 samples fit within the 3000.
                const int count = 23;
                const double *rows[count], *diffs[count];
                double frac[count];
                long long start[count];
                for (int n = 0; n < count; ++n) {
                    rows[n] = taps.data() + (g() % 40) * 13;
                    diffs[n] = taps.data() + (g() % 40) * 13;
                    frac[n] = std::uniform_real_distribution<double>(0, 1)(g);
                    start[n] = static_cast<long long>(g() % 2900);
                }
                std::vector<double> want(count), got(count);
                dsp::base::dot_taps_scalar(rows, interp ? diffs : nullptr, frac, x.data(), start, k,
                                           want.data(), count);
                kern->dot_taps(rows, interp ? diffs : nullptr, frac, x.data(), start, k, got.data(),
                               count);
                EXPECT_TRUE(same(got, want)) << name << " k " << k << " interp " << interp;
            }
        // A fixed polyphase filter whose lanes read neighbouring samples, a window of them, or
        // samples far apart; cycles of 4, 8 and 6 outputs.
        const std::vector<std::vector<long long>> offsets = {
            {0, 1, 2, 3}, {0, 1, 1, 2, 3, 3, 4, 5}, {0, 5, 9, 9}, {0, 0, 1, 2, 2, 3}};
        for (const auto &off : offsets) {
            const int e = static_cast<int>(off.size());
            // Each cycle moves on to just after its last offset. For {0, 5, 9, 9} the step is 10
            // and reps is 2887 / 10 = 288, so the last read is at 287 * 10 + 9 + 12 = 2891, inside
            // x.
            const long long step = off.back() + 1;
            const long long reps = (2900 - 13) / step;
            std::vector<double> want(static_cast<size_t>(reps * e)), got(want.size()),
                work(static_cast<size_t>(e * 13));
            dsp::base::cycle_taps_scalar(taps.data(), off.data(), e, step, 13, x.data(),
                                         want.data(), reps, work.data());
            kern->cycle_taps(taps.data(), off.data(), e, step, 13, x.data(), got.data(), reps,
                             work.data());
            EXPECT_TRUE(same(got, want)) << name << " cycle of " << e;
        }
    }
}
