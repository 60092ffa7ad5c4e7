// IF frequency-response correction and its two plant exports.
#include "correction.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "ostrel_internal.h"
#include "sequencer.h"

namespace ostrel {

namespace {

// Keeps planted dB responses and removes their combined effect from a chunk's bins. Planting only
// stores a response under its identifier; the resampling waits until compensate() calls
// prepareCorrections(), which rebuilds a correction when the identifier or the grid it was made
// for has changed. compensate() then sums the digital-IF and band corrections in netCorrection_,
// lets applyCorrection() remove that sum in the bins' own unit, and has recorrectSignals() adjust
// the signal records last. Each band correction points at its band response, so the two are
// created and deleted as a pair.
constexpr double kDecibelFloor = 1e-100;

// Storage registers when it first obtains memory, so names are given again after every fill.
void name_band(FreqResponseVec *r, FreqCorrBehavior *c, int k)
{
    char text[32];
    if (r) {
        std::snprintf(text, sizeof text, "b%d FRV AIF", k);
        r->setRegistryName(text);
    }
    if (c) {
        std::snprintf(text, sizeof text, "b%d FCORR AIF", k);
        c->setRegistryName(text);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// FreqResponseVec
// ---------------------------------------------------------------------------------------------

FreqResponseVec::FreqResponseVec() : DspVector(0, false) { setName("FreqResponseVec"); }

FreqResponseVec::~FreqResponseVec() = default;

void FreqResponseVec::plant(int id, const double *values, int count, double spacing)
{
    // Both 4 and 5 values give half = 2 and n = 5, so the axis starts at -2 x spacing and the
    // middle point is 0 Hz. With 4 values the fifth point keeps the 0 dB of the fill.
    const int half = count / 2;
    const int n = 2 * half + 1;
    resize(n, false);
    if (points() != n) {
        responseId = -1;
        return;
    }
    fill(0.0);
    std::copy(values, values + count, data());
    setXAxis(xunit::kSpectrum, -(half * spacing), spacing);
    setYAxis(yunit::kCorrectionDb, 0.0, 1.0);
    // The compensator compares this identifier with the one its correction was built from, so a
    // changed value is what triggers resampling.
    responseId = id;
}

// ---------------------------------------------------------------------------------------------
// FreqCorrBehavior
// ---------------------------------------------------------------------------------------------

FreqCorrBehavior::FreqCorrBehavior(const FreqResponseVec *src) : DspVector(0, false), source(src)
{
    setName("FreqCorrBehavior");
}

FreqCorrBehavior::~FreqCorrBehavior() = default;

void FreqCorrBehavior::resampleFrom(int n, double x0, double dx, bool ascending, bool cubic)
{
    resize(n, false, false);
    // A complex source counts as empty, because the interpolation reads one double per point.
    const int m = source && !source->isComplex() ? source->points() : 0;
    const double *s = m > 0 ? source->data() : nullptr;
    if (length() != n || !s) {
        valid = false;
        return;
    }
    double *out = data();
    // A single point has no segment to interpolate on, so its value is spread over the whole grid.
    if (m == 1) {
        std::fill(out, out + n, s[0]);
    } else {
        const double d = source->xStep();
        const double inv = 1.0 / d;
        // a and b are the x positions of s[i - 1] and s[i], the ends of the current segment. The
        // search never goes back, so dx must be positive; a descending result is obtained through
        // the store index instead.
        double a = source->xValue(0);
        double b = a + d;
        int i = 1;
        double x = x0;
        for (int j = 0; j < n; ++j, x += dx) {
            // The segment only moves forward: the search continues from the previous point.
            while (b < x && i < m - 1) {
                // i stops at m - 1, which keeps s[i] inside the source. Points beyond the last
                // segment get t above 1, and points before the first get a negative t, which
                // extrapolates the end segments.
                ++i;
                a = b;
                b += d;
            }
            const double y1 = s[i - 1], y2 = s[i];
            const double t = (x - a) * inv;
            double v;
            // The cubic form reads s[i - 2] to s[i + 1], so the first and last segments fall back
            // to the linear form.
            if (cubic && i > 1 && i < m - 1) {
                const double y0 = s[i - 2], y3 = s[i + 1];
                // pa is the parabola through y0, y1, y2 and pb the one through y1, y2, y3;
                // blending them by t gives the cubic. With 0, 0, 1, 1 and t = 0.5, pa is 0.375, pb
                // is 0.625 and the result is 0.5.
                const double pa = y1 + (y2 - y0) * 0.5 * t + (y0 - 2.0 * y1 + y2) * 0.5 * t * t;
                const double pb = y1 + (y2 - y1) * t + (y1 - 2.0 * y2 + y3) * 0.5 * t * (t - 1.0);
                v = pa + (pb - pa) * t;
            } else {
                v = y1 + (y2 - y1) * t;
            }
            out[ascending ? j : n - 1 - j] = v;
        }
    }
    setXAxis(xunit::kSpectrum, x0, dx);
    setYAxis(yunit::kCorrectionDb, 0.0, 1.0);
    valid = true;
}

// ---------------------------------------------------------------------------------------------
// IFCompensator
// ---------------------------------------------------------------------------------------------

IFCompensator::IFCompensator()
    : NamedObject("IFCompensator", 0), difResponse_(), difCorrection_(&difResponse_),
      netCorrection_(&difResponse_)
{
    difResponse_.setRegistryName("DIF FRV");
    difCorrection_.setRegistryName("DIF FCORR");
    netCorrection_.setRegistryName("NET FCORR");
}

IFCompensator::~IFCompensator()
{
    for (int k = 0; k < kBandCount; ++k)
        dropSlot(k);
}

// Clearing the generation to 0 makes the next correction in this slot count as out of date, since
// planted identifiers are above 0.
void IFCompensator::dropSlot(int k)
{
    delete bandResponses_[k];
    delete bandCorrections_[k];
    bandResponses_[k] = nullptr;
    bandCorrections_[k] = nullptr;
    bandGenerations_[k] = 0;
}

// Response and correction are made together, which is why prepareCorrections() may use the
// correction of any slot whose response is planted.
FreqResponseVec *IFCompensator::bandSlot(int k)
{
    if (!inRange(k))
        return nullptr;
    if (!bandResponses_[k]) {
        bandResponses_[k] = new FreqResponseVec();
        bandCorrections_[k] = new FreqCorrBehavior(bandResponses_[k]);
        bandGenerations_[k] = 0;
    }
    return bandResponses_[k];
}

// Emptying the slots above band makes the downward search in prepareCorrections() land on band.
// With band 2 and lastBand 5, slots 3 to 5 go and a request for band 4 uses slot 2. Slot 6 is
// created if empty, but is passed over until something is planted in it.
FreqResponseVec *IFCompensator::reserveBands(int band, int lastBand)
{
    FreqResponseVec *r = bandSlot(band);
    for (int k = band + 1; k <= lastBand && k < kBandCount; ++k)
        dropSlot(k);
    if (lastBand >= 0 && lastBand < kBandCount - 1)
        bandSlot(lastBand + 1);
    return r;
}

namespace {
bool plantable(int id, const double *values, int count, double spacing)
{
    // Identifiers of 0 or below are refused because planted() treats them as nothing planted. The
    // comparison with 0 rejects a NaN spacing, isfinite() an infinite one.
    return id > 0 && count > 0 && values && spacing > 0.0 && std::isfinite(spacing);
}
}  // namespace

void IFCompensator::plantDif(int id, const double *values, int count, double spacing)
{
    if (!plantable(id, values, count, spacing) || id == difResponse_.responseId)
        return;
    difResponse_.plant(id, values, count, spacing);
    difResponse_.setRegistryName("DIF FRV");
}

void IFCompensator::plantAif(int id, int band, int lastBand, const double *values, int count,
                             double spacing)
{
    if (!plantable(id, values, count, spacing) || !inRange(band) || !inRange(lastBand))
        return;
    FreqResponseVec *r = reserveBands(band, lastBand);
    if (!r || id == r->responseId)
        return;
    r->plant(id, values, count, spacing);
    name_band(r, bandCorrections_[band], band);
}

bool IFCompensator::prepareCorrections(const DspVector &bins, int band, double *factor, int *kOut)
{
    if (!difResponse_.planted() || band < 1 || band >= kBandCount)
        return false;
    const double delta = bins.xStep();
    const int n = bins.length();
    // Written as a negation so that a NaN bin width is refused too.
    if (!(delta > 0.0) || !std::isfinite(delta) || n <= 0)
        return false;

    // Digital IF: exactly on the bins' own axis.
    FreqCorrBehavior &dc = difCorrection_;
    // The axis comparison is exact: resampleFrom() stores the same start and step it was given, so
    // unchanged bins match on the next call. A correction left not valid by a failed attempt is
    // tried again.
    if (difGeneration_ != difResponse_.responseId || bins.xValue(0) != dc.xValue(0) ||
        delta != dc.xStep() || n != dc.length() || !dc.valid) {
        dc.resize(0, false, true);
        dc.resampleFrom(n, bins.xValue(0), delta, true, true);
        difGeneration_ = difResponse_.responseId;
        dc.setRegistryName("DIF FCORR");
    }

    // The nearest planted band at or below the requested one; slot 0 is never examined.
    int k = band;
    while (k >= 1 && !(bandResponses_[k] && bandResponses_[k]->planted()))
        --k;
    if (k < 1)
        return false;
    FreqResponseVec &r = *bandResponses_[k];
    FreqCorrBehavior &c = *bandCorrections_[k];

    // Grid of about 5 kHz: a whole multiple of the bin width for fine bins, a whole fraction
    // of it for coarse ones.
    const double h = kGridSpacing / delta;
    // f is the grid spacing in bins. A 1200 Hz bin gives h = 4.17, f = 4 and a 4800 Hz grid; a 20
    // kHz bin gives h = 0.25, f = 1/4 and a 5 kHz grid.
    double f;
    if (h >= 1.0) {
        f = std::trunc(h);
    } else {
        const double q = std::trunc(1.0 / h + 0.5);
        f = q <= 1.0 ? 1.0 : 1.0 / q;
    }
    const double spacing = f * delta;
    const double reach = std::trunc((r.points() - 1) * r.xStep() / spacing);
    // Checked while still a double, so the conversion to int cannot overflow; a NaN is refused as
    // well.
    if (!(reach < kMaxGridPoints))
        return false;
    int m = static_cast<int>(reach);
    // An odd count puts a grid point at 0 Hz. A response 1 MHz wide on a 4800 Hz grid gives 208,
    // hence 209 points starting at -104 x 4800 Hz.
    if (m % 2 == 0)
        ++m;
    if (bandGenerations_[k] != r.responseId || spacing != c.xStep() || m != c.length() ||
        !c.valid) {
        c.resize(0, false, true);
        c.resampleFrom(m, ((m - 1) / 2) * -spacing, spacing, true, true);
        bandGenerations_[k] = r.responseId;
        name_band(nullptr, &c, k);
    }
    *factor = f;
    *kOut = k;
    return dc.valid && c.valid;
}

// Converts corr in place, so the caller must pass a vector it can spare. Linear bins are divided
// by a ratio; bins in any other unit are taken as decibels and have the correction subtracted.
void IFCompensator::applyCorrection(DspVector &corr, DspVector &bins)
{
    const int u = bins.meta().yUnit;
    const int v = corr.meta().yUnit;
    if (u == yunit::kLinearPower) {
        if (v == yunit::kCorrectionDb)
            corr.fromDecibels(10.0, 10.0);
        else if (v == yunit::kAmplitudeRatio)
            corr.power();
        corr.setYAxis(yunit::kPowerRatio, 0.0, 1.0);
        (void)bins.divide(corr);
    } else if (u == yunit::kLinearAmplitude) {
        if (v == yunit::kCorrectionDb)
            corr.fromDecibels(20.0, 10.0);
        else if (v == yunit::kPowerRatio)
            corr.squareRoot();
        corr.setYAxis(yunit::kAmplitudeRatio, 0.0, 1.0);
        (void)bins.divide(corr);
    } else {
        if (v == yunit::kPowerRatio)
            corr.toDecibels(10.0, 10.0, 0.0, kDecibelFloor);
        else if (v == yunit::kAmplitudeRatio)
            corr.toDecibels(20.0, 10.0, 0.0, kDecibelFloor);
        corr.setYAxis(yunit::kCorrectionDb, 0.0, 1.0);
        bins.subtract(corr);
    }
}

// Needs applyCorrection() to have run on the same net and bins, because it undoes the per-bin
// amounts removed there.
void IFCompensator::recorrectSignals(ConvChunk &chunk, const DspVector &net)
{
    DspVector &bins = chunk.bins;
    const int nn = net.isComplex() ? 0 : net.points();
    const int nb = bins.isComplex() ? 0 : bins.points();
    const double *c = net.data();
    double *y = bins.data();
    if (!c || !y)
        return;
    const int count = std::min(chunk.lockCount, ConvChunk::kLockRecords);
    for (int i = 0; i < count; ++i) {
        SignalRecord &r = chunk.locks[i];
        // The first inactive record ends the list; whatever follows it is left alone.
        if (!r.active)
            break;
        const int p = r.peakBin;
        if (p < 0 || p >= nn)
            continue;
        // The sign of peakOffset picks the neighbour and its size the weight. At bin 100 with
        // offset -0.25, corrections of 2.0 there and 1.6 at bin 99 give 1.9. At the edge of net
        // the value of the peak bin is used as it is.
        const int neighbour = r.peakOffset >= 0.0 ? p + 1 : p - 1;
        double value = c[p];
        if (neighbour >= 0 && neighbour < nn)
            value += (c[neighbour] - c[p]) * std::fabs(r.peakOffset);
        r.peakCorrection = value;
        const int from = std::max(r.firstBin, 0);
        const int to = std::min({r.lastBin, nb - 1, nn - 1});
        // A bin that already lost c[k] gets c[k] - value back, so in total it has lost value. The
        // whole signal is shifted by one amount and its shape is kept.
        for (int k = from; k <= to; ++k)
            y[k] += c[k] - value;
        SiglockFactory::setApplied(r, value);
    }
}

bool IFCompensator::compensate(ConvChunk &chunk, int band, bool inverted, double offset)
{
    DspVector &bins = chunk.bins;
    double f = 1.0;
    int k = 0;
    if (!prepareCorrections(bins, band, &f, &k))
        return false;
    const FreqCorrBehavior &c = *bandCorrections_[k];
    const int n = bins.length();
    const double delta = bins.xStep();
    const int m = c.length();
    // The sign with which bins walk along the band grid: backwards for a mirrored spectrum.
    const double s = inverted ? -1.0 : 1.0;
    const double inv = 1.0 / f;

    // Position of bin 0 in bins from the first grid point.
    const double centre = ((m - 1) * f + 1.0 - 1.0) * 0.5;
    // The bins' middle is laid on the grid's middle, shifted by offset. With f = 4, m = 209, n =
    // 201 and no offset, centre is 416 and c0 is 316, so the bins use grid points 79 to 129;
    // inverted, they run from 129 down to 79.
    const double c0 = centre - (n / 2) * s + offset / delta;
    const double first = std::trunc(c0 * inv + 0.5);
    const double last = std::trunc(((n - 1) * s + c0) * inv + 0.5);
    if (!(first >= 0.0 && last >= 0.0 && first < m && last < m))
        return true;  // the band grid does not cover the acquisition

    // Works on a copy, because applyCorrection() changes the units of what it is given and
    // difCorrection_ must stay usable for the next step.
    netCorrection_.assign(difCorrection_);
    netCorrection_.setRegistryName("NET FCORR");
    double *net = netCorrection_.data();
    const double *grid = c.data();
    if (!net || netCorrection_.length() != n)
        return false;
    // The added half makes truncation pick the nearest grid point. With f = 4 the step is 0.25, so
    // about four bins in a row share a grid point; the clamp absorbs rounding gathered over many
    // additions.
    double g = c0 * inv + 0.5;
    const double step = inv * s;
    for (int i = 0; i < n; ++i, g += step)
        net[i] += grid[clamp_to_int(g, 0, m - 1)];
    applyCorrection(netCorrection_, bins);
    recorrectSignals(chunk, netCorrection_);
    return true;
}

}  // namespace ostrel

// ---------------------------------------------------------------------------------------------
// Exports
// ---------------------------------------------------------------------------------------------

extern "C" void plantDifFRV(int id, const double *values, int count, double spacing)
{
    ostrel::guarded([&] {
        // Without a compensator the response is dropped, not kept for later.
        if (ostrel::IFCompensator *c = ostrel::FFTSeqDomain::compensator())
            c->plantDif(id, values, count, spacing);
    });
}

extern "C" void plantAifFRV(int id, int band, int lastBand, const double *values, int count,
                            double spacing)
{
    ostrel::guarded([&] {
        if (ostrel::IFCompensator *c = ostrel::FFTSeqDomain::compensator())
            c->plantAif(id, band, lastBand, values, count, spacing);
    });
}
