// IF frequency-response correction: planting, band slots, resampling, the correction grid,
// compensation in every bin unit and the re-correction of signal records.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "correction.h"
#include "ostrel.h"

using ostrel::ConvChunk;
using ostrel::DspVector;
using ostrel::FreqCorrBehavior;
using ostrel::FreqResponseVec;
using ostrel::IFCompensator;
namespace xunit = ostrel::xunit;
namespace yunit = ostrel::yunit;

namespace {

// Allocation failure lasts as long as the guard's scope, and the destructor ends it even when an
// ASSERT returns early. It sets the switch to false instead of restoring the earlier state, so
// guards must not be nested.
struct FailingHeap {
    FailingHeap() { ostrel::heap::setFailing(true); }
    ~FailingHeap() { ostrel::heap::setFailing(false); }
};

std::vector<double> values(const DspVector &v)
{
    // Copies one double per point, so it suits real vectors only. A vector without points yields
    // an empty result and its data pointer is not touched.
    const int n = v.points();
    return n > 0 ? std::vector<double>(v.data(), v.data() + n) : std::vector<double>();
}

// A response of count points spaced `spacing` Hz centred on 0: f(x) at each point.
template <class F>
std::vector<double> response(int count, double spacing, F f)
{
    // Index count / 2 falls on 0 Hz: 9 points spaced 1000 Hz run from -4000 to 4000. The tests
    // pass odd counts, which makes the axis symmetric.
    std::vector<double> v(count);
    for (int i = 0; i < count; ++i)
        v[i] = f((i - count / 2) * spacing);
    return v;
}

// n bins of width delta around a step centre, values y(i), in the given unit.
void setBins(ConvChunk &c, int n, double delta, int unit, double y = -40.0)
{
    // The bins are real and all hold the same y, so whatever a test later finds changed is the
    // correction itself. With 21 bins of 10 kHz the axis starts at -100 kHz.
    c.bins.resize(n, false);
    for (int i = 0; i < n; ++i)
        c.bins.data()[i] = y;
    c.bins.setXAxis(xunit::kSpectrum, -(n / 2) * delta, delta);
    c.bins.setYAxis(unit, 0.0, 1.0);
}

// The curvature makes plain linear interpolation miss the 1e-12 tolerance of the resampling test,
// while a cubic through four points reproduces it.
double quadratic(double x) { return 0.3 + 2e-7 * x - 1.5e-13 * x * x; }
// One dB per MHz. Linear and cubic interpolation both reproduce a straight line, so only the
// choice of grid point affects the expected band correction.
double slope(double x) { return 1e-6 * x; }

}  // namespace

TEST(Correction, PlantCentresTheResponseAndUsesTheIdAsVersion)
{
    FreqResponseVec r;
    const double v4[4] = {1.0, 2.0, 3.0, 4.0};
    // An even count gets a trailing 0.0 so that a middle point exists. The five points then start
    // at -(5 - 1) / 2 * 1000 = -2000 Hz.
    r.plant(5, v4, 4, 1000.0);
    ASSERT_EQ(r.points(), 5);
    EXPECT_EQ(values(r), (std::vector<double>{1.0, 2.0, 3.0, 4.0, 0.0}));
    EXPECT_EQ(r.meta().xStart, -2000.0);
    EXPECT_EQ(r.xStep(), 1000.0);
    EXPECT_EQ(r.meta().xUnit, xunit::kSpectrum);
    EXPECT_EQ(r.meta().yUnit, yunit::kCorrectionDb);
    EXPECT_EQ(r.responseId, 5);

    IFCompensator c;
    c.plantDif(5, v4, 4, 1000.0);
    const double other[3] = {9.0, 9.0, 9.0};
    c.plantDif(5, other, 3, 50.0);  // same id: nothing changes
    EXPECT_EQ(values(c.difResponse()), (std::vector<double>{1.0, 2.0, 3.0, 4.0, 0.0}));
    // A new id replaces values, count and spacing together: three points spaced 50 Hz start at -50
    // Hz.
    c.plantDif(6, other, 3, 50.0);
    EXPECT_EQ(values(c.difResponse()), (std::vector<double>{9.0, 9.0, 9.0}));
    EXPECT_EQ(c.difResponse().meta().xStart, -50.0);
}

