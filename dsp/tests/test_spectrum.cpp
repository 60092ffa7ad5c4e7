// Windowed spectrum front ends: sizes, amplitude and phase calibration for every window, the
// inverse of every invertible flag combination, the array wrapper and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "dsp.h"
#include "dsp_internal.h"
#include "test_util.h"

using dsptest::Vec;
using cplx = std::complex<double>;

namespace {

constexpr unsigned kInv = DSPH_INVERSE;

// A cos(2 pi k (n - origin) / period + phase), n = 0 ... n - 1.
Vec tone(int n, double a, double k, int period, double phase, int origin)
{
    std::vector<double> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        x[i] = a * std::cos(dsp::kTwoPi * k * (i - origin) / period + phase);
    return Vec::real(x);
}

std::vector<double> noise(size_t n, unsigned seed)
{
    std::vector<double> x(n);
    unsigned s = seed;
    for (double &e : x) {
        s = s * 1664525u + 1013904223u;
        e = static_cast<double>(s >> 8) / 16777216.0 - 0.5;
    }
    return x;
}

// The unit-mean window the forward transforms apply to n samples, in natural order.
std::vector<double> unit_mean_window(int id, int n)
{
    Vec v = Vec::real(std::vector<double>(static_cast<size_t>(n), 1.0));
    const bool width_form = id != 1 && id < 14;
    EXPECT_EQ(dspi_window2(
                  v.get(), id,
                  DSP_WNORM_MEAN | DSP_WFLAG_KEEP_ORDER | (width_form ? DSP_WFLAG_WIDTH : 0u), n),
              0);
    return v.values();
}

// The coherent gain: 1, or a0 of the "mean" row for the flat tops.
double mean_of(const std::vector<double> &w)
{
    double s = 0.0;
    for (double x : w)
        s += x;
    return s / static_cast<double>(w.size());
}

}  // namespace

TEST(Spectrum, SizesAndBinPlacement)
{
    Vec x = Vec::real(std::vector<double>(1000, 0.75));
    Vec out;
    ASSERT_EQ(dsph_fft(x.get(), out.get(), 0, 1.0, 0, 0), 0);
    EXPECT_EQ(out->points, 513);
    EXPECT_EQ(out->complex, 1);
    EXPECT_NEAR(out.at(0).real(), 1.5, 1e-14);  // DC is doubled like every bin
    ASSERT_EQ(dsph_fft(x.get(), out.get(), 0, 1.0, 0, DSPH_TWO_SIDED), 0);
    EXPECT_EQ(out->points, 1024);
    EXPECT_NEAR(out.at(512).real(), 0.75, 1e-14);
    EXPECT_NEAR(std::abs(out.at(0)), 0.0, 1e-14);

    // nfft and fraction: 300 of the 1000 samples in a 512-point transform; windows without a
    // width form (triangle, Kaiser, Gaussian, sinc, Tukey) span the 300 copied samples.
    for (int id : {2, 9, 1, 14, 21, 24}) {
        ASSERT_EQ(dsph_fft(x.get(), out.get(), 400, 300.0 / 512, id, 0), 0) << id;
        EXPECT_EQ(out->points, 257);
        const double gain = id == 9 ? 0.9996403 : 1.0;
        EXPECT_NEAR(out.at(0).real(), 1.5 * gain, 1e-12) << id;
    }

    // In place: in and out the same record.
    Vec same = Vec::real(noise(100, 3));
    Vec ref0;
    ASSERT_EQ(dsph_fft(same.get(), ref0.get(), 0, 1.0, 4, 0), 0);
    ASSERT_EQ(dsph_fft(same.get(), same.get(), 0, 1.0, 4, 0), 0);
    EXPECT_EQ(same.values(), ref0.values());

    // The 6-point DFT: the one-sided spectrum of the transform, doubled.
    Vec six = Vec::real({1, -2, 3, 0.5, 4, -1});
    Vec ref = Vec::real({1, -2, 3, 0.5, 4, -1});
    ASSERT_EQ(dspi_rdft(ref.get()), 0);
    ASSERT_EQ(dsph_dft(six.get(), out.get(), 0, 0), 0);
    ASSERT_EQ(out->points, 4);
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(out.at(k).real(), 2.0 * ref.at(k).real(), 1e-14);
        EXPECT_NEAR(out.at(k).imag(), 2.0 * ref.at(k).imag(), 1e-14);
    }
}

