// Bins to buckets: the detectors, the step converter with its carries, the signal-lock
// stage and the standalone conversion export.
#include "bucket.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "ostrel_internal.h"
#include "random15.h"

namespace ostrel {

namespace {

constexpr double kNormalThreshold = 0.38;  // dB the normal detector calls a rise or a fall
constexpr double kNoCarry = 99999.9;       // a carry position without bins
// Smallest linear average that is turned back into dB; it keeps log10 away from 0 and gives -1000
// dB on the power scale, -2000 dB on the voltage scale.
constexpr double kLinearFloor = 1e-100;
constexpr int kShapeLast = 256;  // last sample of a window shape
// With 256 as the last sample, a shape reaches 256 / 64 = 4 window bins from its centre.
constexpr double kShapePerWindowBin = 64.0;
constexpr double kEdgeReach = 7.32;    // bins from a step edge that a lock may reach over
constexpr double kSkirtFloor = -60.0;  // dB of the shape below which skirts are not drawn

// ---------------------------------------------------------------------------------------------
// Detector engine over raw arrays
// ---------------------------------------------------------------------------------------------

struct Bins {
    double *y = nullptr;
    const double *spread = nullptr;  // null: every bin has spread 0
    int n = 0;
    double s(int i) const { return spread ? spread[i] : 0.0; }
};

// Output buckets at bin positions p0, p0 + x, ... within the bounds [lb, ub]; with carry one
// more position after the last output bucket, whose partial result goes into the carry.
struct Walk {
    double p0 = 0.0;
    double x = 1.0;
    // Both bounds are bin positions, not bucket numbers, and may be fractional. In a sweep they
    // enclose the part of the FFT that belongs to the step.
    double lb = 0.0;
    double ub = 0.0;
    int count = 0;
    bool carry = false;
    int parity = 0;  // 1 when the first bucket is a parity (odd) bucket
    double position(int j) const { return p0 + j * x; }
    int positions() const { return count + (carry ? 1 : 0); }
};

// Inclusive bin indices; lo and hi mean something only when usable is set.
struct Range {
    int lo = 0;
    int hi = -1;
    bool usable = false;
};

// Whole bins within half a bucket of p, cut to the bounds and then to the array. For p = 10 and x
// = 4 that is 8 ... 12; the next bucket at 14 takes 12 ... 16, so a bin exactly on the border
// counts in both.
Range bucket_range(double p, double x, double lb, double ub, int n)
{
    double lo = std::ceil(p - x * 0.5);
    double hi = std::floor(p + x * 0.5);
    if (lo < std::ceil(lb))
        lo = std::ceil(lb);
    if (hi > std::floor(ub))
        hi = std::floor(ub);
    Range r;
    r.usable = hi > lb && lo < ub;
    lo = std::max(lo, 0.0);
    hi = std::min(hi, n - 1.0);
    // Written as a negation so that a NaN position also ends as unusable. The casts below then
    // only see values within 0 ... n - 1.
    if (!(lo <= hi))
        r.usable = false;
    if (r.usable) {
        r.lo = static_cast<int>(lo);
        r.hi = static_cast<int>(hi);
    }
    return r;
}

// Vertex of the parabola through y[k-1], y[k], y[k+1]: its offset from k and its value.
inline double parabola_peak(const double *y, int k, double *offset)
{
    // Needs a bin on both sides of k. For 1, 3, 2: b = -1, c = 6 - 12 = -6, so the offset is 1/6
    // and the value 3 + 1/24 = 3.042. Three bins on a straight line give c = 0 and the middle bin
    // itself.
    const double a = y[k];
    const double b = y[k - 1] - y[k + 1];
    const double c = 2.0 * (y[k - 1] + y[k + 1]) - 4.0 * a;
    const double off = c != 0.0 ? b / c : 0.0;
    if (offset)
        *offset = off;
    return a - b * off * 0.25;
}

// Largest (smallest) bin of lo ... hi, the first on ties, refined by a parabola when it is
// strictly inside the range.
double range_peak(const double *y, int lo, int hi, bool minimum)
{
    // The extreme held in a register, so that each comparison waits on no load of y[k]; the
    // first of equal values wins, and a NaN is never taken (nor left, when y[lo] is one).
    int k = lo;
    double best = y[lo];
    if (minimum) {
        for (int i = lo + 1; i <= hi; ++i)
            if (y[i] < best) {
                best = y[i];
                k = i;
            }
    } else {
        for (int i = lo + 1; i <= hi; ++i)
            if (y[i] > best) {
                best = y[i];
                k = i;
            }
    }
    // At the edge of the range the extreme may be just the slope of a signal in the next bucket,
    // and a neighbour might lie outside the array, so the bin is returned unrefined.
    if (k > lo && k < hi)
        return parabola_peak(y, k, nullptr);
    return y[k];
}

// Each position takes the extreme of its own bins and merges a value left pending by the previous
// step. The position after the last output bucket stores its result in the carry, so a bucket cut
// by a step border is finished from both sides.
void peak_detector(const Bins &b, const Walk &w, double *out, CarryRecord &c, bool minimum)
{
    for (int j = 0; j < w.positions(); ++j) {
        const bool output = j < w.count;
        const Range r = bucket_range(w.position(j), w.x, w.lb, w.ub, b.n);
        double v;
        if (r.usable)
            v = range_peak(b.y, r.lo, r.hi, minimum);
        else if (c.peakPending)
            v = minimum ? c.peakMin : c.peakMax;
        else
            v = output ? b.y[b.n / 2] : (minimum ? kNoCarry : -kNoCarry);
        // Cleared as soon as it is merged, so a carried value counts in one bucket only. The carry
        // position below may set it again.
        if (c.peakPending) {
            v = minimum ? std::min(v, c.peakMin) : std::max(v, c.peakMax);
            c.peakPending = false;
        }
        if (output) {
            out[j] = v;
        } else {
            (minimum ? c.peakMin : c.peakMax) = v;
            c.peakPending = true;
        }
    }
}

// Peak of every bucket, except that a parity bucket over which the signal both rose and fell
// by more than the threshold shows its minimum and passes its maximum to the next bucket.
void normal_detector(const Bins &b, const Walk &w, double *out, CarryRecord &c)
{
    for (int j = 0; j < w.positions(); ++j) {
        const bool output = j < w.count;
        const bool parity = ((w.parity + j) & 1) != 0;
        const Range r = bucket_range(w.position(j), w.x, w.lb, w.ub, b.n);
        const int first = r.usable ? r.lo : b.n / 2;

        // A maximum passed on from the bucket before is the starting level, so bins that begin
        // more than 0.38 dB below it already count as a fall.
        double runMax = c.normalMaxFlag ? c.normalMax : b.y[first];
        double runMin = b.y[first] - b.s(first);
        bool rose = false, fell = false;
        // A parity bucket begun in the previous step goes on with the minimum, rise and fall found
        // there, instead of judging its second half alone.
        if (c.normalMinFlag) {
            runMin = c.normalMin;
            rose = c.rose;
            fell = c.fell;
            c.normalMinFlag = false;
        }
        // For bins -70, -69.5, -70 the second exceeds -70 + 0.38 and marks a rise, and the third
        // is below -69.5 - 0.38 and marks a fall. The bucket then shows -70 and passes -69.5 on.
        if (parity && r.usable) {
            for (int i = r.lo; i <= r.hi && !(rose && fell); ++i) {
                const double y = b.y[i], s = b.s(i);
                // A spread above the threshold means that this one bin already covers both a rise
                // and a fall.
                if (s > kNormalThreshold)
                    rose = fell = true;
                if (y < runMax - kNormalThreshold)
                    fell = true;
                if (y > runMin + kNormalThreshold)
                    rose = true;
                runMax = std::max(runMax, y);
                runMin = std::min(runMin, y - s);
            }
        }

        double maximum;
        if (r.usable) {
            maximum = range_peak(b.y, r.lo, r.hi, false);
            if (c.normalMaxFlag)
                maximum = std::max(maximum, c.normalMax);
        } else if (c.normalMaxFlag) {
            maximum = c.normalMax;
        } else {
            maximum = output ? b.y[b.n / 2] : -kNoCarry;
        }
        // The passed maximum has been merged by now. The flag must be cleared before the block
        // below, which may set it again for the next bucket.
        c.normalMaxFlag = false;

        if (output) {
            if (parity && rose && fell) {
                out[j] = runMin;
                c.normalMaxFlag = true;
                c.normalMax = maximum;
            } else {
                out[j] = maximum;
            }
        } else {
            // The unfinished bucket hands over its maximum and, when it is a parity bucket, also
            // its minimum and the rise and fall seen so far, so that the next step can complete
            // the decision.
            c.normalMaxFlag = true;
            c.normalMax = maximum;
            if (parity) {
                c.normalMinFlag = true;
                c.normalMin = runMin;
                c.rose = rose;
                c.fell = fell;
            }
        }
    }
}

// Catmull-Rom interpolation of y (minus the spread when asked), indices clamped to the bins;
// the coefficients are recomputed only when the bin index changes.
class CatmullRom {
public:
    // Keeps a reference to the bins, which must outlive the object and hold at least one value.
    // Without a spread array, minusSpread has no effect.
    CatmullRom(const Bins &b, bool minusSpread) : b_(b), minus_(minusSpread && b.spread) {}

