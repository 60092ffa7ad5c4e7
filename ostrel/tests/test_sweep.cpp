// Whole sweeps through the exports on simulated acquisitions: every detector finds tones at
// the right trace point and level, steps and LO pairs cover the span, dwells average and hold,
// and the IF compensation removes responses the generator applied.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ostrel.h"
#include "sequencer.h"
#include "sweep_harness.h"

using ostrel::FFTSeqDomain;
using sweeptest::Acquisition;
using sweeptest::Generator;
using sweeptest::runSweep;
using sweeptest::SweepResult;
using sweeptest::Tone;

namespace {

// A test hands apply() a Settings, which stops the sequencer and installs the plan through
// updateSeqMo, then describes tones and noise in a Generator and lets sweep() run them into a
// trace. The checks turn tone offsets into trace indices with bucket() and amplitudes into
// decibels with level(), and read the plan in force through plan(). The sequencer behind
// FFTSeqDomain::instance() is shared state, started and terminated around each test, so apply()
// has to come before plan() and sweep().
constexpr double kSpan = 5e6;
constexpr int kPoints = 137;
// 137 points leave 136 intervals across 5 MHz, so neighbouring points lie about 36.76 kHz apart
// and offset 0 falls on index 68.
constexpr double kBucket = kSpan / (kPoints - 1);

struct Plan {
    const char *name;
    double rbw;
    double scallop;  // dB lost by a tone half a bin off
};
// The two plans lie on either side of the bucket spacing: 50 kHz is wider than a bucket, so a tone
// also raises neighbouring points, while at 1 kHz many bins share one point and the detector
// decides which of them shows.
const Plan kStartup{"start-up", 50e3, 0.45};
const Plan kNarrow{"1 kHz", 1e3, 0.28};

struct Settings {
    double rbw = 50e3;
    int detector = OSTREL_DETECTOR_PEAK, averageScale = OSTREL_SCALE_POWER, dwellCount = 1,
        averages = 1;
    char ifCompensate = 0, oddSteps = 0, twoLo = 0;
};

class Sweep : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works on an analyser
    // that did not start.
    void SetUp() override { ASSERT_NE(startupSA(0), nullptr); }
    void TearDown() override { terminateSA(); }

    // The directive describes the plan last applied, so step counts and widths read from it before
    // apply() would belong to another plan.
    static const ostrel::FFTDirective &plan() { return FFTSeqDomain::instance()->directive(); }

    // A failed ASSERT in here leaves only apply(); the calling test carries on with its own
    // checks.
    static void apply(const Settings &s)
    {
        stopSeqMo();
        // The flag starts at 1 so that finding 0 afterwards also proves that updateSeqMo wrote it.
        char adjusted = 1;
        ASSERT_EQ(updateSeqMo(kSpan, s.rbw, kPoints, s.detector, s.averageScale, 2.5e6,
                              s.dwellCount, s.averages, OSTREL_DEFAULT_USABLE_PERCENT,
                              s.ifCompensate, s.oddSteps, s.twoLo, &adjusted),
                  0);
        ASSERT_EQ(adjusted, 0);
    }
    static SweepResult sweep(const Generator &g)
    {
        SweepResult r = runSweep(g, kPoints, 4);
        EXPECT_TRUE(r.complete);
        // The four points past the trace must still hold the marker -12345, which shows that the
        // sweep wrote nothing beyond kPoints.
        for (int i = kPoints; i < kPoints + 4; ++i)
            EXPECT_EQ(r.trace[i], -12345.0f);
        return r;
    }
    static int bucket(double offset) { return sweeptest::bucketOf(offset, kPoints, kSpan); }
    // Tones are given as amplitudes, hence the factor 20: 0.1 gives -20 dB and 0.01 gives -40 dB.
    static double level(double amplitude) { return 20.0 * std::log10(amplitude); }
};

// Offsets in buckets at least two buckets from the step boundaries of both plans (0, +-23.4
// and +-46.8 at the start-up plan; +-13.7, +-41.1 and +-68.5 at 1 kHz), at assorted fractions
// of a bucket, with assorted levels.
const Tone kTones[] = {{-60.3 * kBucket, 1.0}, {-32.4 * kBucket, 0.1}, {-6.45 * kBucket, 0.01},
                       {5.25 * kBucket, 0.3},  {18.6 * kBucket, 0.05}, {30.75 * kBucket, 0.5},
                       {57.55 * kBucket, 0.02}};