// A real tone of amplitude A and phase phi (at the block centre, the time origin) reads
// A e^(j phi) in its bin for every unit-mean window (A a0 e^(j phi) for the flat tops), with
// and without padding.
TEST(Spectrum, ToneAmplitudeAndPhaseForEveryWindow)
{
    const double a = 3.5, phi = 0.7;
    for (int id = 0; id < 25; ++id) {
        struct Case {
            int n, k;
            unsigned flags;
            double tol;
        };
        // clang-format off
        const Case cases[] = {
            {1024, 100, 0, id <= 13 ? 1e-12 : 1e-4},
            {1024, 100, DSPH_CENTERED, id <= 13 ? 1e-12 : 1e-4},
            {1000, 100, 0, 2e-3},  // padded: the image leaks a little
        };
        // clang-format on
        for (const Case &c : cases) {
            const bool centred = id != 0 || (c.flags & DSPH_CENTERED);
            Vec x = tone(c.n, a, c.k, 1024, phi, centred ? c.n / 2 : 0);
            Vec out;
            ASSERT_EQ(dsph_fft(x.get(), out.get(), 0, 1.0, id, c.flags), 0) << id;
            const cplx want = std::polar(a * mean_of(unit_mean_window(id, c.n)), phi);
            EXPECT_NEAR(std::abs(out.at(c.k) - want), 0.0, c.tol * a)
                << "window " << id << " n " << c.n << " flags " << c.flags;
        }
        // dsph_dft at the block's own length.
        Vec x = tone(600, a, 50, 600, phi, id != 0 ? 300 : 0);
        Vec out;
        ASSERT_EQ(dsph_dft(x.get(), out.get(), id, 0), 0);
        const double gain = mean_of(unit_mean_window(id, 600));
        EXPECT_NEAR(std::abs(out.at(50) - std::polar(a * gain, phi)), 0.0,
                    (id <= 13 ? 1e-11 : 1e-4) * a)
            << "dft window " << id;
    }
}

namespace {

struct Trip {
    const char *what;
    bool dft;  // dsph_dft instead of dsph_fft
    int n;
    bool complex_in;
    int window;
    unsigned forward, inverse;
    bool windowed;  // the result carries the window
};

}  // namespace

// The inverse undoes the forward (all but the window) for every invertible combination.
TEST(Spectrum, InverseUndoesForward)
{
    // clang-format off
    const Trip trips[] = {
        {"one-sided", false, 1024, false, 2, 0, kInv, true},
        {"one-sided padded", false, 1000, false, 14, 0, kInv, true},
        {"uniform padded", false, 1000, false, 0, 0, kInv, false},
        {"no window", false, 1000, false, 6, DSPH_NO_WINDOW, kInv, false},
        {"two-sided real", false, 1000, false, 3, DSPH_TWO_SIDED, kInv | DSPH_TWO_SIDED, true},
        {"complex", false, 1000, true, 9, 0, kInv | DSPH_TWO_SIDED_INPUT, true},
        {"complex two-sided", false, 1024, true, 22, DSPH_TWO_SIDED, kInv | DSPH_TWO_SIDED, true},
        {"sum", false, 512, false, 4, DSPH_SUM, kInv | DSPH_SUM, true},
        {"sum complex", false, 512, true, 0, DSPH_SUM, kInv | DSPH_SUM | DSPH_TWO_SIDED_INPUT,
         false},
        {"centred uniform", false, 256, false, 0, DSPH_CENTERED, kInv | DSPH_CENTERED, false},
        {"raw", false, 256, true, 5, DSPH_RAW, kInv | DSPH_RAW, false},
        {"dft even", true, 1000, false, 2, 0, kInv, true},
        {"dft odd", true, 999, false, 17, 0, kInv | DSPH_ODD_LENGTH, true},
        {"dft two-sided", true, 999, false, 1, DSPH_TWO_SIDED, kInv | DSPH_TWO_SIDED, true},
        {"dft complex", true, 750, true, 23, 0, kInv | DSPH_TWO_SIDED_INPUT, true},
        {"dft sum", true, 300, false, 12, DSPH_SUM, kInv | DSPH_SUM, true},
        {"dft centred", true, 301, false, 0, DSPH_CENTERED, kInv | DSPH_CENTERED | DSPH_ODD_LENGTH,
         false},
        {"dft raw", true, 300, true, 0, DSPH_RAW, kInv | DSPH_RAW, false},
    };
    // clang-format on
    for (const Trip &t : trips) {
        const std::vector<double> raw = noise(2 * static_cast<size_t>(t.n), 11u + t.n);
        std::vector<cplx> z(static_cast<size_t>(t.n));
        for (int i = 0; i < t.n; ++i)
            z[i] = {raw[2 * i], t.complex_in ? raw[2 * i + 1] : 0.0};
        Vec x;
        if (t.complex_in) {
            x = Vec::cplx(z);
        } else {
            std::vector<double> re(static_cast<size_t>(t.n));
            for (int i = 0; i < t.n; ++i)
                re[i] = z[i].real();
            x = Vec::real(re);
        }
        Vec bins, back;
        if (t.dft) {
            ASSERT_EQ(dsph_dft(x.get(), bins.get(), t.window, t.forward), 0) << t.what;
            ASSERT_EQ(dsph_dft(bins.get(), back.get(), t.window, t.inverse), 0) << t.what;
        } else {
            int m = 1;
            while (m < t.n)
                m <<= 1;
            ASSERT_EQ(dsph_fft(x.get(), bins.get(), 0, 1.0, t.window, t.forward), 0) << t.what;
            ASSERT_EQ(dsph_fft(bins.get(), back.get(), m, static_cast<double>(t.n) / m, t.window,
                               t.inverse),
                      0)
                << t.what;
        }
        ASSERT_EQ(back->points, t.n) << t.what;
        const std::vector<double> w =
            t.windowed ? unit_mean_window(t.window, t.n) : std::vector<double>(t.n, 1.0);
        double err = 0.0;
        for (int i = 0; i < t.n; ++i)
            err = std::max(err, std::abs(back.at(i) - z[i] * w[i]));
        EXPECT_LT(err, 1e-12) << t.what;
    }
}