    double at(double p)
    {
        // The clamp keeps the index on the bins while t below stays unclamped, so a position
        // outside them is extrapolated from the cubic at that end.
        const int k = clamp_to_int(std::trunc(p), 0, b_.n - 1);
        if (k != k_) {
            k_ = k;
            const double ym = y(k - 1), y0 = y(k), y1 = y(k + 1), y2 = y(k + 2);
            m0_ = y0;
            // The slope at a bin is half the difference of its neighbours, and the cubic meets y0
            // at t = 0 and y1 at t = 1. For 0, 0, 1, 1 the coefficients are m1 = 0.5, a3 = -1, a2
            // = 1.5, which gives 0.5 halfway.
            m1_ = (y1 - ym) * 0.5;
            a3_ = (y2 - y0) * 0.5 + 2.0 * y0 + m1_ - 2.0 * y1;
            a2_ = y1 - a3_ - m1_ - y0;
        }
        const double t = p - k;
        return a3_ * t * t * t + a2_ * t * t + m1_ * t + m0_;
    }

private:
    double y(int i) const
    {
        i = std::min(std::max(i, 0), b_.n - 1);
        return minus_ ? b_.y[i] - b_.spread[i] : b_.y[i];
    }

    const Bins &b_;
    bool minus_;
    // No clamped index can equal this, so the first call computes the coefficients.
    int k_ = INT_MIN;
    double m0_ = 0.0, m1_ = 0.0, a2_ = 0.0, a3_ = 0.0;
};

// The first bucket takes a pending value from the previous step when its centre lies before
// this step's bins; the carry position leaves its value pending.
void cubic_interpolation(const Bins &b, const Walk &w, double *out, CarryRecord &c)
{
    CatmullRom cr(b, false);
    for (int j = 0; j < w.count; ++j) {
        const double p = w.position(j);
        out[j] = j == 0 && c.interpPending && p < w.lb ? c.interpValue : cr.at(p);
    }
    // A step that outputs no bucket keeps the pending value for a later one.
    if (w.count > 0)
        c.interpPending = false;
    if (w.carry) {
        const double p = w.position(w.count);
        // Only a centre that lies within this step is interpolated here; one beyond the upper
        // bound is left to the next step, which has bins around it.
        if (p <= w.ub) {
            c.interpPending = true;
            c.interpValue = cr.at(p);
        }
    }
}

// Interpolated maximum (bins) and minimum (bins - spread) curves; a parity bucket where they
// are more than the threshold apart shows the minimum and passes the maximum on.
void normal_interpolator(const Bins &b, const Walk &w, double *out, CarryRecord &c)
{
    // Without spread both curves are equal, and a bucket then shows its minimum only when a passed
    // maximum lies more than 0.38 dB above it.
    CatmullRom hi(b, false), lo(b, true);
    for (int j = 0; j < w.positions(); ++j) {
        const bool output = j < w.count;
        const bool parity = ((w.parity + j) & 1) != 0;
        const double p = w.position(j);
        double maximum, minimum;
        if (j == 0 && c.interpPending && p < w.lb) {
            maximum = c.interpValue;
            minimum = c.interpMin;
        } else {
            maximum = hi.at(p);
            minimum = lo.at(p);
        }
        if (j == 0 && output)
            c.interpPending = false;
        if (c.normalMaxFlag) {
            maximum = std::max(maximum, c.normalMax);
            c.normalMaxFlag = false;
        }
        if (output) {
            if (parity && maximum - minimum > kNormalThreshold) {
                out[j] = minimum;
                c.normalMaxFlag = true;
                c.normalMax = maximum;
            } else {
                out[j] = maximum;
            }
        } else if (p <= w.ub) {
            // A maximum passed on from the bucket before is already merged into interpValue, so it
            // travels with the pending value.
            c.interpPending = true;
            c.interpValue = maximum;
            c.interpMin = minimum;
        }
    }
}

double scale_factor(int averageScale) { return averageScale == OSTREL_SCALE_VOLTAGE ? 20.0 : 10.0; }
bool linear_scale(int averageScale)
{
    return averageScale == OSTREL_SCALE_POWER || averageScale == OSTREL_SCALE_VOLTAGE;
}

// Bins averaged with their overlap with each bucket as weight, on the given scale. The bins
// are converted to that scale in place.
void average_detector(const Bins &b, const Walk &w, double *out, CarryRecord &c, int averageScale)
{
    if (linear_scale(averageScale)) {
        // 10^(y / f) as exp(y ln10 / f): the same to a few ulps and several times faster.
        const double k = 2.302585092994046 / scale_factor(averageScale);
        for (int i = 0; i < b.n; ++i)
            b.y[i] = std::exp(b.y[i] * k);
    }
    for (int j = 0; j < w.positions(); ++j) {
        const double p = w.position(j);
        // The bucket's interval, cut to the bounds. With x = 2.5 and p = 5 it runs from 3.75 to
        // 6.25, and bins 4, 5 and 6 weigh 0.75, 1 and 0.75, together 2.5.
        const double a = std::max(w.lb, p - w.x * 0.5);
        const double e = std::min(w.ub, p + w.x * 0.5);
        double sum = 0.0, total = 0.0;
        // The carry holds the undivided sum and its weight, so both parts of a split bucket count
        // by their true width.
        if (c.averagePending) {
            sum = c.averageSum;
            total = c.averageWeight;
            c.averagePending = false;
        }
        const int lo = clamp_to_int(std::floor(a + 0.5), 0, b.n - 1);
        // The lower limit -1 leaves the loop empty when the interval ends before the first bin.
        const int hi = clamp_to_int(std::floor(e + 0.5), -1, b.n - 1);
        for (int i = lo; i <= hi; ++i) {
            const double weight = std::min(e, i + 0.5) - std::max(a, i - 0.5);
            if (weight > 0.0) {
                sum += weight * b.y[i];
                total += weight;
            }
        }
        if (j < w.count) {
            // Without any overlap the sum is 0. That stays 0 on the dB scale, while the linear
            // scales bring it to the floor below.
            out[j] = total > 0.0 ? sum / total : sum;
        } else {
            c.averagePending = true;
            c.averageSum = sum;
            c.averageWeight = total;
        }
    }
    // Only finished buckets go back to dB. The carried sum stays linear, because the next step
    // adds its linear bins to it.
    if (linear_scale(averageScale)) {
        const double f = scale_factor(averageScale);
        for (int j = 0; j < w.count; ++j)
            out[j] = f * std::log10(std::max(out[j], kLinearFloor));
    }
}

// Raises (lowers) every bucket that holds a local extremum of the bins in [lb, ub] to the
// extremum's refined value, so that narrow peaks between bucket centres are not lost. The
// bucket of bin position q is floor((q - n/2) / x + centre + 0.5) - first.
void extremum_overlay(const Bins &b, double lb, double ub, double x, double centre, int first,
                      double *out, int count, bool minimum)
{
    // The first and last bins are left out, since the test and the parabola read a neighbour on
    // each side.
    const int from = std::max(1, clamp_to_int(std::ceil(lb), 0, INT_MAX));
    const int to = std::min(b.n - 2, clamp_to_int(std::floor(ub), -1, INT_MAX));
    const int mid = b.n / 2;
    for (int i = from; i <= to; ++i) {
        const double y = b.y[i];
        // Equality counts too, so a flat top of two equal bins is still found.
        const bool extremum =
            minimum ? y <= b.y[i - 1] && y <= b.y[i + 1] : y >= b.y[i - 1] && y >= b.y[i + 1];
        if (!extremum)
            continue;
        double offset;
        const double v = parabola_peak(b.y, i, &offset);
        // With mid = 512, x = 2, centre = 10 and first = 8, a peak at bin 515.2 gives floor(1.6 +
        // 10.5) - 8 = 4. The refined position decides, so a peak near a border may go to the
        // bucket beside that of its bin.
        const double k = std::floor((i + offset - mid) / x + centre + 0.5) - first;
        if (!(k >= 0.0 && k < count))
            continue;
        double &o = out[static_cast<int>(k)];
        o = minimum ? std::min(o, v) : std::max(o, v);
    }
}

// Detector methods and the table that picks one per detector from the geometry.
enum class Method {
    None,
    Peak,
    NegativePeak,
    Cubic,
    CubicOverMax,
    CubicOverMin,
    EdgeBin,
    Average,
    Normal,
    NormalInterp,
};

// What the choosers go by. At 3 bins per bucket or fewer a search over whole bins is too coarse,
// so the peak detectors interpolate and then overlay the local extrema.
struct Shape {
    double binsPerBucket;
    double bucketsPerStep;
    bool spread;
};

using Chooser = Method (*)(const Shape &);
// One chooser per detector, OSTREL_DETECTOR_PEAK ... OSTREL_DETECTOR_NORMAL in order.
// clang-format off
constexpr Chooser kStepDispatch[] = {
    [](const Shape &s) { return s.binsPerBucket > 3.0 ? Method::Peak : Method::CubicOverMax; },
    [](const Shape &s) { return s.bucketsPerStep >= 1.0 ? Method::Cubic : Method::EdgeBin; },
    [](const Shape &s) { return s.binsPerBucket > 3.0 ? Method::NegativePeak : Method::CubicOverMin; },
    [](const Shape &s) { return s.binsPerBucket > 1.0 ? Method::Average : Method::Cubic; },
    [](const Shape &s) {
        // With a spread each bin already carries its own range, so more than one bin per bucket is
        // enough here instead of more than three.
        if (s.binsPerBucket > 3.0 || (s.spread && s.binsPerBucket > 1.0))
            return Method::Normal;
        return s.spread ? Method::NormalInterp : Method::CubicOverMax;
    },
};
// clang-format on
constexpr int kDetectors = OSTREL_DETECTOR_NORMAL + 1;
static_assert(OSTREL_DETECTOR_PEAK == 0 &&
                  sizeof(kStepDispatch) / sizeof(kStepDispatch[0]) == kDetectors,
              "one chooser per detector");

// An unknown detector gives None, for which convert writes zeros.
Method step_method(int detector, const Shape &s)
{
    return detector >= 0 && detector < kDetectors ? kStepDispatch[detector](s) : Method::None;
}

// A copy of the geometry last planned by any BuckInterp; setDirective overwrites it.
BucketGeometry g_geometry;

}  // namespace

const BucketGeometry &publishedGeometry() { return g_geometry; }

// ---------------------------------------------------------------------------------------------
// ConvChunk
// ---------------------------------------------------------------------------------------------

ConvChunk::ConvChunk(int capacity) : NamedObject("ConvChunk", 0)
{
    buckets.reserve(capacity, false, false);
    nameVectors();
}

// Bins and spread are left in place. Resetting the edges and lock indices keeps exchangeEdges from
// drawing skirts of an earlier sweep.
void ConvChunk::clear()
{
    buckets.setLength(0);
    lockCount = 0;
    leftEdge = rightEdge = false;
    leftLock = rightLock = -1;
}

// Storage registers when it first obtains memory: the names are given again after fills.
void ConvChunk::nameVectors()
{
    bins.setRegistryName("CC BinVec");
    buckets.setRegistryName("CC BuckVec");
    spread.setRegistryName("CC ExBinVec");
}

// ---------------------------------------------------------------------------------------------
// BuckInterp
// ---------------------------------------------------------------------------------------------

BuckInterp::BuckInterp(int capacity)
    : NamedObject("BuckInterp", 0), c0_(capacity), c1_(capacity),
      c2_(capacity), chunks_{&c0_, &c1_, &c2_}
{
}

// Keeps the pointer without copying, so the directive must outlive its use here; null makes
// convert and the lock stage do nothing. The geometry is computed once, so a directive changed in
// place has to be set again.
void BuckInterp::setDirective(const FFTDirective *directive)
{
    directive_ = directive;
    if (!directive)
        return;
    const FFTDirective &d = *directive;
    geometry_.binsPerBucket = d.bucketSpacing() / d.binWidth();
    geometry_.bucketsPerStep = d.points() * d.stepWidth() / d.totalSpan();
    // Half of what the steps cover beyond the span, in buckets. Five 1 MHz steps over 4 MHz with
    // 40 kHz buckets give 0.25 x 4 MHz x 0.5 / 40 kHz = 12.5.
    geometry_.overshoot =
        (d.steps() * d.stepWidth() / d.totalSpan() - 1.0) * d.totalSpan() * 0.5 / d.bucketSpacing();
    g_geometry = geometry_;
    flags_.assign(static_cast<size_t>(d.points()) + 2, 0);
}

// Needed before a new sweep: the step count, the last bucket, the carries and the lock marks all
// run on from step to step. Directive and geometry stay.
void BuckInterp::reset()
{
    counter_ = 0;
    for (ConvChunk *c : chunks_)
        c->clear();
    carry_ = CarryRecord();
    lastBucket_ = -1;
    std::fill(flags_.begin(), flags_.end(), 0);
}

// The three chunks are used in turn. convert advances the counter, so after it this returns the
// chunk of the following step; take the references to both chunks before finishStep.
ConvChunk &BuckInterp::current()
{
    ConvChunk &c = *chunks_[counter_ % 3];
    c.stepNumber = std::max(counter_ + 1, 1);
    return c;
}

ConvChunk &BuckInterp::previous()
{
    // Adding 2 instead of subtracting 1 keeps the index from going negative at counter 0.
    ConvChunk &c = *chunks_[(counter_ + 2) % 3];
    c.stepNumber = std::max(counter_, 1);
    return c;
}

bool BuckInterp::lastBucketReached() const
{
    return directive_ && lastBucket_ + 1 >= directive_->points();
}

// Trace position of the centre of step s, counted from 1. With 25 buckets per step and an
// overshoot of 12.5, step 3 of 5 is centred on 62.5 - 0.5 - 12.5 = 49.5, the middle of points 0
// ... 99.
double BuckInterp::stepCentre(int s) const
{
    return (s - 0.5) * geometry_.bucketsPerStep - 0.5 - geometry_.overshoot;
}

// The result counts from the chunk's first bucket; add firstBucket for a trace position. It
// depends on convert having set firstBucket for this step.
double BuckInterp::bucketPosition(const ConvChunk &chunk, double bin) const
{
    const int n = chunk.bins.points();
    return (bin - n / 2) / geometry_.binsPerBucket + stepCentre(chunk.stepNumber) -
           chunk.firstBucket;
}

// Turns the step's bins into the trace points that end within it and leaves the bucket on its
// right border in the carry. Steps must come in order, as first continues from lastBucket_ and the
// carry belongs to the step just before.
void BuckInterp::convert(ConvChunk &chunk)
{
    if (!directive_)
        return;
    const FFTDirective &d = *directive_;
    ++counter_;
    const int points = d.points();
    const int s = chunk.stepNumber;
    // Right edge of the step in trace positions. At 25 buckets per step and an overshoot of 12.5,
    // step 1 ends at 12: bucket 11 ends at 11.5 and is complete, and bucket 12 straddles the edge.
    const double b = s * geometry_.bucketsPerStep - 0.5 - geometry_.overshoot;
    int last = clamp_to_int(std::floor(b - 0.5), -1, points);
    int straddle = clamp_to_int(std::floor(b + 0.5), -1, points);
    // The last step takes all remaining points, so rounding cannot leave the end of the trace
    // unwritten. With last equal to straddle, nothing is carried out of the sweep.
    if (counter_ >= d.steps() || last >= points || straddle >= points)
        last = straddle = points - 1;
    const int first = lastBucket_ + 1;
    // A step narrower than a bucket may complete none; the length is then 0 and its bins reach the
    // trace only through the carry.
    const int length = std::max(0, last - lastBucket_);
    chunk.firstBucket = first;
    chunk.buckets.resize(length, false);
    // If the storage could not be obtained the vector is shorter than asked, and only what exists
    // is written.
    const int count = std::min(length, chunk.buckets.points());
    double *out = chunk.buckets.data();

    Bins bins;
    bins.y = chunk.bins.isComplex() ? nullptr : chunk.bins.data();
    bins.n = bins.y ? chunk.bins.points() : 0;
    // A spread shorter than the bins is ignored as a whole, since the detectors index it with
    // every bin.
    const bool spread = bins.n > 0 && !chunk.spread.isComplex() && chunk.spread.points() >= bins.n;
    bins.spread = spread ? chunk.spread.data() : nullptr;

    const double x = geometry_.binsPerBucket;
    const double centre = stepCentre(s);
    const int mid = bins.n / 2;
    const double halfCore = d.stepWidth() / d.binWidth() * 0.5;
    Walk w;
    w.x = x;
    // The inverse of bucketPosition. With x = 4, bucket 12 lies at mid + 50 in step 1 (centre
    // -0.5) and at mid - 50 in step 2 (centre 24.5), on the shared border of two 100-bin steps.
    w.p0 = (first - centre) * x + mid;
    w.lb = mid - halfCore;
    w.ub = mid + halfCore;
    w.count = count;
    // The carry position is walked only when a straddling bucket follows and the output is
    // complete; otherwise its partial result would belong to a different bucket.
    w.carry = count == length && length < straddle - first + 1;
    w.parity = first & 1;

    const Method m = bins.n > 0 ? step_method(d.detector(), {x, geometry_.bucketsPerStep, spread})
                                : Method::None;
    switch (m) {
    case Method::Peak:
        peak_detector(bins, w, out, carry_, false);
        break;
    case Method::NegativePeak:
        peak_detector(bins, w, out, carry_, true);
        break;
    case Method::Cubic:
        cubic_interpolation(bins, w, out, carry_);
        break;
    case Method::CubicOverMax:
    case Method::CubicOverMin:
        cubic_interpolation(bins, w, out, carry_);
        extremum_overlay(bins, w.lb, w.ub, x, centre, first, out, count, m == Method::CubicOverMin);
        break;
    case Method::EdgeBin:
        if (count > 0)
            out[0] = bins.y[clamp_to_int(std::ceil(w.lb), 0, bins.n - 1)];
        break;
    // On the power and voltage scales this leaves chunk.bins linear, so a search for locks in dB
    // values has to come before it.
    case Method::Average:
        average_detector(bins, w, out, carry_, d.averageScale());
        break;
    case Method::Normal:
        normal_detector(bins, w, out, carry_);
        break;
    case Method::NormalInterp:
        normal_interpolator(bins, w, out, carry_);
        break;
    case Method::None:
        std::fill(out, out + count, 0.0);
        break;
    }
    // Advances by the planned length even if fewer buckets were stored, so later steps keep their
    // trace indices.
    lastBucket_ += length;
    chunk.nameVectors();
}

// Has to run on the chunk before finishStep, which draws from the locks and edge marks stored
// here. Old results are cleared first, so an early return leaves no locks behind.
int BuckInterp::findLocks(ConvChunk &chunk, const SiglockFactory &finder)
{
    chunk.lockCount = 0;
    chunk.leftEdge = chunk.rightEdge = false;
    chunk.leftLock = chunk.rightLock = -1;
    const int n = chunk.bins.isComplex() ? 0 : chunk.bins.points();
    if (!directive_ || n <= 0)
        return 0;
    const double half = directive_->stepWidth() / directive_->binWidth() * 0.5;
    const double lb = n / 2 - half, ub = n / 2 + half;
    // The index range is widened outwards to whole bins, while the exact step borders are passed
    // along as lb and ub.
    const int count = findSignals(finder, chunk.bins, clamp_to_int(std::floor(lb), 0, n - 1),
                                  clamp_to_int(std::ceil(ub), 0, n - 1), lb, ub, chunk.locks,
                                  ConvChunk::kMaxLocks);
    chunk.lockCount = count;
    if (count > 0 && directive_->lockEdges())
        markEdges(chunk);
    return count;
}

void BuckInterp::markEdges(ConvChunk &chunk)
{
    chunk.leftEdge = chunk.rightEdge = false;
    chunk.leftLock = chunk.rightLock = -1;
    if (!directive_ || chunk.lockCount <= 0)
        return;
    const FFTDirective &d = *directive_;
    // Skipped when the resolution bandwidth is below half a bucket.
    if (!(d.rbw() >= d.bucketSpacing() * 0.5))
        return;
    const DspVector &shape = d.fdShape();
    const int len = shape.isComplex() ? 0 : shape.points();
    const double *s = shape.data();
    if (!s || len <= 0)
        return;
    const int n = chunk.bins.points();
    const double half = d.stepWidth() / d.binWidth() * 0.5;
    const double lb = n / 2 - half, ub = n / 2 + half;
    // FFT bins per window bin, above 1 for a zero-padded transform. With 4096 / 1024 = 4, a
    // right-hand distance of 6 bins is 1.5 window bins, shape sample 96.
    const double r = static_cast<double>(d.fftLength()) / d.windowLength();
    auto strong = [&](double windowBins) {
        const int i =
            clamp_to_int(windowBins * kShapePerWindowBin, 0, std::min(kShapeLast, len - 1));
        return 10.0 * std::log10(s[i]) >= kSkirtFloor;
    };
    // Only the first lock within reach is tested; the search ends there even if its skirt is too
    // weak at the edge. The loop below does the same from the other end.
    for (int i = 0; i < chunk.lockCount; ++i) {
        const double dist = chunk.locks[i].position() - lb;
        if (dist <= kEdgeReach) {
            if (strong((dist + 1.0) / r)) {
                chunk.leftEdge = true;
                chunk.leftLock = i;
            }
            break;
        }
    }
    for (int i = chunk.lockCount - 1; i >= 0; --i) {
        const double dist = ub - chunk.locks[i].position();
        if (dist <= kEdgeReach) {
            if (strong(dist / r)) {
                chunk.rightEdge = true;
                chunk.rightLock = i;
            }
            break;
        }
    }
}

// A lock level goes into bucket k when it is higher; a bucket no lock has marked yet counts
// 1 dB lower, so a lock's level replaces a detector value that overshoots it slightly.
void BuckInterp::raiseMarked(ConvChunk &chunk, int k, double value)
{
    // With a detector value of -49.5 a first lock of -50.2 beats -50.5, replaces it and marks the
    // bucket. A second lock of -50.6 then has to beat -50.2 itself and changes nothing.
    const int count = chunk.buckets.points();
    if (k < 0 || k >= count)
        return;
    // The marks are kept by trace index, not by chunk index, so they hold for the whole sweep
    // until reset or setDirective.
    const long t = static_cast<long>(chunk.firstBucket) + k;
    const bool marked = t >= 0 && t < static_cast<long>(flags_.size()) && flags_[t];
    double &o = chunk.buckets.data()[k];
    if (value > (marked ? o : o - 1.0)) {
        o = value;
        if (t >= 0 && t < static_cast<long>(flags_.size()))
            flags_[t] = 1;
    }
}

void BuckInterp::renderLocks(ConvChunk &chunk)
{
    if (!directive_)
        return;
    const FFTDirective &d = *directive_;
    const int detector = d.detector();
    if (detector != OSTREL_DETECTOR_PEAK && detector != OSTREL_DETECTOR_SAMPLE &&
        detector != OSTREL_DETECTOR_NORMAL)
        return;
    const int count = chunk.buckets.points();
    double *out = chunk.buckets.data();
    // A lock of an earlier step whose bucket lay beyond that step's output lands in the first
    // bucket of this one. It waits while a step has no buckets.
    if (carry_.lockPending && count > 0) {
        out[0] = std::max(out[0], carry_.lockValue);
        carry_.lockPending = false;
    }
    const int n = chunk.bins.points();
    const double *y = chunk.bins.data();
    if (!y || chunk.bins.isComplex())
        return;
    const bool byPeak = detector == OSTREL_DETECTOR_PEAK ||
                        (detector == OSTREL_DETECTOR_NORMAL &&
                         d.rbw() >= d.bucketSpacing() * FFTDirective::kNarrowRbwSpacings);
    for (int i = 0; i < chunk.lockCount; ++i) {
        const SignalRecord &r = chunk.locks[i];
        const double pos = r.position();
        const double level = r.correctedLevel();
        // The side bins lie at least 0.1 bin from the lock, which keeps the parabola's
        // denominators away from 0. Position 100.5 uses bins 100 and 101, and 100.05 uses 99 and
        // 101.
        const double il = std::floor(pos - 0.1), ir = std::floor(pos + 1.1);
        if (!(il >= 0.0 && ir <= n - 1.0))
            continue;
        const int kl = static_cast<int>(il), kr = static_cast<int>(ir);
        // Parabola through the side bins and the level, in relative bucket positions.
        const double ul = bucketPosition(chunk, il), up = bucketPosition(chunk, pos),
                     ur = bucketPosition(chunk, ir);
        const double yl = y[kl], yr = y[kr];
        auto parabola = [&](double u) {
            return yl * (u - up) * (u - ur) / ((ul - up) * (ul - ur)) +
                   level * (u - ul) * (u - ur) / ((up - ul) * (up - ur)) +
                   yr * (u - ul) * (u - up) / ((ur - ul) * (ur - up));
        };
        double peakBucket = std::floor(up + 0.5);
        // The sample detector shows the curve at each bucket centre, so the detector's values
        // between the side bins are replaced, downwards as well.
        if (detector == OSTREL_DETECTOR_SAMPLE) {
            const int from = clamp_to_int(std::ceil(ul), 0, count);
            const int to = clamp_to_int(std::floor(ur), -1, count - 1);
            for (int k = from; k <= to; ++k)
                out[k] = parabola(k);
        } else if (byPeak) {
            const int from = clamp_to_int(std::floor(ul + 0.5), 0, count);
            const int to = clamp_to_int(std::floor(ur + 0.5), -1, count - 1);
            // Beside the peak the curve is read at the bucket edge facing it, half a bucket
            // nearer, where it is highest within that bucket. The peak bucket itself takes the
            // lock level.
            for (int k = from; k <= to; ++k) {
                if (k < peakBucket)
                    out[k] = parabola(k + 0.5);
                else if (k > peakBucket)
                    out[k] = parabola(k - 0.5);
            }
            if (peakBucket >= 0.0 && peakBucket < count)
                raiseMarked(chunk, static_cast<int>(peakBucket), level);
        } else {
            // Narrow normal detector: the level goes to the even trace index.
            const double even = 2.0 * std::floor((chunk.firstBucket + up + 1.5) * 0.5);
            // Odd buckets may show minima, so peaks belong on even ones. Trace position 6.4 gives
            // 2 x floor(3.95) = 6 and 6.6 gives 2 x floor(4.05) = 8.
            peakBucket = even - chunk.firstBucket;
            if (peakBucket >= 0.0 && peakBucket < count)
                raiseMarked(chunk, static_cast<int>(peakBucket), level);
        }
        // The bucket belongs to a later step; of several such locks the highest level is kept.
        if (peakBucket >= count) {
            carry_.lockValue = carry_.lockPending ? std::max(carry_.lockValue, level) : level;
            carry_.lockPending = true;
        }
    }
}

// Continues the window skirt of a lock near the shared border into the neighbouring step. prev is
// changed too, so its buckets are final only after the following step has been finished.
void BuckInterp::exchangeEdges(ConvChunk &prev, ConvChunk &cur)
{
    if (!directive_ || geometry_.bucketsPerStep < 2.0)
        return;
    const FFTDirective &d = *directive_;
    const DspVector &shape = d.fdShape();
    const int len = std::min(shape.isComplex() ? 0 : shape.points(), kShapeLast + 1);
    const double *s = shape.data();
    if (!s || len <= 0)
        return;
    // Shape samples per bucket of distance.
    const double perBucket = geometry_.binsPerBucket /
                             (static_cast<double>(d.fftLength()) / d.windowLength()) *
                             kShapePerWindowBin;
    // Walks the buckets of `into` away from the lock at trace coordinate at.
    auto extend = [&](ConvChunk &into, double at, double level, int from, int step) {
        // At 4 bins per bucket and 4 FFT bins per window bin, one bucket is 64 shape samples, so a
        // skirt reaches less than 4 buckets from its lock.
        const int count = into.buckets.points();
        double *out = into.buckets.data();
        for (int k = from; k >= 0 && k < count; k += step) {
            const double dist = std::fabs(into.firstBucket + k - at);
            const double idx = dist * perBucket;
            if (!(idx < kShapeLast) || idx >= len)
                break;
            const double rel = 10.0 * std::log10(s[static_cast<int>(idx)]);
            const double v = rel + level;
            // The walk ends at the first bucket already above the skirt, or once the shape has
            // dropped to -60 dB, so measured values are only ever raised.
            if (!(v >= out[k] && rel > kSkirtFloor))
                break;
            out[k] = v;
        }
    };
    if (prev.rightEdge && prev.rightLock >= 0 && prev.rightLock < prev.lockCount) {
        const SignalRecord &r = prev.locks[prev.rightLock];
        extend(cur, prev.firstBucket + bucketPosition(prev, r.position()), r.correctedLevel(), 0,
               1);
    }
    if (cur.leftEdge && cur.leftLock >= 0 && cur.leftLock < cur.lockCount) {
        const SignalRecord &r = cur.locks[cur.leftLock];
        extend(prev, cur.firstBucket + bucketPosition(cur, r.position()), r.correctedLevel(),
               prev.buckets.points() - 1, -1);
    }
}

// The order matters: convert sets firstBucket and fills the buckets, renderLocks then works on
// those values, and exchangeEdges compares its skirts with the finished result.
void BuckInterp::finishStep(ConvChunk &cur, ConvChunk &prev)
{
    convert(cur);
    if (!directive_)
        return;
    if (directive_->lockRender())
        renderLocks(cur);
    if (directive_->lockEdges())
        exchangeEdges(prev, cur);
}

}  // namespace ostrel