// The default noise of 1e-5 lies at -100 dB by the same scale, far enough below the tones that it
// hardly moves their levels.
Generator tones(std::initializer_list<Tone> list, double noise = 1e-5)
{
    Generator g;
    g.tones = list;
    g.noiseRms = noise;
    return g;
}

}  // namespace

TEST_F(Sweep, PeakAndNormalFindEveryToneAtItsLevel)
{
    struct Case {
        Plan plan;
        int detector;
        int reach;  // buckets the found point may lie from the tone's
    } cases[] = {{kStartup, OSTREL_DETECTOR_PEAK, 0},
                 {kStartup, OSTREL_DETECTOR_NORMAL, 0},
                 {kNarrow, OSTREL_DETECTOR_PEAK, 0},
                 // At narrow bandwidths the normal detector shows pairs of buckets: the
                 // maximum of an odd and the next even point goes to the even one.
                 {kNarrow, OSTREL_DETECTOR_NORMAL, 1}};
    Generator g;
    g.tones.assign(std::begin(kTones), std::end(kTones));
    g.noiseRms = 1e-5;
    for (const Case &k : cases) {
        Settings s;
        s.rbw = k.plan.rbw;
        s.detector = k.detector;
        apply(s);
        const SweepResult r = sweep(g);
        for (const Tone &t : g.tones) {
            int at = -1;
            // The search covers two buckets on either side, more than any reach allows, so a
            // misplaced tone is reported by its index and not as a missing level.
            const double found = sweeptest::peakNear(r.trace, bucket(t.offset), 2, &at);
            EXPECT_NEAR(at, bucket(t.offset), k.reach) << k.plan.name << " " << k.detector;
            // The window is lopsided because a tone between two bins can only lose level. At
            // start-up an amplitude of 0.3 is -10.46 dB, and the found level must lie between
            // -10.91 and -10.41.
            EXPECT_LE(found, level(t.amplitude) + 0.05) << k.plan.name << " " << t.offset;
            EXPECT_GE(found, level(t.amplitude) - k.plan.scallop)
                << k.plan.name << " " << k.detector << " " << t.offset;
        }
    }
}

// The tones sit on whole buckets, so each is centred on its trace point and can be read there
// directly, without a search. The negative peak is left out at 1 kHz, where a bucket holds many
// bins and its minimum is noise beside the tone.
TEST_F(Sweep, SampleAndNegativePeakAtBucketCentres)
{
    struct Case {
        Plan plan;
        int detector;
    } cases[] = {{kStartup, OSTREL_DETECTOR_SAMPLE},
                 {kStartup, OSTREL_DETECTOR_NEGATIVE_PEAK},
                 {kNarrow, OSTREL_DETECTOR_SAMPLE}};
    const Generator g = tones({{-55 * kBucket, 0.2},
                               {-20 * kBucket, 0.01},
                               {9 * kBucket, 1.0},
                               {35 * kBucket, 0.05},
                               {60 * kBucket, 0.3}});
    for (const Case &k : cases) {
        Settings s;
        s.rbw = k.plan.rbw;
        s.detector = k.detector;
        apply(s);
        const SweepResult r = sweep(g);
        for (const Tone &t : g.tones) {
            const double found = r.trace[bucket(t.offset)];
            EXPECT_NEAR(found, level(t.amplitude), k.plan.scallop)
                << k.plan.name << " " << k.detector << " " << t.offset;
            // The neighbours are lower: the tone is at its own point.
            EXPECT_LT(r.trace[bucket(t.offset) - 1], found);
            EXPECT_LT(r.trace[bucket(t.offset) + 1], found);
        }
    }
}

