// Dwell and chunk processing: the trace averager, holds, the acquisitions a step still needs,
// and the records of one step through transform and accumulate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "chunk.h"
#include "directive.h"
#include "dwell.h"
#include "sequencer.h"

using ostrel::AcqChunk;
using ostrel::ChunkProc;
using ostrel::DspVector;
using ostrel::DwellProcess;
using ostrel::FFTDirective;
using ostrel::ProgressVector;
using ostrel::SeqSettings;
using ostrel::TraceAverager;
namespace yunit = ostrel::yunit;

namespace {

std::vector<double> values(const DspVector &v)
{
    const int n = v.points();
    return n > 0 ? std::vector<double>(v.data(), v.data() + n) : std::vector<double>();
}

// A real dB vector holding x.
struct Vec : DspVector {
    Vec(const std::vector<double> &x)
        : DspVector(const_cast<double *>(x.data()), static_cast<int>(x.size()), false, false)
    {
        setYAxis(yunit::kDecibels, 0.0, 1.0);
    }
};

// A planned directive with the start-up settings changed by f.
template <class F>
void planWith(FFTDirective &d, F f)
{
    SeqSettings s = ostrel::startupSettings();
    f(s);
    d.setMisc(7, 1.0);
    d.plan(s);
}

// One chunk processor on a plan, fed records of noise (and a tone) step by step.
struct Rig {
    FFTDirective directive{0};
    ChunkProc proc{2048};
    ProgressVector progress{2048, false};
    AcqChunk chunk{"AcqChunkA", 0};
    std::mt19937 rng{5};

    template <class F>
    explicit Rig(F f)
    {
        planWith(directive, f);
        proc.setDirective(&directive);
        proc.reset();
        progress.resize(directive.points() + 5, false);
        progress.reset();
    }

    // One record of step `step`: a tone at bin offset 3.3 of amplitude a plus noise. placed:
    // deposited as the sequencer does, as the transform input at once; the caller's array is
    // overwritten right after the deposit, as an application reusing its buffer would.
    void feed(int step, double a = 0.1, bool placed = false, int inverted = 0)
    {
        const int n = directive.windowLength();
        std::vector<double> x(2 * n);
        std::normal_distribution<double> noise(0.0, 1e-3);
        const double w = 6.283185307179586 * 3.3 * directive.binWidth() / directive.sampleRate();
        for (int i = 0; i < n; ++i) {
            x[2 * i] = a * std::cos(w * i) + noise(rng);
            x[2 * i + 1] = a * std::sin(w * i) + noise(rng);
        }
        ostrel::AcqInfo info{};
        info.inverted = inverted;
        ostrel::Placement place;
        if (placed && proc.placement(place)) {
            chunk.deposit(x.data(), &info, nullptr, n, &place);
            std::fill(x.begin(), x.end(), 1e30);
        } else {
            chunk.deposit(x.data(), &info, nullptr, n);
        }
        chunk.setTimeAxis(directive.sampleRate());
        chunk.stepNumber = step;
        proc.process(chunk, progress);
    }
};

}  // namespace

TEST(TraceAverager, MeanOfNThenExponential)
{
    TraceAverager t;
    t.averages = 3;
    std::vector<double> expected;
    double mean = 0.0;
    for (int k = 1; k <= 6; ++k) {
        Vec in({double(k), 2.0 * k});
        t.add(in);
        mean = k <= 3 ? (mean * (k - 1) + k) / k : mean + (k - mean) / 3.0;
        EXPECT_EQ(t.count, std::min(k, 3));
        EXPECT_NEAR(t.result.data()[0], mean, 1e-12) << k;
        EXPECT_NEAR(t.result.data()[1], 2.0 * mean, 1e-12) << k;
    }
    // A new length, or a smaller N, starts again from the next input.
    Vec three({7.0, 7.0, 7.0});
    t.add(three);
    EXPECT_EQ(t.count, 1);
    EXPECT_EQ(values(t.result), (std::vector<double>{7.0, 7.0, 7.0}));
    Vec nine({9.0, 9.0, 9.0});
    t.add(nine);
    EXPECT_EQ(values(t.result), (std::vector<double>{8.0, 8.0, 8.0}));
    t.averages = 2;
    t.add(three);
    EXPECT_EQ(t.count, 1);
    EXPECT_EQ(values(t.result), (std::vector<double>{7.0, 7.0, 7.0}));
}