// ---------------------------------------------------------------------------------------------
// Export
// ---------------------------------------------------------------------------------------------

extern "C" void processBinsToBuckets(int nBins, double *bins, int nBuckets, double *buckets,
                                     double binSpacing, double bucketSpacing, int detector,
                                     int averageScale)
{
    ostrel::guarded([&] {
        using namespace ostrel;
        if (nBins < 1 || nBuckets < 1 || !bins || !buckets)
            return;
        if (!(binSpacing > 0.0) || !(bucketSpacing > 0.0) || !std::isfinite(binSpacing) ||
            !std::isfinite(bucketSpacing))
            return;
        const double x = bucketSpacing / binSpacing;
        if (!(x > 0.0) || !std::isfinite(x))
            return;
        // The last bucket centred on or before the last bin. 101 bins at 2.5 bins per bucket give
        // 100 / 2.5 = 40, so buckets 0 ... 40 are converted and m is 41.
        const double last = std::floor((nBins - 1) * binSpacing / bucketSpacing);
        const int m = clamp_to_int(last + 1.0, 1, nBuckets);

        Bins b;
        b.y = bins;
        b.n = nBins;
        Walk w;
        w.p0 = 0.0;
        w.x = x;
        w.lb = 0.0;
        // Just below nBins, so rounding down gives the last bin, nBins - 1.
        w.ub = nBins - 1e-10;
        w.count = m;
        // A fresh record for each call, and w.carry stays false, so nothing passes between calls.
        // The normal detector still uses it to hand a maximum to the next bucket.
        CarryRecord carry;
        switch (detector) {
        case OSTREL_DETECTOR_PEAK:
        case OSTREL_DETECTOR_NEGATIVE_PEAK:
            if (x > 3.0)
                peak_detector(b, w, buckets, carry, detector == OSTREL_DETECTOR_NEGATIVE_PEAK);
            else
                cubic_interpolation(b, w, buckets, carry);
            break;
        case OSTREL_DETECTOR_NORMAL:
            if (x > 3.0)
                normal_detector(b, w, buckets, carry);
            else
                cubic_interpolation(b, w, buckets, carry);
            break;
        case OSTREL_DETECTOR_AVERAGE:
            if (x > 1.0) {
                // The last bin's cell ends at nBins - 0.5, so this bound does not cut it. The
                // lower bound 0 halves bin 0: at x = 2, bucket 0 weighs bins 0 and 1 with 0.5
                // each.
                w.ub = nBins;
                average_detector(b, w, buckets, carry, averageScale);
            } else {
                cubic_interpolation(b, w, buckets, carry);
            }
            break;
        default:
            cubic_interpolation(b, w, buckets, carry);
            break;
        }
        // A random value of 0 gives -80 dB and 32767 gives -70 dB.
        for (int i = m; i < nBuckets; ++i)
            buckets[i] = (rand15() / 32767.0 - 0.5) * 10.0 - 75.0;
    });
}
