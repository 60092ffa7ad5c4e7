// The transform slots of the managed vectors: kinds, lengths and the axis bookkeeping around
// the dsp calls, borrowed storage, and a repeated processing pass that allocates nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "object.h"
#include "test_util.h"
#include "window.h"

using ostrel::DspVector;
using ostrel::WindowVec;
namespace viewmode = ostrel::viewmode;
namespace xunit = ostrel::xunit;

namespace {

std::vector<double> ramp(int n)
{
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = std::cos(0.7 * i) + 0.25 * i;
    return x;
}

// The forward transform (divided by N) of complex samples, directly from the definition.
std::complex<double> dft_bin(const std::vector<std::complex<double>> &z, int k)
{
    const int n = static_cast<int>(z.size());
    std::complex<double> s = 0.0;
    for (int i = 0; i < n; ++i)
        s += z[i] * std::polar(1.0, -2.0 * M_PI * k * i / n);
    return s / static_cast<double>(n);
}

}  // namespace

TEST(Transform, SpectrumKindLengthAndAxis)
{
    struct Case {
        int n;
        bool complex;
        int xUnit, wantUnit;
    };
    const Case cases[] = {{8, true, xunit::kTime, xunit::kSpectrum},
                          {6, false, xunit::kTime, xunit::kSpectrum},
                          {7, false, xunit::kOther, xunit::kOther},
                          {12, true, 3, xunit::kOther},
                          {1, false, xunit::kTime, xunit::kSpectrum}};
    for (const Case &k : cases) {
        std::vector<double> x = ramp(k.complex ? 2 * k.n : k.n);
        DspVector v(x.data(), k.n, k.complex, false);
        v.setXAxis(k.xUnit, 3.0, 0.001);
        v.setView(1, 2, viewmode::kWhole);  // consumed: the transform works on the whole vector
        ASSERT_EQ(v.fft(), 0) << k.n;
        EXPECT_FALSE(v.hasView());
        EXPECT_EQ(v.isComplex(), k.complex || k.n > 1);  // one real sample is its own spectrum
        EXPECT_EQ(v.points(), k.n) << k.n;               // the full spectrum, odd lengths included
        EXPECT_DOUBLE_EQ(v.xStep(), 1.0 / (k.n * 0.001));
        EXPECT_EQ(v.meta().xStart, 0.0);
        EXPECT_EQ(v.meta().xUnit, k.wantUnit);

        std::vector<std::complex<double>> z(k.n);
        for (int i = 0; i < k.n; ++i)
            z[i] = k.complex ? std::complex<double>(x[2 * i], x[2 * i + 1]) : x[i];
        const int w = v.isComplex() ? 2 : 1;
        for (int b = 0; b < k.n; ++b) {
            const std::complex<double> want = dft_bin(z, b);
            EXPECT_NEAR(v.data()[w * b], want.real(), 1e-12) << k.n << " bin " << b;
            if (w == 2) {
                EXPECT_NEAR(v.data()[2 * b + 1], want.imag(), 1e-12) << k.n << " bin " << b;
            }
        }

        ASSERT_EQ(v.ifft(), 0);
        EXPECT_DOUBLE_EQ(v.xStep(), 0.001);
        for (int i = 0; i < k.n; ++i)
            EXPECT_NEAR(v.data()[w * i], z[i].real(), 1e-12) << k.n << " sample " << i;
    }
}

TEST(Transform, OneSidedAndBack)
{
    for (int n : {6, 8}) {
        std::vector<double> x = ramp(n);
        DspVector v(x.data(), n, false, false);
        ASSERT_EQ(v.rfft(false), 0);
        EXPECT_EQ(v.points(), n / 2);  // the last bin dropped
        DspVector w(x.data(), n, false, false);
        ASSERT_EQ(w.rfft(true), 0);
        EXPECT_EQ(w.points(), n / 2 + 1);
        ASSERT_EQ(w.irfft(true), 0);
        ASSERT_FALSE(w.isComplex());
        ASSERT_EQ(w.points(), n);
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(w.data()[i], x[i], 1e-12);
        EXPECT_EQ(w.irfft(true), 0);  // real: nothing
        EXPECT_EQ(w.points(), n);
    }
    std::vector<double> z = ramp(8);
    DspVector c(z.data(), 4, true, false);
    ASSERT_EQ(c.rfft(true), 0);  // a complex vector is left alone
    EXPECT_EQ(c.points(), 4);
    ASSERT_EQ(c.irfft(false), 0);  // run 0: nothing
    EXPECT_TRUE(c.isComplex());
}

TEST(Transform, BorrowedArraysStayTheCallers)
{
    std::vector<double> caller = ramp(16);  // 8 complex points: an in-place FFT
    const std::vector<double> original = caller;
    DspVector v(caller.data(), 8, true, true);
    ASSERT_EQ(v.fft(), 0);
    EXPECT_TRUE(v.isBorrowed());
    EXPECT_EQ(v.data(), caller.data());
    EXPECT_NE(caller, original);

    caller = original;  // 6 real points: the full spectrum needs room of its own
    {
        DspVector r(caller.data(), 6, false, true);
        ASSERT_EQ(r.fft(), 0);
        EXPECT_FALSE(r.isBorrowed());
        EXPECT_NE(r.data(), caller.data());
        EXPECT_EQ(r.points(), 6);
    }
    EXPECT_EQ(std::vector<double>(caller.begin(), caller.begin() + 6),
              std::vector<double>(original.begin(), original.begin() + 6));
}

// The chunk processing of one record: window, centred zero padding, rotation, transform,
// the kept bins, power and decibels. After the first pass nothing is allocated.
TEST(Transform, ASecondIdenticalPassMakesNoHeapCalls)
{
    const int record = 1000, fft = 1024, kept = 101;
    std::vector<double> samples = ramp(2 * record);
    std::unique_ptr<WindowVec> window(WindowVec::parametric(record, WindowVec::kKaiser, 3.5));
    DspVector rec(record, true), chew(0, false);
    DspVector shape(257, false);
    auto pass = [&] {
        rec.resize(record, true);
        rec.setFrom(samples.data());
        rec.setXAxis(xunit::kTime, 0.0, 1.0 / 2.5e6);
        EXPECT_EQ(rec.multiply(*window), 0);
        EXPECT_EQ(rec.zeroPad(fft, 0), 0);
        EXPECT_EQ(rec.swapHalves(), 0);
        EXPECT_EQ(rec.fft(), 0);
        EXPECT_EQ(rec.swapHalves(), 0);
        rec.setView(fft / 2 - kept / 2, kept, viewmode::kWhole);
        chew.assign(rec);
        chew.power();
        chew.toDecibels(10, 10, 0, 1e-17);
        double w = 0, step = 0;
        window->measureWidth(3.01, 16384, &w, &step, &shape);
        return w;
    };
    const double first = pass();
    dsptest::CountingAllocator count;
    const long heap = ostrel::heap::calls();
    const double second = pass();
    EXPECT_EQ(count.calls(), 0);
    EXPECT_EQ(ostrel::heap::calls(), heap);
    EXPECT_EQ(first, second);
    EXPECT_EQ(chew.points(), kept);
    EXPECT_GT(first, 1.0);
}