TEST(Correction, PlantsWithBadArgumentsAreIgnored)
{
    // Each row spoils one argument: an id of 0 or below, a count of 0, null values, a spacing that
    // is not positive and finite, or a band outside 0 to 11.
    const double v[3] = {1.0, 2.0, 3.0};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        int id, band, lastBand;
        const double *values;
        int count;
        double spacing;
    } cases[] = {
        {0, 1, 1, v, 3, 100.0},       {-2, 1, 1, v, 3, 100.0}, {3, 1, 1, v, 0, 100.0},
        {3, 1, 1, nullptr, 3, 100.0}, {3, 1, 1, v, 3, 0.0},    {3, 1, 1, v, 3, -1.0},
        {3, 1, 1, v, 3, nan},         {3, 1, 1, v, 3, inf},    {3, -1, 1, v, 3, 100.0},
        {3, 12, 12, v, 3, 100.0},     {3, 1, 12, v, 3, 100.0}, {3, 1, -1, v, 3, 100.0},
    };
    for (const Case &k : cases) {
        // A fresh compensator for each row keeps one plant from hiding the result of another.
        IFCompensator c;
        c.plantDif(k.id, k.values, k.count, k.spacing);
        c.plantAif(k.id, k.band, k.lastBand, k.values, k.count, k.spacing);
        // The digital-IF plant takes no band, so rows whose only bad argument is a band are good
        // plants for it. The id is therefore checked only where both bands are in range.
        if (k.band >= 0 && k.band < 12 && k.lastBand >= 0 && k.lastBand < 12) {
            EXPECT_EQ(c.difResponse().responseId, -1) << k.id << " " << k.spacing;
        }
        // A rejected plant may leave a slot absent or present but unplanted; both count as nothing
        // planted.
        for (int b = 0; b < IFCompensator::kBandCount; ++b)
            EXPECT_TRUE(!c.bandResponse(b) || !c.bandResponse(b)->planted()) << b;
    }
    // Without a sequencer the exports do nothing.
    plantDifFRV(1, v, 3, 100.0);
    plantAifFRV(1, 1, 1, v, 3, 100.0);
}

TEST(Correction, PlantThatCannotObtainStorageLeavesNothingPlanted)
{
    IFCompensator c;
    const std::vector<double> v(9, 1.0);
    {
        FailingHeap failing;
        // The id must stay -1 after the failure. If 4 were recorded here, the retry below would be
        // taken for an id already planted and skipped.
        c.plantDif(4, v.data(), 9, 100.0);
    }
    EXPECT_EQ(c.difResponse().responseId, -1);
    EXPECT_FALSE(c.difResponse().planted());
    c.plantDif(4, v.data(), 9, 100.0);  // the same id retries
    EXPECT_EQ(c.difResponse().responseId, 4);
    EXPECT_EQ(c.difResponse().points(), 9);
}

