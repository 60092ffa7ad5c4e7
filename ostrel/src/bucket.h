// Bins to buckets: the signal-lock finder, the conversion buffers of one LO step and the
// converter that turns every step's bins into its share of the trace with one of five
// detectors, finishing a bucket that straddles two steps in the next step.
#ifndef OSTREL_BUCKET_H
#define OSTREL_BUCKET_H

#include <vector>

#include "directive.h"
#include "object.h"

namespace ostrel {

// ---------------------------------------------------------------------------------------------
// Signal records and the signal-lock finder
// ---------------------------------------------------------------------------------------------

// A narrow signal found in a bin vector.
struct SignalRecord {
    int peakBin = 0;
    double peakOffset = 0.0;  // true peak - peakBin, in bins (negative: to the left)
    int firstBin = 0;         // bins covered by the signal
    int lastBin = 0;
    double level = 0.0;  // peak bin corrected for the window's loss at peakOffset
    double peakCorrection = 0.0;
    unsigned char active = 0;
    double appliedCorrection = 0.0;

    double position() const { return peakBin + peakOffset; }
    double correctedLevel() const { return level - appliedCorrection; }
};

// Looks along a bin vector for neighbourhoods shaped like the window's frequency response.
class SiglockFactory : public NamedObject {
public:
    // How far below (or above) the peak a bin at `offset` bins may lie when the true peak is
    // within +-0.55 bins of the peak bin.
    struct Bound {
        int offset = 0;
        double lowerRatio = 0.0, upperRatio = 0.0;  // linear power
        double lowerDiff = 0.0, upperDiff = 0.0;    // dB
    };

    SiglockFactory();

    // shape: the window's power response normalised to 1 at zero frequency (not owned);
    // x: transform bins per window bin. Recomputes the bounds only when the shape, its check
    // value or x changed. A shape that cannot serve the bounds (empty, shorter than they
    // reach, or not a positive axis step) or an x that is not a finite number above 0 leaves
    // the finder unconfigured.
    void configure(const DspVector *shape, double x);
    // The first signal whose peak bin lies in start ... last. Fills record and sets active;
    // clears active and returns false when there is none (or the finder is unconfigured).
    // bins are in dB when their yUnit is 1, else linear power.
    bool find(SignalRecord &record, int start, int last, const DspVector &bins) const;
    bool find(SignalRecord &record, int start, int last, const double *bins, int n,
              bool decibels) const;
    static void clear(SignalRecord &record) { record.active = 0; }
    // The correction vector interpolated at the record's true peak, stored as peakCorrection.
    static double peakCorrectionFrom(SignalRecord &record, const DspVector &correction);
    static void setApplied(SignalRecord &record, double value) { record.appliedCorrection = value; }

    bool configured() const { return configured_; }
    const Bound &bound(int i) const { return bounds_[i]; }  // 0: offset 1, 1: half, 2: full
    int fullOffset() const { return fullOffset_; }
    int halfOffset() const { return bounds_[1].offset; }
    double samplesPerBin() const { return samplesPerBin_; }
    int plateau() const { return plateau_; }

private:
    bool pass(const Bound &b, double v, double p, bool decibels, double *ratio) const;
    // Offset of the true peak in shape samples from the ratio of the half-offset neighbours;
    // *whole and *fraction give its magnitude for the level correction.
    double offsetFrom(double h, const double *s, int len, int *whole, double *fraction) const;