// A tone halfway between two step centres lies at the outer edge of both, where the trace passes
// from one acquisition to the next. It may therefore land one point off and gets a wider level
// tolerance than a tone inside a step.
TEST_F(Sweep, TonesOnStepBoundaries)
{
    for (const Plan &p : {kStartup, kNarrow}) {
        Settings s;
        s.rbw = p.rbw;
        apply(s);
        const double w = plan().stepWidth(), first = plan().firstStepOffset();
        std::vector<Tone> list;
        // Step k - 1 is centred on first + (k - 1) * w and step k on first + k * w, so their
        // midpoint is first + (k - 0.5) * w. Starting at k = 1 leaves out the outer edges of the
        // span.
        for (int k = 1; k < plan().steps(); ++k)
            list.push_back({first + (k - 0.5) * w, 0.1});  // between steps k - 1 and k
        Generator g;
        g.tones = list;
        g.noiseRms = 1e-5;
        const SweepResult r = sweep(g);
        for (const Tone &t : list) {
            int at = -1;
            const double found = sweeptest::peakNear(r.trace, bucket(t.offset), 2, &at);
            EXPECT_NEAR(at, bucket(t.offset), 1) << p.name << " " << t.offset;
            EXPECT_NEAR(found, -20.0, 1.7) << p.name << " " << t.offset;
        }
    }
    // Offset 0 is a boundary of the six start-up steps.
    apply(Settings());
    EXPECT_EQ(plan().steps(), 6);
    const SweepResult r = sweep(tones({{0.0, 0.1}}));
    int at = -1;
    EXPECT_NEAR(sweeptest::peakNear(r.trace, 68, 2, &at), -20.0, 1.7);
    EXPECT_NEAR(at, 68, 1);
}

// Averaging power over a bucket spreads a tone's energy over the bins of that bucket. The window
// turns the tone into several bins whose powers add up to its own power times the noise bandwidth,
// so the mean is that sum divided by the bins per bucket.
TEST_F(Sweep, PowerAverageOfABucketHoldsTheToneOverTheNoiseBandwidth)
{
    Settings s;
    s.rbw = 1e3;
    s.detector = OSTREL_DETECTOR_AVERAGE;
    apply(s);
    const Generator g = tones({{-50 * kBucket, 0.3}, {-3 * kBucket, 0.1}, {22 * kBucket, 1.0}});
    const SweepResult r = sweep(g);
    const ostrel::FFTDirective &d = plan();
    const ostrel::WindowVec *w = FFTSeqDomain::instance()->directive().windowSlot().window();
    ASSERT_NE(w, nullptr);
    const double binsPerBucket = d.bucketSpacing() / d.binWidth();
    // The window's noise bandwidth counts bins of its own length; zero padding makes the bins
    // finer, so the factor fftLength / windowLength converts it to bins of the transform.
    const double spread = w->noiseBandwidth() * d.fftLength() / d.windowLength();
    const double below = 10.0 * std::log10(binsPerBucket / spread);
    // 15.4 dB is a ratio of about 35, so the tone of amplitude 1 is expected near -15.4 dB and the
    // one of 0.1 near -35.4 dB.
    EXPECT_NEAR(below, 15.4, 0.05);
    for (const Tone &t : g.tones)
        EXPECT_NEAR(r.trace[bucket(t.offset)], level(t.amplitude) - below, 0.1) << t.offset;
}

TEST_F(Sweep, StepsAndLoPairsCoverTheSpan)
{
    struct Case {
        char twoLo, oddSteps;
        int steps;
        int requests;  // tune requests, one deposit each
    } cases[] = {{0, 0, 6, 6},
                 {1, 0, 6, 3},
                 {0, 1, 7, 7},
                 // pairs, except single positions in the middle: (1 2) 3 4 5 (6 7)
                 {1, 1, 7, 5}};
    for (const Case &k : cases) {
        Settings s;
        s.twoLo = k.twoLo;
        s.oddSteps = k.oddSteps;
        apply(s);
        ASSERT_EQ(plan().steps(), k.steps);
        const double w = plan().stepWidth(), first = plan().firstStepOffset();
        std::vector<Tone> list;
        // One tone per step, so a lost step leaves a gap. The 0.13 keeps it off the centre: with
        // six steps of about 23.4 buckets it sits 3 buckets to one side, and a mirrored step would
        // put it 6 buckets away, outside the search.
        for (int i = 0; i < k.steps; ++i)
            list.push_back({first + (i + 0.13) * w, 0.1});
        Generator g;
        g.tones = list;
        g.noiseRms = 1e-5;
        const SweepResult r = sweep(g);
        // A pair counts as two LO positions, so the list has one entry per step in rising order
        // even where one request tuned both.
        ASSERT_EQ(static_cast<int>(r.los.size()), k.steps);
        for (int i = 0; i < k.steps; ++i)
            EXPECT_NEAR(r.los[i], first + i * w, 1e-6);
        EXPECT_EQ(r.deposits, k.requests);
        for (const Tone &t : list) {
            int at = -1;
            const double found = sweeptest::peakNear(r.trace, bucket(t.offset), 2, &at);
            EXPECT_EQ(at, bucket(t.offset)) << int(k.twoLo) << int(k.oddSteps) << " " << t.offset;
            EXPECT_NEAR(found, -20.0, 0.45) << int(k.twoLo) << int(k.oddSteps) << " " << t.offset;
        }
    }
}