TEST(DwellProcess, AverageOnEachScale)
{
    // -20 and -40 dB averaged as dB, as power and as voltage.
    struct Case {
        int scale;
        double expected;
    } cases[] = {{OSTREL_SCALE_DB, -30.0},
                 {OSTREL_SCALE_POWER, 10.0 * std::log10((0.01 + 0.0001) / 2)},
                 {OSTREL_SCALE_VOLTAGE, 20.0 * std::log10((0.1 + 0.01) / 2)}};
    for (const Case &k : cases) {
        DwellProcess d;
        d.dbScale = k.scale;
        d.averager.averages = 2;
        DspVector out, spread(3, false);
        Vec a({-20.0}), b({-40.0});
        EXPECT_FALSE(d.average(a, out, spread));
        EXPECT_FALSE(d.done);
        EXPECT_TRUE(d.average(b, out, spread));
        EXPECT_TRUE(d.done);
        ASSERT_EQ(out.points(), 1);
        EXPECT_NEAR(out.data()[0], k.expected, 1e-12) << k.scale;
        EXPECT_EQ(spread.points(), 0);
    }
}

TEST(DwellProcess, HoldsAfterHoldCountRecords)
{
    const std::vector<std::vector<double>> records = {{1.0, 5.0}, {3.0, 2.0}, {2.0, 4.0}};
    struct Case {
        int mode;
        std::vector<double> output, spread;
    } cases[] = {{OSTREL_DETECTOR_PEAK, {3.0, 5.0}, {}},
                 {OSTREL_DETECTOR_NEGATIVE_PEAK, {1.0, 2.0}, {}},
                 {OSTREL_DETECTOR_NORMAL, {3.0, 5.0}, {2.0, 3.0}}};
    for (const Case &k : cases) {
        DwellProcess d;
        d.holdMode = k.mode;
        d.holdCount = 3;
        DspVector out, spread(7, false);
        for (size_t i = 0; i < records.size(); ++i) {
            Vec in(records[i]);
            EXPECT_EQ(d.hold(in, out, spread), i == 2) << k.mode << " " << i;
        }
        EXPECT_EQ(values(out), k.output) << k.mode;
        EXPECT_EQ(values(spread), k.spread) << k.mode;
    }
}

TEST(ChunkProc, AcquisitionsRemainingPerDwell)
{
    struct Case {
        int averages, dwellCount, detector;
        std::vector<int> remaining;  // before each record of one step, and after the last
    } cases[] = {
        {1, 1, OSTREL_DETECTOR_PEAK, {1, 0}},
        {2, 1, OSTREL_DETECTOR_SAMPLE, {2, 1, 0}},
        {1, 3, OSTREL_DETECTOR_PEAK, {3, 2, 1, 0}},
        {2, 3, OSTREL_DETECTOR_NORMAL, {3, 2, 1, 0}},
        {3, 5, OSTREL_DETECTOR_NEGATIVE_PEAK, {5, 4, 3, 2, 1, 0}},
        {1, 3, OSTREL_DETECTOR_AVERAGE, {1, 0}},  // the average detector does not hold
    };
    for (const Case &k : cases) {
        Rig rig([&](SeqSettings &s) {
            s.averages = k.averages;
            s.dwellCount = k.dwellCount;
            s.detector = k.detector;
        });
        const int step = 2;
        for (size_t i = 0; i < k.remaining.size(); ++i) {
            EXPECT_EQ(rig.proc.acquisitionsRemaining(step), k.remaining[i])
                << k.averages << "/" << k.dwellCount << "/" << k.detector << " record " << i;
            if (i + 1 < k.remaining.size())
                rig.feed(step);
        }
        // An earlier step needs nothing more once a dwell has moved past it.
        const bool holds = k.detector == OSTREL_DETECTOR_PEAK ||
                           k.detector == OSTREL_DETECTOR_NEGATIVE_PEAK ||
                           k.detector == OSTREL_DETECTOR_NORMAL;
        if (k.averages > 1 || (k.dwellCount > 1 && holds)) {
            EXPECT_EQ(rig.proc.acquisitionsRemaining(step - 1), 0);
        }
        EXPECT_EQ(rig.proc.interp().conversions(), 1);  // the step was finished once
    }
}