TEST(Spectrum, ArrayWrapper)
{
    const std::vector<double> x = noise(200, 5);
    Vec v = Vec::real(x);
    Vec ref;
    ASSERT_EQ(dsph_fft(v.get(), ref.get(), 0, 1.0, 3, 0), 0);
    std::vector<double> out(200, 0.0);
    ASSERT_EQ(cf_dsph_fft(x.data(), out.data(), 200, 0, 1.0, 3, 0), 0);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(out[i], ref->data[i]);

    // An inverse result shorter than the input: only what it holds is copied.
    const std::vector<double> bins = {1, 0, 0.5, 0.25, 0, 0};  // three complex bins
    std::vector<double> res(6, 99.0);
    ASSERT_EQ(cf_dsph_fft(bins.data(), res.data(), 3, 1, 1.0, 0, DSPH_INVERSE), 0);
    EXPECT_NE(res[0], 99.0);
    EXPECT_EQ(res[4], 99.0);
    EXPECT_EQ(res[5], 99.0);

    std::vector<double> keep(200, 7.0);
    EXPECT_EQ(cf_dsph_fft(x.data(), keep.data(), 200, 0, 1.0, 25, 0), -1);
    EXPECT_EQ(keep, std::vector<double>(200, 7.0));
    EXPECT_EQ(cf_dsph_fft(nullptr, keep.data(), 200, 0, 1.0, 2, 0), -1);
    EXPECT_EQ(cf_dsph_fft(x.data(), nullptr, 200, 0, 1.0, 2, 0), -1);
}

TEST(Spectrum, BadInput)
{
    Vec x = Vec::real(noise(64, 9));
    Vec out = Vec::real({1, 2, 3});
    EXPECT_EQ(dsph_fft(x.get(), nullptr, 0, 1.0, 2, 0), -1);
    EXPECT_EQ(dsph_fft(nullptr, out.get(), 0, 1.0, 2, 0), -1);
    EXPECT_EQ(dsph_dft(x.get(), nullptr, 2, 0), -1);
    EXPECT_EQ(dsph_dft(nullptr, out.get(), 2, kInv), -1);
    EXPECT_EQ(out.values(), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(dsph_fft(x.get(), out.get(), 0, 1.0, 25, 0), -1);
    EXPECT_EQ(dsph_fft(x.get(), out.get(), 0, 1.0, -1, DSPH_CENTERED), -1);
    EXPECT_EQ(dsph_dft(x.get(), out.get(), 30, 0), -1);
}