namespace {
// Standard deviation of the trace away from the tone.
double scatter(const std::vector<float> &trace, int tone)
{
    double s = 0.0, s2 = 0.0;
    int n = 0;
    for (int i = 0; i < kPoints; ++i)
        if (std::abs(i - tone) > 5) {
            s += trace[i];
            // The product is formed in double because the mean square and the squared mean are
            // close for levels far from zero, and their difference would suffer from float
            // rounding.
            s2 += double(trace[i]) * trace[i];
            ++n;
        }
    const double m = s / n;
    return std::sqrt(s2 / n - m * m);
}
}  // namespace

// The noise is raised to 1e-3 so that its scatter is plain to see, and both runs use the same
// tone, which averaging must leave at -20 dB.
TEST_F(Sweep, PowerAveragesKeepTheToneAndSmoothTheNoise)
{
    const double offset = 12.2 * kBucket;
    const Generator g = tones({{offset, 0.1}}, 1e-3);
    double spread[2];
    for (int averages : {1, 4}) {
        Settings s;
        s.averages = averages;
        s.dwellCount = averages;
        s.detector = OSTREL_DETECTOR_SAMPLE;
        apply(s);
        const SweepResult r = sweep(g);
        // Six steps with one acquisition per average give 6 deposits in the first run and 24 in
        // the second.
        EXPECT_EQ(r.deposits, 6 * averages);
        EXPECT_NEAR(sweeptest::peakNear(r.trace, bucket(offset), 1), -20.0, 0.45) << averages;
        spread[averages == 4] = scatter(r.trace, bucket(offset));
    }
    // Averaging four independent noise powers roughly halves their scatter in decibels; 0.7 leaves
    // room for the chance spread of one trace.
    EXPECT_LT(spread[1], 0.7 * spread[0]) << spread[0] << " " << spread[1];
}

TEST_F(Sweep, HoldsOverADwellOfThree)
{
    const double offset = -17.3 * kBucket;
    Generator g = tones({{offset, 0.1}}, 1e-4);
    // The tone exists in one acquisition out of three, so the result depends on how the detector
    // holds over the dwell: a maximum keeps it, a minimum loses it.
    g.present = [](const Tone &, const Acquisition &a) { return a.index % 3 == 1; };
    struct Case {
        int detector;
        bool shows;
    } cases[] = {{OSTREL_DETECTOR_PEAK, true},
                 {OSTREL_DETECTOR_NEGATIVE_PEAK, false},
                 {OSTREL_DETECTOR_NORMAL, true}};
    for (const Case &k : cases) {
        Settings s;
        s.detector = k.detector;
        s.dwellCount = 3;
        apply(s);
        const SweepResult r = sweep(g);
        // Six steps with a dwell of three make 18 deposits.
        EXPECT_EQ(r.deposits, 18);
        const double found = sweeptest::peakNear(r.trace, bucket(offset), 1);
        if (k.shows) {
            EXPECT_NEAR(found, -20.0, 0.45) << k.detector;
        } else {
            // Noise of 1e-4 lies near -80 dB, so a minimum hold ends far below -50, while a leak
            // of the tone would stand near -20.
            EXPECT_LT(found, -50.0) << k.detector;
        }
        if (k.detector == OSTREL_DETECTOR_NORMAL) {
            // The max-min hold filled each step's spread; the tone's step spread widest.
            double widest = 0.0;
            const ostrel::BuckInterp &bi = FFTSeqDomain::instance()->chunkProc().interp();
            for (int c = 0; c < 3; ++c) {
                const ostrel::ConvChunk &cc = const_cast<ostrel::BuckInterp &>(bi).chunk(c);
                ASSERT_EQ(cc.spread.points(), plan().binsKept());
                for (int i = 0; i < cc.spread.points(); ++i) {
                    // A maximum minus a minimum cannot be negative, so a value below zero would
                    // mean the two holds were mixed up or never filled.
                    EXPECT_GE(cc.spread.data()[i], 0.0);
                    widest = std::max(widest, cc.spread.data()[i]);
                }
            }
            EXPECT_GT(widest, 0.38);
        }
    }
}

