// Bins to buckets: the conversion buffers of one LO step and the converter that turns every
// step's bins into its share of the trace with one of five detectors, finishing a bucket that
// straddles two steps in the next step, and redrawing the signals the finder locked on.
#ifndef OSTREL_BUCKET_H
#define OSTREL_BUCKET_H

#include <vector>

#include "directive.h"
#include "object.h"
#include "siglock.h"

namespace ostrel {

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
