// The signal-lock finder: the shapes and factors it refuses, the peak-offset walk at the ends
// of the shape, the ends of the bin vector, noise and values that are not numbers. The numpy
// cross-check of where it puts a tone and at what level is peer_siglock.py.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "ostrel_internal.h"
#include "siglock.h"
#include "window.h"

using namespace ostrel;

namespace {
std::unique_ptr<DspVector> kaiser_shape()
{
    std::unique_ptr<WindowVec> w(WindowVec::parametric(256, WindowVec::kKaiser, 3.5));
    auto s = std::make_unique<DspVector>(257, false);
    double width, step;
    w->measureWidth(3.01, 16384, &width, &step, s.get());
    return s;
}

// The dB spectrum of a windowed tone at bin position `at` of an fft-point transform.
std::vector<double> tone_spectrum(int length, int fft, double at)
{
    std::unique_ptr<WindowVec> w(WindowVec::parametric(length, WindowVec::kKaiser, 3.5));
    DspVector z(fft, true);
    z.fill(0.0);
    const int front = (fft - length) / 2;
    for (int i = 0; i < length; ++i) {
        const double phi = kTwoPi * at * (i + front) / fft;
        z.data()[2 * (i + front)] = w->data()[i] * std::cos(phi);
        z.data()[2 * (i + front) + 1] = w->data()[i] * std::sin(phi);
    }
    EXPECT_EQ(z.fft(), 0);
    z.power();
    z.toDecibels(10.0, 10.0, 0.0, 1e-30);
    return std::vector<double>(z.data(), z.data() + fft);
}
}  // namespace

TEST(SiglockFactory, UnusableShapesLeaveItUnconfigured)
{
    SiglockFactory f;
    SignalRecord r;
    r.active = 1;
    std::vector<double> bins = tone_spectrum(91, 128, 40.0);
    EXPECT_FALSE(f.find(r, 0, 127, bins.data(), 128, true));
    EXPECT_EQ(r.active, 0);

    DspVector empty;
    DspVector shortShape(20, false);
    shortShape.fill(1.0);
    auto good = kaiser_shape();
    DspVector clipped(*good, false);
    clipped.setLength(100);  // the bounds reach further
    const struct {
        const DspVector *shape;
        double x;
    } bad[] = {{nullptr, 1.4},   {&empty, 1.4},     {&shortShape, 1.4},
               {&clipped, 1.4},  {good.get(), 0.0}, {good.get(), std::nan("")},
               {good.get(), 0.3}};
    for (const auto &b : bad) {
        f.configure(b.shape, b.x);
        EXPECT_FALSE(f.configured());
        r.active = 1;
        EXPECT_FALSE(f.find(r, 0, 127, bins.data(), 128, true));
        EXPECT_EQ(r.active, 0);
    }
    f.configure(good.get(), 128.0 / 91);
    EXPECT_TRUE(f.configured());
    EXPECT_EQ(f.fullOffset(), 3);
    EXPECT_EQ(f.halfOffset(), 1);
    EXPECT_TRUE(f.find(r, 0, 127, bins.data(), 128, true));
    EXPECT_EQ(r.peakBin, 40);
}

TEST(SiglockFactory, PeakOffsetWalkStopsAtTheShapeEnds)
{
    // A flat shape: every ratio is 1, so a lopsided pair of neighbours never meets the stop
    // test, and 0/0 ratios of a zero tail give no number.
    for (double tail : {1.0, 0.0}) {
        DspVector shape(257, false);
        shape.fill(1.0);
        for (int i = 200; i < 257; ++i)
            shape.data()[i] = tail;
        shape.setXAxis(xunit::kOther, 0.0, 1.0 / 64);
        SiglockFactory f;
        f.configure(&shape, 8.0);  // full offset 16, half 8, 8 shape samples per bin
        ASSERT_TRUE(f.configured());
        std::vector<double> bins(64, 1.0);
        bins[32 - 8] = 1.009;  // within 1 % of the peak, as the flat bounds demand
        bins[32 + 8] = 0.992;
        SignalRecord r;
        for (bool db : {false, true}) {
            std::vector<double> v = bins;
            if (db)
                for (double &x : v)
                    x = 10.0 * std::log10(x);
            ASSERT_TRUE(f.find(r, 32, 32, v.data(), 64, db)) << tail;
            EXPECT_TRUE(std::isfinite(r.peakOffset));
            EXPECT_LE(std::fabs(r.peakOffset), 256.0 / f.samplesPerBin());
            EXPECT_TRUE(std::isfinite(r.level));
        }
    }
}

TEST(SiglockFactory, EdgesNoiseAndNotANumber)
{
    auto shape = kaiser_shape();
    SiglockFactory f;
    f.configure(shape.get(), 128.0 / 91);
    SignalRecord r;
    // A tone at bin 0 is closer than the half offset to the start: never accepted there.
    std::vector<double> bins = tone_spectrum(91, 128, 0.0);
    EXPECT_FALSE(f.find(r, 0, 0, bins.data(), 128, true));
    EXPECT_FALSE(f.find(r, 127, 127, bins.data(), 128, true));
    bins.assign(128, std::nan(""));
    EXPECT_FALSE(f.find(r, 0, 127, bins.data(), 128, true));
    bins.assign(128, -90.0);
    EXPECT_FALSE(f.find(r, 0, 127, bins.data(), 128, true)) << "a flat floor is no signal";
}