TEST(Correction, ReserveBandsAndTheNearestPlantedBand)
{
    IFCompensator c;
    // A flat 0 dB digital-IF response leaves the band response as the only visible change: -40 - 0
    // - 2 = -42.
    const std::vector<double> dif = response(101, 25e3, [](double) { return 0.0; });
    c.plantDif(1, dif.data(), 101, 25e3);
    // The response covers band 3 only, so an empty slot has to mark band 4 as the start of another
    // range. The temporary vector lives until the end of the statement, which covers the call.
    c.plantAif(7, 3, 3, std::vector<double>(41, 1.0).data(), 41, 25e3);
    EXPECT_NE(c.bandResponse(4), nullptr);  // band 4 got its own (empty) slot
    // Planting bands 2 to 4 stores the response in slot 2 and drops slots 3 and 4, so the older
    // response of band 3 can no longer be found first. The end marker now sits in slot 5.
    c.plantAif(8, 2, 4, std::vector<double>(41, 2.0).data(), 41, 25e3);
    EXPECT_EQ(c.bandResponse(3), nullptr);
    EXPECT_EQ(c.bandResponse(4), nullptr);
    ASSERT_NE(c.bandResponse(5), nullptr);
    EXPECT_EQ(c.bandResponse(5)->responseId, -1);
    EXPECT_EQ(c.bandResponse(5)->points(), 0);

    // Band 4 falls back to band 2; band 6 skips the never-planted slot 5 and lands on 2 as
    // well; band 1 has nothing at or below it.
    ConvChunk chunk(16);
    struct Case {
        int band;
        bool ok;
        double level;
    } cases[] = {{4, true, -42.0},  {6, true, -42.0},  {2, true, -42.0},   {11, true, -42.0},
                 {1, false, -40.0}, {0, false, -40.0}, {12, false, -40.0}, {-3, false, -40.0}};
    // A lookup walks down from the requested band to the nearest planted slot. Bands 0 and 1 find
    // none, and 12 and -3 are out of range, so these return false with the bins still at -40.
    for (const Case &k : cases) {
        // Compensation changes the bins in place, so they are refilled for every row.
        setBins(chunk, 21, 10e3, yunit::kDecibels);
        EXPECT_EQ(c.compensate(chunk, k.band, false, 0.0), k.ok) << k.band;
        for (double y : values(chunk.bins))
            ASSERT_DOUBLE_EQ(y, k.level) << k.band;
    }

    // Without a digital-IF response nothing can be compensated.
    IFCompensator bare;
    bare.plantAif(2, 1, 1, std::vector<double>(41, 2.0).data(), 41, 25e3);
    setBins(chunk, 21, 10e3, yunit::kDecibels);
    // A planted band alone is not enough: the call must fail before it touches a bin.
    EXPECT_FALSE(bare.compensate(chunk, 1, false, 0.0));
    EXPECT_EQ(values(chunk.bins), std::vector<double>(21, -40.0));
}

TEST(Correction, ResampleInterpolatesAndExtrapolates)
{
    FreqResponseVec src;
    FreqCorrBehavior c(&src);

    // Three points: no index has four neighbours, so cubic falls back to linear everywhere.
    const double three[3] = {0.0, 1.0, 4.0};  // at -10, 0, 10
    src.plant(1, three, 3, 10.0);
    // Both ends continue the slope of the outermost segment. At -15 that gives 0 - 0.1 * 5 = -0.5;
    // at 5, halfway between 1 and 4, it gives 2.5.
    c.resampleFrom(6, -15.0, 5.0, true, true);
    ASSERT_TRUE(c.valid);
    EXPECT_EQ(values(c), (std::vector<double>{-0.5, 0.0, 0.5, 1.0, 2.5, 4.0}));
    EXPECT_EQ(c.meta().xStart, -15.0);
    EXPECT_EQ(c.xStep(), 5.0);
    EXPECT_EQ(c.meta().yUnit, yunit::kCorrectionDb);
    c.resampleFrom(6, -15.0, 5.0, false, true);  // stored from the far end
    EXPECT_EQ(values(c), (std::vector<double>{4.0, 2.5, 1.0, 0.5, 0.0, -0.5}));

    // Cubic reproduces a quadratic exactly inside; the end segments are linear.
    const std::vector<double> q = response(9, 1000.0, quadratic);
    src.plant(2, q.data(), 9, 1000.0);
    // The source spans -4000 to 4000, and segments from -3000 to 3000 have a neighbour on either
    // side. The targets, -2500 to 2500, therefore all use the cubic.
    c.resampleFrom(21, -2500.0, 250.0, true, true);
    for (int j = 0; j < 21; ++j)
        EXPECT_NEAR(c.data()[j], quadratic(-2500.0 + 250.0 * j), 1e-12) << j;

    // A one-point response is constant; an empty one gives no valid correction.
    const double one[1] = {0.7};
    src.plant(3, one, 1, 1000.0);
    // The targets begin 1 MHz below the only point, so a single point has to hold at any distance.
    c.resampleFrom(4, -1e6, 1e5, true, true);
    ASSERT_TRUE(c.valid);
    EXPECT_EQ(values(c), std::vector<double>(4, 0.7));
    FreqResponseVec empty;
    FreqCorrBehavior e(&empty);
    e.resampleFrom(4, 0.0, 1.0, true, true);
    EXPECT_FALSE(e.valid);
    {
        FailingHeap failing;
        // A new correction has no earlier storage to fall back on. When its 400 points cannot be
        // obtained it must report itself invalid.
        FreqCorrBehavior f(&src);
        f.resampleFrom(400, 0.0, 1.0, true, true);
        EXPECT_FALSE(f.valid);
    }
}