    bool configured_ = false;
    const DspVector *shape_ = nullptr;
    double check_ = -987.654;
    double x_ = 0.0;
    double reciprocal_ = 0.0;
    double shapeStep_ = 0.0;
    int plateau_ = 0;
    bool flat_ = false;
    double widthFactor_ = 1.9;
    int fullOffset_ = 2;
    double samplesPerBin_ = 0.0;
    int samplesPerBinCeil_ = 0;
    Bound bounds_[3];
    // Configuration key
    const DspVector *keyShape_ = nullptr;
    double keyCheck_ = 1234.0;
    double keyX_ = 1234.0;
    double keyWidth_ = 1234.0;
};

// Fills records one after another with the signals whose peak bins lie in start ... last,
// each search starting past the previous signal; stops when none is found, max are filled or
// a signal's true peak lies outside lb ... ub (that record is cleared). Returns the count.
int findSignals(const SiglockFactory &finder, const DspVector &bins, int start, int last, double lb,
                double ub, SignalRecord *records, int max);

// ---------------------------------------------------------------------------------------------
// Conversion buffers and the bins-to-buckets converter
// ---------------------------------------------------------------------------------------------

// The partial results that link a step to the next.
struct CarryRecord {
    bool peakPending = false;
    double peakMax = -999.0, peakMin = -999.0;
    bool normalMaxFlag = false;
    double normalMax = -999.0;
    bool normalMinFlag = false;
    double normalMin = 0.0;
    bool rose = false, fell = false;
    bool interpPending = false;
    double interpValue = 0.0, interpMin = 0.0;
    bool averagePending = false;
    double averageSum = 0.0, averageWeight = 0.0;
    bool lockPending = false;
    double lockValue = 0.0;
};

class ConvChunk : public NamedObject {
public:
    static constexpr int kLockRecords = 51;
    static constexpr int kMaxLocks = 50;

    // The bucket vector reserves storage for capacity buckets.
    explicit ConvChunk(int capacity);

    // Emptied: no buckets, no locks, no edge marks.
    void clear();
    void nameVectors();

    int stepNumber = 0;
    int firstBucket = 0;  // trace index of bucket 0
    int lockCount = 0;
    SignalRecord locks[kLockRecords];
    bool leftEdge = false;
    bool rightEdge = false;
    int leftLock = -1;  // the lock behind each edge mark
    int rightLock = -1;
    DspVector bins;  // the step's kept bins, dB
    DspVector buckets;
    DspVector spread;  // per bin maximum - minimum over the dwell, or empty
};

// The plan's bucket geometry, published whenever a converter is attached to a plan.
struct BucketGeometry {
    double binsPerBucket = 0.0;
    double bucketsPerStep = 0.0;
    double overshoot = 0.0;  // half the coverage of the steps beyond the span, in buckets
};
const BucketGeometry &publishedGeometry();

class BuckInterp : public NamedObject {
public:
    explicit BuckInterp(int capacity);

    void setDirective(const FFTDirective *directive);
    // Sweep start: no conversions, chunks emptied, carries reset, no bucket produced.
    void reset();
    // The buffer of the step being converted next and the one before it, with their step
    // numbers set.
    ConvChunk &current();
    ConvChunk &previous();
    ConvChunk &chunk(int i) { return *chunks_[i % 3]; }

    // Converts one step's bins into the buckets that fall into its part of the span.
    void convert(ConvChunk &chunk);
    // Locks of the step's core into the chunk's records (and its edge marks when the plan
    // exchanges edges); returns how many were found.
    int findLocks(ConvChunk &chunk, const SiglockFactory &finder);
    void markEdges(ConvChunk &chunk);
    // Redraws the chunk's locks into its buckets (peak, sample and normal detectors).
    void renderLocks(ConvChunk &chunk);
    // Extends a lock near a step edge into the neighbour step's buckets along the window
    // shape.
    void exchangeEdges(ConvChunk &previous, ConvChunk &current);
    // convert, then the rendering and the edge exchange when the plan asks for them.
    void finishStep(ConvChunk &current, ConvChunk &previous);

    bool lastBucketReached() const;
    int conversions() const { return counter_; }
    int lastBucket() const { return lastBucket_; }
    const CarryRecord &carry() const { return carry_; }
    const BucketGeometry &geometry() const { return geometry_; }
    const FFTDirective *directive() const { return directive_; }

private:
    // Bucket coordinate (trace index) of the centre bin of step s.
    double stepCentre(int s) const;
    // Relative bucket position in chunk of a bin position.
    double bucketPosition(const ConvChunk &chunk, double bin) const;
    void raiseMarked(ConvChunk &chunk, int k, double value);

    const FFTDirective *directive_ = nullptr;
    ConvChunk c0_, c1_, c2_;
    ConvChunk *chunks_[3];
    int counter_ = 0;
    int lastBucket_ = -1;
    CarryRecord carry_;
    BucketGeometry geometry_;
    std::vector<unsigned char> flags_;
};

}  // namespace ostrel

#endif
