// The signal-lock finder: the bounds a windowed tone's neighbourhood keeps, the search for
// bins shaped like it, where its true peak lies between the bins and its corrected level.
#include "siglock.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "ostrel_internal.h"

namespace ostrel {

SiglockFactory::SiglockFactory() : NamedObject("SiglockFactory", 0) {}

// Derives from the window shape, for x shape units per inverse bin, how far neighbours at three
// offsets may lie below a peak. configured_ turns true only at the end, so any early return leaves
// find() refusing to search.
void SiglockFactory::configure(const DspVector *shape, double x)
{
    const int len = shape && !shape->isComplex() && shape->data() ? shape->points() : 0;
    const double *s = len > 0 ? shape->data() : nullptr;
    // Three samples stand in for the contents, so that a shape refilled at the same address is
    // usually noticed.
    const double check = len > 23 ? s[14] + s[23] + s[5] : 0.0;
    // Skips the work only after a success; a failed configuration is tried again on every call.
    if (configured_ && shape == keyShape_ && check == keyCheck_ && x == keyX_ &&
        widthFactor_ == keyWidth_)
        return;
    configured_ = false;
    keyShape_ = shape;
    keyCheck_ = check;
    keyX_ = x;
    keyWidth_ = widthFactor_;
    shape_ = shape;
    check_ = check;
    x_ = x;
    if (len <= 23 || !(x > 0.0) || !std::isfinite(x))
        return;
    reciprocal_ = 1.0 / x;
    shapeStep_ = shape->xStep();
    if (!(shapeStep_ > 0.0))
        return;

    // Counts the leading samples at 1.0 or above, 50 at most. One such sample is just the peak;
    // more make the top flat.
    plateau_ = 0;
    while (plateau_ < 50 && plateau_ < len && s[plateau_] >= 1.0)
        ++plateau_;
    flat_ = plateau_ > 1;

    // At least 2, so that the half offset below is at least 1 and does not fall on the peak
    // itself.
    fullOffset_ = std::max(2, clamp_to_int(std::ceil(widthFactor_ * x), 2, INT_MAX / 2));
    samplesPerBin_ = reciprocal_ / shapeStep_;
    samplesPerBinCeil_ = clamp_to_int(std::ceil(samplesPerBin_), 0, INT_MAX);

    const int offsets[3] = {1, fullOffset_ / 2, fullOffset_};
    // The true peak can lie half a bin from the bin tested; c is that distance in shape samples
    // plus a tenth. At 10 samples per bin c is 5.5, so offset 1 covers samples 4 ... 16 and the
    // centre 0 ... 6. A full offset of 4 then needs more than 46 samples.
    const double c = samplesPerBin_ * 0.5 * 1.1;
    const double reach = std::ceil(fullOffset_ * samplesPerBin_ + c);
    if (!(reach < len))
        return;  // the bounds would read past the shape
    auto extremes = [&](double from, double to, double *lo, double *hi) {
        const int a = clamp_to_int(from, 0, len - 1), b = clamp_to_int(to, 0, len - 1);
        *lo = *hi = s[a];
        for (int i = a + 1; i <= b; ++i) {
            *lo = std::min(*lo, s[i]);
            *hi = std::max(*hi, s[i]);
        }
    };
    double min0, max0;
    extremes(0.0, std::ceil(c), &min0, &max0);
    for (int i = 0; i < 3; ++i) {
        Bound &b = bounds_[i];
        b.offset = offsets[i];
        double minA, maxA;
        extremes(std::floor(b.offset * samplesPerBin_ - c),
                 std::ceil(b.offset * samplesPerBin_ + c), &minA, &maxA);
        // Smallest neighbour over largest centre, and the reverse below, each widened by about 1
        // percent. A smallest neighbour of 0 makes lowerDiff minus infinity, which leaves no lower
        // limit in decibels.
        b.lowerRatio = minA / max0 * 0.9900990099009901;
        b.upperRatio = maxA / min0 * 1.01;
        b.lowerDiff = 10.0 * std::log10(b.lowerRatio);
        b.upperDiff = 10.0 * std::log10(b.upperRatio);
    }
    configured_ = true;
}

// Compares neighbour v with centre p. The negated tests also reject not-a-number. ratio is linear
// in both cases: -13 dB beside -10 dB gives about 0.5.
bool SiglockFactory::pass(const Bound &b, double v, double p, bool decibels, double *ratio) const
{
    double r;
    if (decibels) {
        const double d = v - p;
        if (!(d >= b.lowerDiff && d <= b.upperDiff))
            return false;
        r = std::pow(10.0, d / 10.0);
    } else {
        r = v / p;
        if (!(r >= b.lowerRatio && r <= b.upperRatio))
            return false;
    }
    if (ratio)
        *ratio = r;
    return true;
}

// Turns h, the left neighbour over the right one at the half offset, into the distance of the true
// peak in shape samples, negative to the left. If the ratio is 1.2 after 2 steps and 1.6 after 3,
// h = 1.3 gives whole 2, fraction 0.25 and -2.25.
double SiglockFactory::offsetFrom(double h, const double *s, int len, int *whole,
                                  double *fraction) const
{
    *whole = 0;
    *fraction = 0.0;
    if (!(h > 0.0) || !std::isfinite(h))
        return 0.0;
    const double w = bounds_[1].offset * samplesPerBin_;
    // Ratios S[E - t] / S[F + t] (peak to the left) or S[E + t] / S[F - t] (to the right),
    // walked until they pass h; the walk ends at the ends of the shape.
    const bool left = h >= 1.0;
    const int e = clamp_to_int(left ? std::floor(w) : std::ceil(w), 0, len - 1);
    const int f = clamp_to_int(left ? std::ceil(w) : std::floor(w), 0, len - 1);
    const int dir = left ? -1 : 1;
    double prev = s[e] / s[f];
    // h is already reached without a shift: the peak counts as centred.
    if (left ? h <= prev : h >= prev)
        return 0.0;
    int t = 1;
    for (;; ++t) {
        const int ie = e + dir * t, jf = f - dir * t;
        // The shape ends before the ratio reaches h; the last full step is the answer.
        if (ie < 0 || ie >= len || jf < 0 || jf >= len) {
            *whole = t - 1;
            return dir * static_cast<double>(t - 1);
        }
        const double rt = s[ie] / s[jf];
        if (left ? h <= rt : h >= rt) {
            double j = std::fabs(prev - h) / std::fabs(prev - rt);
            // Catches not-a-number from the division, which std::min would not reliably remove.
            if (!(j >= 0.0))
                j = 0.0;
            j = std::min(j, 1.0);
            *whole = t - 1;
            *fraction = j;
            return dir * (t - 1 + j);
        }
        prev = rt;
    }
}

bool SiglockFactory::find(SignalRecord &record, int start, int last, const DspVector &bins) const
{
    // A complex vector counts as empty, so the search below finds nothing.
    const int n = bins.isComplex() ? 0 : bins.points();
    return find(record, start, last, bins.data(), n, bins.meta().yUnit == yunit::kDecibels);
}

// Stops at the first bin from start to last whose neighbours all fit the bounds, and fills the
// record from it. Otherwise the record is left inactive.
bool SiglockFactory::find(SignalRecord &record, int start, int last, const double *y, int n,
                          bool decibels) const
{
    record.active = 0;
    if (!configured_ || !shape_ || !y || n <= 0)
        return false;
    const double *s = shape_->data();
    const int len = shape_->isComplex() ? 0 : shape_->points();
    if (!s || len <= 23)
        return false;
    const Bound &b1 = bounds_[0], &bh = bounds_[1], &bf = bounds_[2];
    const int half = bh.offset, full = bf.offset;
    start = std::max(start, 0);
    last = std::min(last, n - 1);
    for (int k = start; k <= last; ++k) {
        const double p = y[k];
        // A neighbour at the full offset is skipped when it lies outside the data, while those at
        // the half offset must exist, because their ratio locates the peak.
        if (k - full >= 0 && !pass(bf, y[k - full], p, decibels, nullptr))
            continue;
        double rl, rr;
        if (k - half < 0 || !pass(bh, y[k - half], p, decibels, &rl))
            continue;
        if (k + full < n && !pass(bf, y[k + full], p, decibels, nullptr))
            continue;
        if (k + half >= n || !pass(bh, y[k + half], p, decibels, &rr))
            continue;
        // With a half offset of 1 the direct neighbours have already been tested.
        if (half != 1 && (k - 1 < 0 || k + 1 >= n || !pass(b1, y[k - 1], p, decibels, nullptr) ||
                          !pass(b1, y[k + 1], p, decibels, nullptr)))
            continue;

        record.active = 1;
        record.peakBin = k;
        record.appliedCorrection = 0.0;
        int whole;
        double fraction;
        const double offset = offsetFrom(rl / rr, s, len, &whole, &fraction);
        // Converted from shape samples to bins: -2.25 at 10 samples per bin is -0.225.
        record.peakOffset = offset / samplesPerBin_;

        // Starts at the full offset and walks outwards while the values keep falling, so the range
        // ends at the foot of the signal.
        int i = std::max(0, k - full);
        while (i > 0 && y[i - 1] < y[i])
            --i;
        record.firstBin = i;
        i = std::min(k + full, n - 1);
        while (i < n - 1 && y[i + 1] < y[i])
            ++i;
        record.lastBin = i;

        const int a = std::min(whole, len - 1);
        // The shape's value at the peak's distance is the share of the true level that bin k
        // shows. Dividing by it restores the level: 0.2 at a loss of 0.5 becomes 0.4.
        double loss = s[a];
        if (fraction > 0.0 && a + 1 < len)
            loss += (s[a + 1] - s[a]) * fraction;
        if (!(loss > 0.0))
            loss = 1.0;
        record.level = decibels ? p - 10.0 * std::log10(loss) : p / loss;
        return true;
    }
    return false;
}

// Interpolates the correction towards the neighbour on the side of the true peak: with 1.0 at the
// peak bin, 2.0 below it and an offset of -0.25 the result is 1.25. A missing neighbour leaves the
// bin's own value, and a bin outside the vector gives 0. The record's level is not changed.
double SiglockFactory::peakCorrectionFrom(SignalRecord &record, const DspVector &correction)
{
    const int len = correction.isComplex() ? 0 : correction.points();
    const double *c = correction.data();
    const int p = record.peakBin;
    double value = 0.0;
    if (c && p >= 0 && p < len) {
        const int nb = record.peakOffset >= 0.0 ? p + 1 : p - 1;
        value = c[p];
        if (nb >= 0 && nb < len)
            value += (c[nb] - c[p]) * std::fabs(record.peakOffset);
    }
    record.peakCorrection = value;
    return value;
}

// Fills records in ascending bin order, up to max, and returns how many are valid. A signal at bin
// 40 with position 40.5 lets the next search start at bin 42.
int findSignals(const SiglockFactory &finder, const DspVector &bins, int start, int last, double lb,
                double ub, SignalRecord *records, int max)
{
    const int n = bins.points();
    int count = 0;
    while (count < max) {
        SignalRecord &r = records[count];
        if (!finder.find(r, start, last, bins))
            break;
        const double pos = r.position();
        // The first signal outside lb ... ub, or with a position that is not a number, ends the
        // search; those found before it stay counted.
        if (!(pos >= lb && pos <= ub)) {
            SiglockFactory::clear(r);
            break;
        }
        ++count;
        // A tone between two bins passes the tests at both; the bins within 0.55 of the true
        // peak belong to the signal just found.
        start = std::max(r.peakBin + 1, clamp_to_int(std::floor(pos + 0.55), -1, n) + 1);
    }
    return count;
}

}  // namespace ostrel