TEST(Correction, GridIsAWholeMultipleOrFractionOfTheBinWidth)
{
    // The factor is the grid step in bin widths, chosen to keep the step near 5 kHz. Narrow bins
    // use a whole number: 16 bins of 305.17578125 Hz make 4882.8125 Hz. Wide bins are divided:
    // 19531.25 / 5000 is about 3.9, so a quarter of a bin gives the same 4882.8125 Hz.
    struct Case {
        double delta;
        double factor;
    } cases[] = {{10e3, 0.5},  {6e3, 1.0},           {1e3, 5.0},       {5e3, 1.0},
                 {2.4e3, 2.0}, {305.17578125, 16.0}, {19531.25, 0.25}, {20e3, 0.25}};
    IFCompensator c;
    const std::vector<double> dif(3, 0.0);
    c.plantDif(1, dif.data(), 3, 1e6);
    c.plantAif(1, 1, 1, std::vector<double>(81, 0.0).data(), 81, 25e3);  // +-1 MHz
    ConvChunk chunk(16);
    for (const Case &k : cases) {
        setBins(chunk, 33, k.delta, yunit::kDecibels);
        // Both outputs start at 0, which no row expects, so a call that failed to set them would
        // be noticed.
        double factor = 0.0;
        int band = 0;
        ASSERT_TRUE(c.prepareCorrections(chunk.bins, 1, &factor, &band)) << k.delta;
        EXPECT_EQ(factor, k.factor) << k.delta;
        EXPECT_EQ(band, 1);
        const FreqCorrBehavior &grid = *c.bandCorrection(1);
        EXPECT_DOUBLE_EQ(grid.xStep(), k.factor * k.delta);
        // An odd length puts a grid point exactly on the band centre, and the start then lies
        // (length - 1) / 2 steps below it. The index arithmetic of the compensation test relies on
        // this.
        EXPECT_EQ(grid.length() % 2, 1);
        EXPECT_NEAR(grid.meta().xStart, -(grid.length() - 1) / 2 * grid.xStep(), 1e-6);
        // The digital-IF correction lies on the bins' own axis.
        EXPECT_EQ(c.difCorrection().length(), 33);
        EXPECT_EQ(c.difCorrection().xValue(0), chunk.bins.xValue(0));
    }
}