namespace {
// A ripple of 0.5 dB with a period of 1 MHz, odd around the centre: +0.5 dB at 250 kHz and -0.5 dB
// at -250 kHz. A sign error in the offset therefore doubles the error and does not cancel it.
double difRipple(double d) { return 0.5 * std::sin(6.283185307179586 * d / 1e6); }
// A slope of 1.5 dB per MHz, so the IF offset of 200 kHz alone contributes 0.3 dB.
double aifSlope(double x) { return 1.5e-6 * x; }
constexpr double kIfOffset = 200e3;
constexpr int kBand = 3;

void plantResponses()
{
    std::vector<double> dif(251), aif(121);
    for (int i = 0; i < 251; ++i)
        dif[i] = difRipple((i - 125) * 10e3);
    for (int i = 0; i < 121; ++i)
        aif[i] = aifSlope((i - 60) * 50e3);
    plantDifFRV(11, dif.data(), 251, 10e3);
    plantAifFRV(12, kBand, kBand, aif.data(), 121, 50e3);
}
}  // namespace

// The generator distorts its tones with the same curves that are planted, and the trace is
// compared with a sweep of undistorted tones. Comparing with a measured reference removes the loss
// between bins, which is the same in both.
TEST_F(Sweep, IfCompensationRemovesThePlantedResponses)
{
    std::vector<Tone> list;
    for (double b : {-52.3, -35.2, -11.4, 3.35, 28.35, 40.8, 61.1})
        list.push_back({b * kBucket, 0.1});
    Generator ref;
    ref.tones = list;
    ref.noiseRms = 1e-5;
    apply(Settings());
    const SweepResult reference = sweep(ref);

    struct Case {
        int inverted, reversed;
    } cases[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (const Case &k : cases) {
        Generator g = ref;
        g.info.band = kBand;
        g.info.inverted = k.inverted;
        g.info.reversed = k.reversed;
        g.info.ifOffsetA = kIfOffset;
        // A reversed spectrum runs against the first response, so its offset changes sign there
        // while the ripple keeps d. At d = 100 kHz the slope is read at 300 kHz (0.45 dB) normally
        // and at 100 kHz (0.15 dB) when reversed.
        const double s = k.reversed ? -1.0 : 1.0;
        g.gainDb = [s](double d, const Acquisition &) {
            return difRipple(d) + aifSlope(kIfOffset + s * d);
        };
        // The uncompensated run is the control: without it, a generator that applied no gain would
        // let the compensated check pass too.
        for (char compensate : {char(0), char(1)}) {
            Settings set;
            set.ifCompensate = compensate;
            apply(set);
            if (compensate)
                plantResponses();
            const SweepResult r = sweep(g);
            EXPECT_FALSE(r.adjusted);
            double worst = 0.0;
            for (const Tone &t : list)
                worst = std::max(worst, std::fabs(double(r.trace[bucket(t.offset)]) -
                                                  reference.trace[bucket(t.offset)]));
            if (compensate) {
                EXPECT_LT(worst, 0.1) << k.inverted << k.reversed;
            } else {
                EXPECT_GT(worst, 0.3) << k.inverted << k.reversed;  // the responses show
            }
        }
    }
}

// The order of the sweeps matters: the first needs an analyser with nothing planted, and the later
// ones switch between success and failure to show that the flag follows the latest sweep.
TEST_F(Sweep, FailedCompensationIsReportedUntilTheNextSweep)
{
    Settings s;
    s.ifCompensate = 1;
    apply(s);
    Generator g = tones({{0.4e6, 0.1}});
    g.info.band = kBand;
    SweepResult r = sweep(g);  // nothing planted
    EXPECT_TRUE(r.adjusted);
    EXPECT_TRUE(plan().compensationFailed());
    // The uncompensated bins still make the trace.
    EXPECT_NEAR(sweeptest::peakNear(r.trace, bucket(0.4e6), 1), -20.0, 0.45);
    plantResponses();
    // No new apply() is needed: the running plan picks up the planted responses at its next sweep
    // and clears the flag.
    r = sweep(g);
    EXPECT_FALSE(r.adjusted);
    g.info.band = 0;  // outside 1 ... 11
    r = sweep(g);
    EXPECT_TRUE(r.adjusted);
    g.info.band = 1;  // no planted band at or below 1
    r = sweep(g);
    EXPECT_TRUE(r.adjusted);
}