TEST(ChunkProc, LinearPowerAverageIsConvertedOnce)
{
    Rig rig([](SeqSettings &s) {
        s.averages = 4;
        s.averageScale = OSTREL_SCALE_POWER;
        s.detector =
            OSTREL_DETECTOR_SAMPLE;  // the average detector would leave the bins linear after converting
    });
    ASSERT_TRUE(rig.proc.linearAveraging());
    std::vector<double> sum;
    for (int r = 0; r < 4; ++r) {
        rig.feed(1, 0.05 * (r + 1));
        const DspVector &chew = rig.proc.chewBin();
        EXPECT_EQ(chew.meta().yUnit, yunit::kLinearPower);
        sum.resize(chew.points(), 0.0);
        for (int i = 0; i < chew.points(); ++i)
            sum[i] += chew.data()[i];
        EXPECT_EQ(rig.proc.interp().conversions(), r == 3 ? 1 : 0);
    }
    const DspVector &bins = rig.proc.interp().chunk(0).bins;
    EXPECT_EQ(bins.meta().yUnit, yunit::kDecibels);
    ASSERT_EQ(bins.points(), static_cast<int>(sum.size()));
    for (size_t i = 0; i < sum.size(); ++i)
        EXPECT_NEAR(bins.data()[i], 10.0 * std::log10(sum[i] / 4.0), 1e-9) << i;
}

TEST(ChunkProc, NormalDetectorHoldKeepsMaximumAndSpread)
{
    Rig rig([](SeqSettings &s) {
        s.detector = OSTREL_DETECTOR_NORMAL;
        s.dwellCount = 3;
    });
    std::vector<double> hi, lo;
    for (int r = 0; r < 3; ++r) {
        rig.feed(1, r == 1 ? 0.3 : 0.0);  // the tone in one record of three
        const DspVector &chew = rig.proc.chewBin();
        const std::vector<double> c = values(chew);
        if (r == 0) {
            hi = lo = c;
        } else {
            for (size_t i = 0; i < c.size(); ++i) {
                hi[i] = std::max(hi[i], c[i]);
                lo[i] = std::min(lo[i], c[i]);
            }
        }
    }
    const ostrel::ConvChunk &cc = rig.proc.interp().chunk(0);
    ASSERT_EQ(values(cc.bins), hi);
    ASSERT_EQ(cc.spread.points(), static_cast<int>(hi.size()));
    double widest = 0.0;
    for (size_t i = 0; i < hi.size(); ++i) {
        EXPECT_DOUBLE_EQ(cc.spread.data()[i], hi[i] - lo[i]);
        widest = std::max(widest, cc.spread.data()[i]);
    }
    EXPECT_GT(widest, 30.0);  // the tone against the noise of the other records

    // Without a dwell the spread stays empty.
    Rig plain([](SeqSettings &s) { s.detector = OSTREL_DETECTOR_NORMAL; });
    plain.feed(1);
    EXPECT_EQ(plain.proc.interp().chunk(0).spread.points(), 0);
    EXPECT_EQ(plain.proc.interp().conversions(), 1);
}

// A record deposited as the transform input (window, conjugation, centred zeros in one pass)
// gives the chewBin of the record deposited as it is and windowed, padded and transformed
// afterwards, bit for bit: linear power and dB, padded and unpadded plans, inverted spectra.
TEST(ChunkProc, PreparedDepositGivesTheBinsOfThePlainPath)
{
    struct Case {
        double rbw;
        int averages;
        int inverted;
    };
    const Case cases[] = {{50e3, 1, 0}, {50e3, 4, 1}, {1e3, 1, 1}, {1e3, 4, 0}, {3e3, 1, 0}};
    for (const Case &c : cases) {
        auto plan = [&c](SeqSettings &s) {
            s.rbw = c.rbw;
            s.averages = c.averages;
            s.dwellCount = c.averages;
            s.averageScale = 1;
        };
        Rig plain(plan), placed(plan);
        ostrel::Placement place;
        ASSERT_TRUE(placed.proc.placement(place));
        EXPECT_EQ(place.fftLength, placed.directive.fftLength());
        plain.feed(1, 0.1, false, c.inverted);
        placed.feed(1, 0.1, true, c.inverted);
        EXPECT_EQ(placed.chunk.recordA.points(), placed.directive.fftLength());
        EXPECT_EQ(placed.chunk.preparedLength(placed.chunk.recordA),
                  placed.directive.windowLength());
        const std::vector<double> a = values(plain.proc.chewBin()),
                                  b = values(placed.proc.chewBin());
        ASSERT_EQ(a.size(), static_cast<size_t>(plain.directive.binsKept())) << c.rbw;
        ASSERT_EQ(a.size(), b.size());
        EXPECT_EQ(plain.proc.chewBin().meta().yUnit, c.averages > 1 ? 3 : 1);
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_EQ(std::memcmp(&a[i], &b[i], sizeof(double)), 0)
                << "rbw " << c.rbw << " bin " << i << ": " << a[i] << " vs " << b[i];
        EXPECT_EQ(plain.proc.chewBin().meta().yScale, placed.proc.chewBin().meta().yScale);
    }
}
