// Bins to buckets: the standalone conversion's edge cases and bad input, the step converter
// across LO steps and the lock stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "bucket.h"
#include "ostrel.h"
#include "ostrel_internal.h"
#include "sequencer.h"

using namespace ostrel;

namespace {

// Takes the bins by value because the averaging detector can rewrite the array it is given, and
// the tests still compare against their own copy. The output starts at 12345, so a bucket that was
// not written stands out.
std::vector<double> convert(std::vector<double> bins, int nBuckets, double binSpacing,
                            double bucketSpacing, int detector, int scale = OSTREL_SCALE_DB)
{
    std::vector<double> out(static_cast<size_t>(nBuckets), 12345.0);
    processBinsToBuckets(static_cast<int>(bins.size()), bins.data(), nBuckets, out.data(),
                         binSpacing, bucketSpacing, detector, scale);
    return out;
}

// The settings startupSA plans with.
SeqSettings startup_settings() { return startupSettings(); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// processBinsToBuckets
// ---------------------------------------------------------------------------------------------

TEST(ProcessBinsToBuckets, BadInputWritesNothing)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A false flag passes a null pointer for that array. The last case has two finite, positive
    // spacings whose ratio cannot be represented: 1e-300 / 1e300 underflows to 0.
    struct Case {
        int nBins, nBuckets;
        bool bins, buckets;
        double binSpacing, bucketSpacing;
    };
    // clang-format off
    const Case cases[] = {
        {0, 8, true, true, 1, 1},      {-3, 8, true, true, 1, 1},   {8, 0, true, true, 1, 1},
        {8, -1, true, true, 1, 1},     {8, 8, false, true, 1, 1},   {8, 8, true, false, 1, 1},
        {8, 8, true, true, 0, 1},      {8, 8, true, true, -1, 1},   {8, 8, true, true, 1, 0},
        {8, 8, true, true, 1, -2},     {8, 8, true, true, nan, 1},  {8, 8, true, true, 1, nan},
        {8, 8, true, true, inf, 1},    {8, 8, true, true, 1, inf},  {8, 8, true, true, 1e300, 1e-300},
    };
    // clang-format on
    for (const Case &c : cases) {
        // Both arrays are really 8 long whatever counts the case claims, and hold known values so
        // that any write shows.
        std::vector<double> bins(8, -30.0), buckets(8, 7.0);
        // Runs one past the last detector, so bad input is also tried with a detector number that
        // does not exist.
        for (int det = OSTREL_DETECTOR_PEAK; det <= OSTREL_DETECTOR_NORMAL + 1; ++det)
            processBinsToBuckets(c.nBins, c.bins ? bins.data() : nullptr, c.nBuckets,
                                 c.buckets ? buckets.data() : nullptr, c.binSpacing,
                                 c.bucketSpacing, det, 1);
        EXPECT_EQ(buckets, std::vector<double>(8, 7.0)) << c.nBins << " " << c.binSpacing;
        EXPECT_EQ(bins, std::vector<double>(8, -30.0));
    }
}

TEST(ProcessBinsToBuckets, NoiseFillBeyondTheBins)
{
    std::vector<double> bins(10);
    for (int i = 0; i < 10; ++i)
        bins[i] = -20.0 - i;
    // With one bin per bucket the ten bins fill buckets 0 to 9, which leaves buckets 10 to 19
    // without data.
    const std::vector<double> out = convert(bins, 20, 1.0, 1.0, OSTREL_DETECTOR_SAMPLE);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(out[i], bins[i]) << i;
    std::vector<double> noise(out.begin() + 10, out.end());
    // Buckets past the last bin receive filler between -80 and -70 dB, not the 12345 they started
    // with.
    for (double v : noise) {
        EXPECT_GE(v, -80.0);
        EXPECT_LE(v, -70.0);
    }
    std::sort(noise.begin(), noise.end());
    EXPECT_LT(noise.front(), noise.back()) << "fresh values, not one";

    // 1024 bins of spacing 1 into 101 buckets of spacing 10: last = 102, all computed.
    std::vector<double> ramp(1024);
    for (int i = 0; i < 1024; ++i)
        ramp[i] = i * 0.01;
    const std::vector<double> peaks = convert(ramp, 101, 1.0, 10.0, OSTREL_DETECTOR_PEAK);
    // Bucket i is centred on bin 10 i and reaches to bin 10 i + 5. On a rising ramp that last bin
    // is the maximum: bucket 0 gives 0.05 and bucket 100 gives 10.05. A maximum at the edge of the
    // range is taken as it is, without refinement.
    for (int i = 0; i < 101; ++i)
        EXPECT_NEAR(peaks[i], std::min(1023, 10 * i + 5) * 0.01, 1e-12) << i;
}

TEST(ProcessBinsToBuckets, WholePositionsReproduceTheBins)
{
    std::vector<double> bins(100);
    for (int i = 0; i < 100; ++i)
        bins[i] = std::sin(i * 0.7) * 20.0 - 50.0;
    // At equal spacings each bucket centre falls exactly on a bin, so every detector has to return
    // that bin unchanged, which is why the comparison is exact.
    const int detectors[] = {OSTREL_DETECTOR_PEAK,          OSTREL_DETECTOR_SAMPLE,
                             OSTREL_DETECTOR_NEGATIVE_PEAK, OSTREL_DETECTOR_AVERAGE,
                             OSTREL_DETECTOR_NORMAL,        9};  // 9: unknown, interpolated
    for (int det : detectors) {
        const std::vector<double> out = convert(bins, 50, 1.0, 1.0, det);
        for (int i = 0; i < 50; ++i)
            ASSERT_EQ(out[i], bins[i]) << det << " " << i;
    }
}

TEST(ProcessBinsToBuckets, FlatInFlatOut)
{
    for (double x : {0.7, 1.0, 1.9, 3.0, 3.5, 10.0, 120.5})
        for (int det = OSTREL_DETECTOR_PEAK; det <= OSTREL_DETECTOR_NORMAL; ++det)
            for (int scale = OSTREL_SCALE_DB; scale <= OSTREL_SCALE_VOLTAGE; ++scale) {
                const std::vector<double> out =
                    convert(std::vector<double>(1000, -42.5), 12, 1.0, x, det, scale);
                // Number of buckets whose centre lies within the bins; later ones hold filler and
                // are not checked. For x = 120.5, 999 / 120.5 is 8.29, so buckets 0 to 8 count and
                // the last three are left out.
                const int m = std::min(12, static_cast<int>(std::floor(999 / x)) + 1);
                for (int i = 0; i < m; ++i)
                    ASSERT_NEAR(out[i], -42.5, 1e-12)
                        << x << " " << det << " " << scale << " " << i;
            }
}

TEST(ProcessBinsToBuckets, NormalDetectorAlternates)
{
    std::vector<double> bins(400);
    // Each bucket spans eight bins and so sees both levels. Swapping which bins are high must not
    // change the result: odd buckets give the minimum and even ones the maximum, by bucket index
    // and not by bin parity.
    for (int phase = 0; phase < 2; ++phase) {
        for (int i = 0; i < 400; ++i)
            bins[i] = (i + phase) % 2 == 0 ? 0.0 : 10.0;
        const std::vector<double> out = convert(bins, 40, 1.0, 8.0, OSTREL_DETECTOR_NORMAL);
        for (int i = 1; i < 40; ++i)
            EXPECT_EQ(out[i], i % 2 == 1 ? 0.0 : 10.0) << phase << " " << i;
    }
}

TEST(ProcessBinsToBuckets, PeakRefinementOnlyInsideTheRange)
{
    // x = 4: bucket 1 covers bins 2 ... 6.
    std::vector<double> bins(12, 0.0);
    bins[2] = 5.0;  // at the edge of bucket 1's range, inside bucket 0's (0 ... 2)
    bins[1] = 3.0;
    bins[3] = 1.0;
    // The maximum of both buckets is bin 2, the last bin of bucket 0 and the first of bucket 1, so
    // both return the raw 5.0.
    std::vector<double> out = convert(bins, 3, 1.0, 4.0, OSTREL_DETECTOR_PEAK);
    EXPECT_EQ(out[1], 5.0);
    // Terms of the parabola through 3, 5, 1: b is left minus right, 2, and c is 2 (3 + 1) - 4 * 5
    // = -12. The vertex is 5 - b (b / c) / 4, about 5.083.
    const double b = 3.0 - 1.0, c = 2.0 * (3.0 + 1.0) - 20.0;
    EXPECT_DOUBLE_EQ(out[0], 5.0) << "bin 2 is the edge of bucket 0 too";
    // Moves the same three values to bins 4, 5 and 6. The peak at bin 5 now lies strictly inside
    // bucket 1's range, so it is refined.
    bins[2] = 0.0;
    bins[5] = 5.0;
    bins[4] = 3.0;
    bins[6] = 1.0;
    out = convert(bins, 3, 1.0, 4.0, OSTREL_DETECTOR_PEAK);
    EXPECT_DOUBLE_EQ(out[1], 5.0 - b * (b / c) / 4.0);
    // The negative peak mirrors it.
    for (double &v : bins)
        v = -v;
    out = convert(bins, 3, 1.0, 4.0, OSTREL_DETECTOR_NEGATIVE_PEAK);
    EXPECT_DOUBLE_EQ(out[1], -(5.0 - b * (b / c) / 4.0));
}

TEST(ProcessBinsToBuckets, AverageOfARamp)
{
    std::vector<double> ramp(50);
    for (int i = 0; i < 50; ++i)
        ramp[i] = 2.0 * i;
    const double x = 3.3;
    const std::vector<double> out =
        convert(ramp, 10, 1.0, x, OSTREL_DETECTOR_AVERAGE, OSTREL_SCALE_DB);
    for (int k = 0; k < 10; ++k) {
        // Reference value: bin j covers j - 0.5 to j + 0.5 and is weighted by its overlap with the
        // bucket. Bucket 0 spans 0 to 1.65, so bins 0, 1 and 2 weigh 0.5, 1 and 0.15, and the mean
        // is 2.6 / 1.65, about 1.576.
        const double a = std::max(0.0, k * x - x / 2), e = std::min(50.0, k * x + x / 2);
        double sum = 0.0, total = 0.0;
        for (int j = 0; j < 50; ++j) {
            const double w = std::min(e, j + 0.5) - std::max(a, j - 0.5);
            if (w > 0) {
                sum += w * ramp[j];
                total += w;
            }
        }
        EXPECT_NEAR(out[k], sum / total, 1e-12) << k;
    }
    // On the power scale the caller's bins are left linear.
    std::vector<double> bins(20, 10.0);
    std::vector<double> buckets(5);
    // Averaging on a linear scale converts the caller's array in place, while the buckets come
    // back in dB. 10 dB is also 10 in linear power, so the numbers stay the same in this call.
    processBinsToBuckets(20, bins.data(), 5, buckets.data(), 1.0, 4.0, OSTREL_DETECTOR_AVERAGE,
                         OSTREL_SCALE_POWER);
    EXPECT_NEAR(bins[7], 10.0, 1e-12 * 10);
    EXPECT_NEAR(buckets[2], 10.0, 1e-12);
    bins.assign(20, 20.0);
    // The voltage scale makes the conversion visible: 20 dB becomes 10^(20 / 20) = 10 in the bins,
    // and the buckets return to 20 dB.
    processBinsToBuckets(20, bins.data(), 5, buckets.data(), 1.0, 4.0, OSTREL_DETECTOR_AVERAGE,
                         OSTREL_SCALE_VOLTAGE);
    EXPECT_NEAR(bins[7], 10.0, 1e-12 * 10);
    EXPECT_NEAR(buckets[2], 20.0, 1e-12);
    // One bin per bucket interpolates instead: the bins stay as they were.
    bins.assign(20, 20.0);
    processBinsToBuckets(20, bins.data(), 5, buckets.data(), 1.0, 1.0, OSTREL_DETECTOR_AVERAGE,
                         OSTREL_SCALE_POWER);
    EXPECT_EQ(bins, std::vector<double>(20, 20.0));
    EXPECT_EQ(buckets[2], 20.0);
}

// ---------------------------------------------------------------------------------------------
// BuckInterp across LO steps
// ---------------------------------------------------------------------------------------------

namespace {

// The trace of a whole plan. The counts beside it tell a bucket that was skipped from one that two
// steps both delivered, which the values alone would not show.
struct Sweep {
    std::vector<double> trace;
    std::vector<int> produced;  // how many times each trace index was produced
};

// Converts every step of the plan, its bins sampled from g at the step's own bin
// frequencies (dB), and collects the trace.
Sweep run_sweep(const FFTDirective &d, const std::function<double(double)> &g, BuckInterp &bi)
{
    // The tests pass one converter through several plans, so the directive is set and the state
    // reset before step 1.
    bi.setDirective(&d);
    bi.reset();
    Sweep sw;
    // NaN marks indices that no step produced and fails any comparison made on them.
    sw.trace.assign(static_cast<size_t>(d.points()), std::nan(""));
    sw.produced.assign(static_cast<size_t>(d.points()), 0);
    const int n = d.binsKept();
    for (int s = 1; s <= d.steps(); ++s) {
        // Both references are taken before finishStep, which moves the converter on to the next
        // chunk. Afterwards c still refers to the chunk just converted, while current() would be
        // the next step's.
        ConvChunk &prev = bi.previous();
        ConvChunk &c = bi.current();
        c.clear();
        // The rotation numbers the chunks, and clearing one for reuse must leave that number in
        // place.
        EXPECT_EQ(c.stepNumber, s);
        c.bins.resize(n, false);
        c.bins.setYAxis(yunit::kDecibels, 0.0, 1.0);
        // Frequencies are relative to the span centre. Bin n / 2 sits on the centre of the step,
        // and successive centres are one step width apart.
        const double centre = d.firstStepOffset() + (s - 1) * d.stepWidth();
        for (int i = 0; i < n; ++i)
            c.bins.data()[i] = g(centre + (i - n / 2) * d.binWidth());
        bi.finishStep(c, prev);
        // A step delivers a run of buckets starting at trace index firstBucket. Indices outside
        // the trace are dropped here rather than counted.
        for (int k = 0; k < c.buckets.points(); ++k) {
            const int t = c.firstBucket + k;
            if (t >= 0 && t < d.points()) {
                sw.trace[t] = c.buckets.data()[k];
                ++sw.produced[t];
            }
        }
    }
    // After the final step the converter must have reached the end of the trace, with one
    // conversion per step.
    EXPECT_TRUE(bi.lastBucketReached());
    EXPECT_EQ(bi.conversions(), d.steps());
    return sw;
}

double bucket_frequency(const FFTDirective &d, int k)
{
    // The middle of the trace is frequency 0: with 137 points index 68 gives 0 and index 0 gives
    // -68 spacings.
    return (k - (d.points() - 1) * 0.5) * d.bucketSpacing();
}

// The bins of every step weighted by their overlap with the bucket and the step's core, on
// the power scale when power is set.
double weighted_mean(const FFTDirective &d, const std::function<double(double)> &g, int k,
                     bool power)
{
    // Computes the expected mean directly from g, without the converter. The bucket must overlap
    // at least one step's core, or the total stays 0 and the result is NaN.
    const double bw = d.binWidth(), f = bucket_frequency(d, k);
    const double a = f - d.bucketSpacing() * 0.5, b = f + d.bucketSpacing() * 0.5;
    const int n = d.binsKept();
    double sum = 0.0, total = 0.0;
    for (int s = 1; s <= d.steps(); ++s) {
        const double centre = d.firstStepOffset() + (s - 1) * d.stepWidth();
        // Clips the bucket to the core of this step, half a step width either side of its centre.
        // Cores of neighbouring steps meet without overlapping, so a bucket across the boundary
        // gathers a part from each and no frequency is counted twice.
        const double lo = std::max(a, centre - d.stepWidth() * 0.5);
        const double hi = std::min(b, centre + d.stepWidth() * 0.5);
        for (int i = 0; i < n && lo < hi; ++i) {
            const double fi = centre + (i - n / 2) * bw;
            const double w = std::min(hi, fi + bw * 0.5) - std::max(lo, fi - bw * 0.5);
            if (w > 0) {
                // On the power scale the mean is formed over linear values and turned back into dB
                // at the end.
                sum += w * (power ? std::pow(10.0, g(fi) / 10.0) : g(fi));
                total += w;
            }
        }
    }
    return power ? 10.0 * std::log10(sum / total) : sum / total;
}

// A plan to convert, given as changes to the start-up settings. The cases vary how buckets fall on
// step edges, from many buckets in a step to one bucket wider than a step.
struct PlanCase {
    const char *name;
    double span, rbw;
    int points;
    bool oddSteps;
    double misc15;  // < 0: unset
};

// clang-format off
const PlanCase kPlans[] = {
    {"startup, 6 steps", 5e6, 50e3, 137, false, -1},
    {"5 steps (odd)", 3.5e6, 50e3, 137, true, -1},
    {"unaligned steps", 5e6, 50e3, 137, false, 0.0},
    {"1 kHz, 120 bins per bucket", 5e6, 1e3, 137, false, -1},
    {"many buckets per step", 20e6, 30e3, 1001, false, -1},
    {"buckets wider than a step", 40e6, 200e3, 11, false, -1},
};
// clang-format on

std::unique_ptr<FFTDirective> plan_for(const PlanCase &p, int detector, int scale)
{
    auto d = std::make_unique<FFTDirective>(0);
    // Turns the lock steps off, so these tests see the bin to bucket conversion by itself. Both
    // misc values are set before plan is called.
    d->setMisc(7, 1.0);
    if (p.misc15 >= 0)
        d->setMisc(15, p.misc15);
    SeqSettings s = startup_settings();
    s.span = p.span;
    s.rbw = p.rbw;
    s.points = p.points;
    s.oddSteps = p.oddSteps;
    s.detector = detector;
    s.averageScale = scale;
    d->plan(s);
    return d;
}

}  // namespace

TEST(BuckInterp, EveryBucketOnceForEveryDetector)
{
    // Shared by all plans and detectors, so anything left over from an earlier sweep would show up
    // in the next one.
    BuckInterp bi(2048);
    for (const PlanCase &p : kPlans)
        for (int det = OSTREL_DETECTOR_PEAK; det <= OSTREL_DETECTOR_NORMAL; ++det) {
            auto d = plan_for(p, det, OSTREL_SCALE_DB);
            SCOPED_TRACE(testing::Message()
                         << p.name << ", detector " << det << ", " << d->steps() << " steps, "
                         << bi.geometry().bucketsPerStep << " buckets per step");
            const Sweep sw = run_sweep(
                *d, [](double) { return -63.25; }, bi);
            for (int k = 0; k < d->points(); ++k) {
                // A bucket cut by a step edge is carried into the next step; it must come out
                // once, neither lost nor delivered by both steps.
                ASSERT_EQ(sw.produced[k], 1) << k;
                ASSERT_NEAR(sw.trace[k], -63.25, 1e-9) << "flat in, flat out at " << k;
            }
        }
}

TEST(BuckInterp, SampleFollowsTheFunctionAtBucketCentres)
{
    BuckInterp bi(2048);
    // A straight line is reproduced exactly by the interpolation, so any error beyond rounding
    // means that the positions are off.
    const auto ramp = [](double f) { return -60.0 + f * 2e-6; };
    const auto wave = [](double f) {
        return -60.0 + 8.0 * std::sin(f * 2e-6) + 3.0 * std::cos(f * 7e-7);
    };
    for (const PlanCase &p : kPlans) {
        auto d = plan_for(p, OSTREL_DETECTOR_SAMPLE, OSTREL_SCALE_DB);
        SCOPED_TRACE(p.name);
        // The left side is roughly the number of buckets per step.
        if (d->points() * d->stepWidth() / d->totalSpan() < 1.0)
            continue;  // a step narrower than a bucket samples its edge bin
        Sweep sw = run_sweep(*d, ramp, bi);
        for (int k = 0; k < d->points(); ++k)
            ASSERT_NEAR(sw.trace[k], ramp(bucket_frequency(*d, k)), 1e-9) << k;
        sw = run_sweep(*d, wave, bi);
        // Catmull-Rom is third-order: the error scales with the cube of the phase step per bin.
        const double h = d->binWidth() * 2e-6;
        // h is the phase advance per bin of the faster sine, whose amplitude is 8. Bins of 10 kHz,
        // for example, would give h = 0.02 and allow an error of 6.4e-5 dB.
        for (int k = 0; k < d->points(); ++k)
            ASSERT_NEAR(sw.trace[k], wave(bucket_frequency(*d, k)), 8.0 * h * h * h + 1e-9) << k;
    }
}

TEST(BuckInterp, AverageIsTheWeightedMeanAcrossSteps)
{
    BuckInterp bi(2048);
    const auto wave = [](double f) { return -50.0 + 6.0 * std::sin(f * 1.3e-6); };
    for (const PlanCase &p : kPlans)
        for (int scale : {OSTREL_SCALE_DB, OSTREL_SCALE_POWER}) {
            auto d = plan_for(p, OSTREL_DETECTOR_AVERAGE, scale);
            SCOPED_TRACE(testing::Message() << p.name << ", scale " << scale);
            // Used for its geometry alone: setting the directive is enough to learn the bins per
            // bucket of the plan.
            BuckInterp probe(2048);
            probe.setDirective(d.get());
            const Sweep sw = run_sweep(*d, wave, bi);
            // With one bin or less per bucket the average detector interpolates, so the weighted
            // mean is not what it returns.
            if (probe.geometry().binsPerBucket <= 1.0)
                continue;  // interpolated
            for (int k = 0; k < d->points(); ++k)
                ASSERT_NEAR(sw.trace[k], weighted_mean(*d, wave, k, scale == OSTREL_SCALE_POWER),
                            1e-9)
                    << k;
        }
}

// With a dwell's spread every bin moved by 1 dB: odd trace indices (the parity buckets, from
// each step's first bucket) show the minimum, even ones the maximum, both when the normal
// detector scans bins (1.88 bins per bucket) and when it interpolates (0.43).
TEST(BuckInterp, NormalDetectorWithSpreadAlternatesByTraceIndex)
{
    // The plans differ in their number of points alone, which moves the bucket spacing from above
    // the bin width to below it.
    const PlanCase plans[] = {{"scanning", 5e6, 50e3, 137, false, -1},
                              {"interpolating", 5e6, 50e3, 601, false, -1}};
    for (const PlanCase &p : plans) {
        SCOPED_TRACE(p.name);
        auto d = plan_for(p, OSTREL_DETECTOR_NORMAL, OSTREL_SCALE_DB);
        BuckInterp bi(2048);
        bi.setDirective(d.get());
        bi.reset();
        const int n = d->binsKept();
        std::vector<int> produced(static_cast<size_t>(d->points()), 0);
        for (int s = 1; s <= d->steps(); ++s) {
            ConvChunk &prev = bi.previous();
            ConvChunk &c = bi.current();
            c.clear();
            c.bins.resize(n, false);
            // The bins hold the maximum of the dwell and the spread its distance down to the
            // minimum, so -50 with a spread of 1 stands for a range of -51 to -50.
            c.bins.fill(-50.0);
            c.spread.resize(n, false);
            c.spread.fill(1.0);
            bi.finishStep(c, prev);
            for (int k = 0; k < c.buckets.points(); ++k) {
                const int t = c.firstBucket + k;
                // Parity follows the trace index t and not the position k within the step, so the
                // alternation continues unbroken across step edges. t also indexes produced
                // without a range check, which relies on these plans yielding no bucket outside
                // the trace.
                ASSERT_EQ(c.buckets.data()[k], t % 2 == 1 ? -51.0 : -50.0) << t;
                ++produced[t];
            }
        }
        for (int t = 0; t < d->points(); ++t)
            EXPECT_EQ(produced[t], 1) << t;
    }
}

TEST(BuckInterp, UnknownDetectorWritesZerosOfThePlannedLength)
{
    auto d = plan_for(kPlans[0], 7, OSTREL_SCALE_DB);
    BuckInterp bi(2048);
    const Sweep sw = run_sweep(
        *d, [](double) { return -10.0; }, bi);
    // The step converter differs from the standalone conversion on unknown detectors: it delivers
    // every bucket as 0.0, where processBinsToBuckets interpolates.
    for (int k = 0; k < d->points(); ++k) {
        EXPECT_EQ(sw.produced[k], 1);
        EXPECT_EQ(sw.trace[k], 0.0);
    }
}

TEST(BuckInterp, ChunkRotationAndReset)
{
    BuckInterp bi(2048);
    auto d = plan_for(kPlans[0], OSTREL_DETECTOR_PEAK, OSTREL_SCALE_DB);
    bi.setDirective(d.get());
    bi.reset();
    // The chunks are used in rotation: after a reset the current one is chunk 0 and the one before
    // it wraps round to chunk 2. Both carry step number 1 until the first conversion.
    EXPECT_EQ(&bi.current(), &bi.chunk(0));
    EXPECT_EQ(bi.current().stepNumber, 1);
    EXPECT_EQ(&bi.previous(), &bi.chunk(2));
    EXPECT_EQ(bi.previous().stepNumber, 1);
    EXPECT_GE(bi.current().buckets.allocated(), 2048);
    EXPECT_STREQ(registry::name(bi.current().buckets.registryIndex()), "CC BuckVec");
    EXPECT_EQ(publishedGeometry().binsPerBucket, d->bucketSpacing() / d->binWidth());
    EXPECT_FALSE(bi.lastBucketReached());

    ConvChunk &c = bi.current();
    c.bins.resize(d->binsKept(), false);
    c.bins.fill(-40.0);
    // Conversion advances the rotation by itself: c becomes the previous chunk, and chunk 1
    // becomes current as step 2.
    bi.convert(c);
    EXPECT_EQ(bi.conversions(), 1);
    EXPECT_EQ(&bi.current(), &bi.chunk(1));
    EXPECT_EQ(bi.current().stepNumber, 2);
    EXPECT_EQ(&bi.previous(), &c);
    EXPECT_STREQ(registry::name(c.bins.registryIndex()), "CC BinVec");
    // The first step starts at trace index 0, so the last bucket delivered is the count less one.
    EXPECT_EQ(bi.lastBucket(), c.buckets.points() - 1);
    // The bucket cut by the right edge of step 1 is not finished yet; its partial result waits in
    // the carry, as a peak or as an interpolation, for step 2 to complete it.
    EXPECT_TRUE(bi.carry().peakPending || bi.carry().interpPending);

    // A reset also discards the waiting bucket and empties the converted chunk, so a new sweep
    // does not inherit a partial result. -1 stands for no bucket yet and -999 for no peak yet.
    bi.reset();
    EXPECT_EQ(bi.conversions(), 0);
    EXPECT_EQ(bi.lastBucket(), -1);
    EXPECT_EQ(c.buckets.points(), 0);
    EXPECT_FALSE(bi.carry().peakPending);
    EXPECT_FALSE(bi.carry().interpPending);
    EXPECT_EQ(bi.carry().peakMax, -999.0);
    // A second sweep of the same plan reuses every buffer.
    run_sweep(
        *d, [](double) { return -40.0; }, bi);
    // The sweep before this lets the buffers grow to the size of the plan; the next one must not
    // raise the allocation count.
    const long calls = heap::calls();
    run_sweep(
        *d, [](double) { return -40.0; }, bi);
    EXPECT_EQ(heap::calls(), calls);
}

// ---------------------------------------------------------------------------------------------
// Lock stage
// ---------------------------------------------------------------------------------------------

TEST(BuckInterp, LocksAreRenderedAndTheirSkirtsCrossStepEdges)
{
    FFTDirective d(0);  // misc 7 unset: the lock steps are on
    SeqSettings s = startup_settings();
    s.detector = OSTREL_DETECTOR_PEAK;
    d.plan(s);
    ASSERT_TRUE(d.lockPeaks() && d.lockRender() && d.lockEdges());
    SiglockFactory finder;
    // The finder needs the window's line shape and the number of transform bins per window bin,
    // which is the zero-padding ratio.
    finder.configure(&d.fdShape(), static_cast<double>(d.fftLength()) / d.windowLength());
    ASSERT_TRUE(finder.configured());
    BuckInterp bi(2048);
    bi.setDirective(&d);
    bi.reset();

    // Step 1 carries a tone half a bin off, 3 bins inside its right core edge.
    const int n = d.binsKept(), fft = d.fftLength();
    // Half of the step's core in bins. With n = 100 and half = 40.2, the tone position below is
    // floor(90.2) - 3 + 0.5 = 87.5, midway between two bins.
    const double half = d.stepWidth() / d.binWidth() * 0.5;
    const double at = std::floor(n / 2 + half) - 3.0 + 0.5;
    // The same window kind and parameter as the plan, so the tone's main lobe has the shape the
    // finder was configured with.
    std::unique_ptr<WindowVec> w(
        WindowVec::parametric(d.windowLength(), WindowVec::kKaiser, d.shapeParameter()));
    DspVector z(fft, true);
    z.fill(0.0);
    // The windowed samples sit in the middle of the transform with zeros either side. The tone's
    // phase is counted from the start of the transform, hence i + front in the loop.
    const int front = (fft - d.windowLength()) / 2;
    const double offset = at - n / 2;  // bins from the step centre
    for (int i = 0; i < d.windowLength(); ++i) {
        const double phi = kTwoPi * offset * (i + front) / fft;
        z.data()[2 * (i + front)] = w->data()[i] * std::cos(phi) * 1e-3;
        z.data()[2 * (i + front) + 1] = w->data()[i] * std::sin(phi) * 1e-3;
    }
    ASSERT_EQ(z.fft(), 0);
    // Moves zero frequency from index 0 to fft / 2, where the bins for the step are cut out below.
    ASSERT_EQ(z.swapHalves(), 0);
    z.power();
    double sum = 0.0;  // the forward transform is scaled by 1 / fft
    for (int i = 0; i < d.windowLength(); ++i)
        sum += w->data()[i] * 1e-3 / fft;
    // Level at the tone's exact frequency: the windowed amplitudes add in phase there. No bin
    // reads it directly, because the tone falls between two.
    const double trueLevel = 10.0 * std::log10(sum * sum);

    ConvChunk &prev1 = bi.previous();
    ConvChunk &c1 = bi.current();
    c1.clear();
    c1.bins.resize(n, false);
    c1.bins.setYAxis(yunit::kDecibels, 0.0, 1.0);
    // Takes n bins around fft / 2, so that zero frequency lands on bin n / 2, the step centre. The
    // floor of 1e-20 keeps the logarithm finite and corresponds to -200 dB.
    for (int i = 0; i < n; ++i)
        c1.bins.data()[i] = 10.0 * std::log10(std::max(z.data()[fft / 2 - n / 2 + i], 1e-20));
    // Locks are searched for before finishStep, which draws them into the buckets and hands the
    // chunk on as the previous one.
    ASSERT_EQ(bi.findLocks(c1, finder), 1);
    EXPECT_NEAR(c1.locks[0].position(), at, 0.05);
    EXPECT_NEAR(c1.locks[0].level, trueLevel, 0.1);
    // Three bins from the right end of the core is close enough for the skirt to reach the next
    // step, while the left neighbour is not affected.
    EXPECT_TRUE(c1.rightEdge);
    EXPECT_FALSE(c1.leftEdge);
    bi.finishStep(c1, prev1);
    int peak = 0;
    const double top = c1.buckets.maxAt(&peak);
    EXPECT_EQ(top, c1.locks[0].correctedLevel()) << "the lock's level drawn into its bucket";

    // Step 2 is a low floor: the lock's skirt reaches into its first buckets.
    ConvChunk &prev2 = bi.previous();
    ConvChunk &c2 = bi.current();
    // Step 2 finds the lock of step 1 through its previous chunk, so the rotation must have left
    // c1 there untouched.
    ASSERT_EQ(&prev2, &c1);
    c2.clear();
    c2.bins.resize(n, false);
    c2.bins.setYAxis(yunit::kDecibels, 0.0, 1.0);
    // A flat floor with no signal of its own, so anything well above -200 dB in the buckets must
    // come from the lock in step 1.
    c2.bins.fill(-200.0);
    EXPECT_EQ(bi.findLocks(c2, finder), 0);
    bi.finishStep(c2, prev2);
    ASSERT_GT(c2.buckets.points(), 0);
    EXPECT_GT(c2.buckets.data()[0], -150.0);
    EXPECT_LT(c2.buckets.data()[0], trueLevel);
    // Moving away from the shared edge the skirt can only fall or level out on the floor.
    for (int k = 1; k < c2.buckets.points(); ++k)
        EXPECT_LE(c2.buckets.data()[k], c2.buckets.data()[k - 1]) << k;
}
