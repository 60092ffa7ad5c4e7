// The multi-stage resampler: ratio splitting and discard counts, the record calls, the stage
// structure, block invariance, and the quality of a resampled tone (alignment of the first
// output with the first input, output spacing, SNR against the ideal resampled tone).
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

#include "block_util.h"
#include "dsp.h"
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
    Resampler(const Resampler &) = delete;
    Resampler &operator=(const Resampler &) = delete;

    // One block with room for every output it can give.
    int run(const dsp_vector *in, dsp_vector *out, dsph_rsmp_state *s)
    {
        out->points = static_cast<int>(in->points / ratio()) + 4;
        return dsph_rsmp(in, out, nullptr, &coef, s);
    }
    double ratio() const { return std::ldexp(coef.residual, coef.octaves); }
};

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
        ASSERT_EQ(dsph_rsmp_coef_setup(&coef, c.ratio, c.force, 0), 0);
        EXPECT_EQ(coef.octaves, c.octaves) << c.ratio;
        EXPECT_DOUBLE_EQ(coef.residual, c.residual) << c.ratio;
        EXPECT_EQ(coef.octave_discard, c.octave_discard) << c.ratio;
        EXPECT_EQ(coef.fractional_discard, c.fractional_discard) << c.ratio;
        EXPECT_EQ(coef.force, c.force);
    }
    dsph_rsmp_coef coef;
    dsph_rsmp_coef_init(&coef);
    EXPECT_EQ(dsph_rsmp_coef_setup(&coef, 3.0, 0, 1), -1);
    EXPECT_EQ(dsph_rsmp_coef_setup(&coef, INFINITY, 0, 0), -1);
    EXPECT_EQ(coef.octaves, 0);
    EXPECT_EQ(coef.residual, 0.0);
    EXPECT_EQ(dsph_rsmp_coef_alloc(&coef, 2), -1);
    EXPECT_EQ(coef.prototype.points, 0);
}

TEST(MultiRsmp, RecordCalls)
{
    EXPECT_EQ(dsph_rsmp_coef_init(nullptr), 0);
    EXPECT_EQ(dsph_rsmp_coef_destroy(nullptr), 0);
    EXPECT_EQ(dsph_rsmp_state_init(nullptr), 0);
    EXPECT_EQ(dsph_rsmp_state_destroy(nullptr), 0);
    EXPECT_EQ(dsph_rsmp_state_reset(nullptr, nullptr), 0);
    Vec v;
    EXPECT_EQ(dsph_rsmp(v.get(), v.get(), nullptr, nullptr, nullptr), -1);

    Resampler r(7.3);
    EXPECT_EQ(r.coef.decimation.points, 20);
    EXPECT_EQ(r.coef.prefilter.points, 12);
    EXPECT_EQ(r.coef.prototype.points, 13314);
    EXPECT_EQ(r.coef.prototype.data[0], 13.0);
    EXPECT_EQ(r.coef.mode, 1);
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
    ASSERT_EQ(dsph_rsmp_state_destroy(&r.state), 0);
    EXPECT_EQ(r.state.prefilter.points, 0);
    EXPECT_EQ(r.state.fractional_discard_left, 0);
}

TEST(MultiRsmp, StageStructure)
{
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
    for (double ratio : {3.0, 0.5, 1.0000001, 4.0, 1.0}) {
        for (bool as_input : {false, true}) {
            Resampler sep(ratio), alias(ratio);
            dsph_rsmp_state_reset(&sep.coef, &sep.state);
            dsph_rsmp_state_reset(&alias.coef, &alias.state);
            for (int block = 0; block < 2; ++block) {
                Vec in, want, work, got;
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
    for (double ratio : {1.5, 3.0, 4.0, 7.3}) {
        for (bool cplx : {false, true}) {
            const Vec x = noise(9000, cplx, 31);
            Resampler one(ratio);
            dsph_rsmp_state_reset(&one.coef, &one.state);
            Vec whole;
            ASSERT_EQ(one.run(x.get(), whole.get(), &one.state), 0);
            for (const auto &sizes : dsptest::block_patterns()) {
                Resampler r(ratio);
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
        double cc = 0, ss = 0, cs = 0, yc = 0, ys = 0;
        for (int m = first; m < out->points; ++m) {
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