TEST(Correction, CompensationRemovesBothResponsesInEveryOrientation)
{
    const double delta = 305.17578125;  // 2.5 MHz / 8192
    const int n = 801;
    const double spacing = 25e3;
    IFCompensator c;
    const std::vector<double> dif = response(101, spacing, quadratic);
    const std::vector<double> aif = response(161, spacing, slope);  // +-2 MHz
    c.plantDif(3, dif.data(), 101, spacing);
    c.plantAif(4, 2, 2, aif.data(), 161, spacing);
    ConvChunk chunk(16);

    for (bool inverted : {false, true}) {
        // The offsets place the step near the centre, above it and below it. The bins reach only
        // about 122 kHz to each side, so each step stays within the 2 MHz the band response
        // covers.
        for (double offset : {100.0, 250e3 + 77.0, -1.1e6 + 33.0}) {
            setBins(chunk, n, delta, yunit::kDecibels);
            ASSERT_TRUE(c.compensate(chunk, 2, inverted, offset));
            const double s = inverted ? -1.0 : 1.0;
            // 5000 / 305.17578125 is about 16.4, which truncates to 16 bins per grid step, or
            // 4882.8125 Hz.
            const double factor = std::trunc(5000.0 / delta);
            const double grid = factor * delta;
            const FreqCorrBehavior &band = *c.bandCorrection(2);
            const int m = band.length();
            for (int i = 0; i < n; ++i) {
                // The digital-IF response is evaluated at x itself, since its axis is that of the
                // bins. Inversion and offset affect only the band lookup.
                const double x = (i - n / 2) * delta;
                const double f = s * x + offset;  // frequency relative to the band centre
                // Adding 0.5 before the floor picks the nearest grid point, and (m - 1) / 2 is the
                // index of the centre. With offset 250077 the middle bin has f / grid of about
                // 51.2, so it takes the point 51 steps up, at 249023.4 Hz.
                const double j = std::floor(f / grid + (m - 1) / 2 + 0.5);
                // The band value is that of the chosen grid point, with no interpolation between
                // points. For the same middle bin it is about 0.249 dB, so the expected level is
                // -40 - 0.3 - 0.249 = -40.549.
                const double expected = -40.0 - quadratic(x) - slope((j - (m - 1) / 2) * grid);
                ASSERT_NEAR(chunk.bins.data()[i], expected, 1e-9)
                    << "inverted " << inverted << " offset " << offset << " bin " << i;
            }
        }
    }

    // Every vector of the compensator is registered under its name (12 characters kept).
    namespace registry = ostrel::registry;
    EXPECT_STREQ(registry::name(c.difResponse().registryIndex()), "DIF FRV");
    EXPECT_STREQ(registry::name(c.difCorrection().registryIndex()), "DIF FCORR");
    EXPECT_STREQ(registry::name(c.netCorrection().registryIndex()), "NET FCORR");
    EXPECT_STREQ(registry::name(c.bandResponse(2)->registryIndex()), "b2 FRV AIF");
    EXPECT_STREQ(registry::name(c.bandCorrection(2)->registryIndex()), "b2 FCORR AIF");
    c.plantAif(5, 10, 10, aif.data(), 161, spacing);
    ASSERT_TRUE(c.compensate(chunk, 10, false, 100.0));
    // The full name would have 13 characters, so a two-digit band loses the final F. The name for
    // band 2 has exactly 12 and stays whole.
    EXPECT_STREQ(registry::name(c.bandCorrection(10)->registryIndex()), "b10 FCORR AI");

    // Bins beyond the band grid are passed through.
    setBins(chunk, n, delta, yunit::kDecibels);
    // The bins run from about 1.83 to 2.07 MHz and only the upper ones leave the 2 MHz range, yet
    // none is corrected. The call still returns true, so the result does not tell a caller that
    // the bins were changed.
    EXPECT_TRUE(c.compensate(chunk, 2, false, 1.95e6));
    EXPECT_EQ(values(chunk.bins), std::vector<double>(n, -40.0));
}

TEST(Correction, ApplyCorrectionInEachUnit)
{
    // corr 2 dB (as dB, as an amplitude ratio, as a power ratio) on bins of value 8.
    const double db = 2.0;
    // 2 dB is about 1.2589 as an amplitude ratio and 1.5849 as a power ratio.
    const double amp = std::pow(10.0, db / 20.0), pwr = std::pow(10.0, db / 10.0);
    // The bin unit decides the arithmetic, and the correction is first converted to match. Linear
    // bins are divided, giving about 5.048 for power and 6.355 for amplitude; decibel bins are
    // reduced by 2 to give 6. Bins of unspecified unit are treated as decibels.
    struct Case {
        int binUnit;
        int corrUnit;
        double corr;
        double expected;
        int newCorrUnit;
    } cases[] = {
        {yunit::kLinearPower, yunit::kCorrectionDb, db, 8.0 / pwr, yunit::kPowerRatio},
        {yunit::kLinearPower, yunit::kAmplitudeRatio, amp, 8.0 / pwr, yunit::kPowerRatio},
        {yunit::kLinearPower, yunit::kPowerRatio, pwr, 8.0 / pwr, yunit::kPowerRatio},
        {yunit::kLinearAmplitude, yunit::kCorrectionDb, db, 8.0 / amp, yunit::kAmplitudeRatio},
        {yunit::kLinearAmplitude, yunit::kPowerRatio, pwr, 8.0 / amp, yunit::kAmplitudeRatio},
        {yunit::kDecibels, yunit::kCorrectionDb, db, 8.0 - db, yunit::kCorrectionDb},
        {yunit::kDecibels, yunit::kPowerRatio, pwr, 8.0 - db, yunit::kCorrectionDb},
        {yunit::kDecibels, yunit::kAmplitudeRatio, amp, 8.0 - db, yunit::kCorrectionDb},
        {yunit::kUnspecified, yunit::kCorrectionDb, db, 8.0 - db, yunit::kCorrectionDb},
    };
    for (const Case &k : cases) {
        for (bool zero : {false, true}) {
            DspVector bins(std::vector<double>(5, 8.0).data(), 5, false, false);
            bins.setYAxis(k.binUnit, 0.0, 1.0);
            // The neutral correction is 0 in decibels but 1 as a ratio. Either must leave the bins
            // at 8.
            const double cv = zero ? (k.corrUnit == yunit::kCorrectionDb ? 0.0 : 1.0) : k.corr;
            DspVector corr(std::vector<double>(5, cv).data(), 5, false, false);
            corr.setYAxis(k.corrUnit, 0.0, 1.0);
            IFCompensator::applyCorrection(corr, bins);
            // The correction vector is itself converted and relabelled, even when it is neutral,
            // so a caller must read its unit again after the call.
            EXPECT_EQ(corr.meta().yUnit, k.newCorrUnit);
            for (double y : values(bins))
                EXPECT_NEAR(y, zero ? 8.0 : k.expected, 1e-12)
                    << k.binUnit << " " << k.corrUnit << " zero " << zero;
        }
    }
}

TEST(Correction, SignalRecordsTakeTheCorrectionAtTheirTruePeak)
{
    ConvChunk chunk(16);
    setBins(chunk, 11, 1000.0, yunit::kDecibels, -10.0);
    DspVector net(11, false);
    for (int i = 0; i < 11; ++i)
        net.data()[i] = 0.1 * i;  // already removed from the bins
    chunk.lockCount = 2;
    ostrel::SignalRecord &r = chunk.locks[0];
    r.active = 1;
    r.peakBin = 5;
    // A quarter bin below bin 5 puts the true peak between bins 4 and 5.
    r.peakOffset = -0.25;
    r.firstBin = 3;
    r.lastBin = 7;
    chunk.locks[1].active = 0;  // ends the list
    IFCompensator::recorrectSignals(chunk, net);
    // Linear interpolation toward the lower neighbour: 0.5 - 0.1 * 0.25 = 0.475.
    const double value = 0.5 + (0.4 - 0.5) * 0.25;
    EXPECT_DOUBLE_EQ(r.peakCorrection, value);
    EXPECT_DOUBLE_EQ(r.appliedCorrection, value);
    for (int k = 0; k < 11; ++k) {
        // Within firstBin to lastBin, both included, each bin gets its own correction back and
        // then loses the single peak value. Bin 3 becomes -10 + 0.3 - 0.475 = -10.175 and bin 7
        // becomes -9.775. This restores the signal's shape, and bins outside the range keep their
        // level.
        const double expected = k >= 3 && k <= 7 ? -10.0 + 0.1 * k - value : -10.0;
        EXPECT_NEAR(chunk.bins.data()[k], expected, 1e-12) << k;
    }
}
