// Dwell and chunk processing: every acquired record becomes a power spectrum around its step
// centre; the acquisitions of one step are averaged and held; the IF response is removed; the
// bins become buckets and the buckets join the trace.
#ifndef OSTREL_DWELL_H
#define OSTREL_DWELL_H

#include "bucket.h"
#include "chunk.h"
#include "correction.h"
#include "directive.h"
#include "object.h"

namespace ostrel {

// Straight mean of the first N records, then exponential: every later record moves the
// result by (input - result) / N. Works on real vectors.
class TraceAverager {
public:
    void add(DspVector &input);
    void restart() { count = 0; }

    int averages = 1;  // N
    int count = 0;     // records averaged so far (at most N)
    DspVector result;
    DspVector sum;
    DspVector work;

private:
    int previousN_ = 1;
};

class DwellProcess : public NamedObject {
public:
    DwellProcess();

    // Takes the step's averaging and holding from the plan.
    void configure(const FFTDirective &plan);
    // Sweep start.
    void reset();

    // Averages input (dB bins converted to the dB scale's linear values first). Returns true,
    // with the average in output (back in dB when converted) and spread emptied, once
    // `averages` records of the step are in.
    bool average(DspVector &input, DspVector &output, DspVector &spread);
    // Max or min hold (hold mode peak / negative peak), or both (normal). Returns true, with
    // the held bins in output and for normal max - min per bin in spread, once `holdCount`
    // records are held.
    bool hold(DspVector &input, DspVector &output, DspVector &spread);

    // The scale dB values are averaged on: OSTREL_SCALE_DB, _POWER (factor 10), _VOLTAGE (20).
    int dbScale = OSTREL_SCALE_DB;
    TraceAverager averager;
    int lastStep = -1;
    bool done = true;
    int holdCount = 1;
    int holdCounter = 0;
    // The detector: OSTREL_DETECTOR_PEAK holds the maximum, _NEGATIVE_PEAK the minimum,
    // _NORMAL both.
    int holdMode = OSTREL_DETECTOR_PEAK;
    DspVector maxHold;
    DspVector minHold;
};

class ChunkProc : public NamedObject {
public:
    // capacity: the bucket capacity of the conversion buffers.
    explicit ChunkProc(int capacity);

    // Attaches a plan (or detaches with null).
    void setDirective(FFTDirective *directive);
    // Sweep start.
    void reset();
    // Turns the chunk's records into trace points: record A, then record B when the chunk
    // holds one.
    void process(AcqChunk &chunk, ProgressVector &progress);
    // How many acquisitions the step still needs, asked after each deposit.
    int acquisitionsRemaining(int step) const;

    // How a deposit can leave a record as the transform input of the current plan (window and
    // transform length); false when there is no plan or its window cannot be read as one array.
    bool placement(Placement &place);
    // One record into the chewBin: window, zero-pad, transform, kept bins as power (dB
    // unless averaged linearly) with the window and padding gains removed, axis relative to
    // the step centre. inverted conjugates first. prepared: the record is already the
    // windowed, padded transform input of a record of that length (Placement), 0: it is not.
    void transform(DspVector &record, bool inverted, int prepared = 0);
    // The chewBin into the step's dwell; a finished step is compensated, converted and
    // appended to the trace.
    void accumulate(int step, int part, const AcqInfo &info, ProgressVector &progress);

    FFTDirective *directive() const { return directive_; }
    IFCompensator &compensator() { return compensator_; }
    SiglockFactory &finder() { return finder_; }
    DspVector &chewBin() { return chewBin_; }
    DwellProcess &dwellA() { return dwellA_; }
    DwellProcess &dwellB() { return dwellB_; }
    BuckInterp &interp() { return interp_; }
    const BuckInterp &interp() const { return interp_; }
    bool linearAveraging() const { return linear_; }
    int lastStep() const { return lastStep_; }

private:
    bool averaging() const { return dwellA_.averager.averages > 1; }
    bool holding() const { return dwellA_.holdCount > 1; }

    FFTDirective *directive_ = nullptr;
    IFCompensator compensator_;
    SiglockFactory finder_;
    DspVector chewBin_;
    DwellProcess dwellA_;
    DwellProcess dwellB_;
    BuckInterp interp_;
    double dbOffset_ = 0.0;
    double dbFloor_ = 1e-17;
    bool linear_ = false;
    int lastStep_ = -1;
    DspVector work_;
    // The buckets of the sweep's last step are in the trace: nothing more is appended.
    bool traceClosed_ = false;
    bool named_ = false;  // the chewBin's registry entry carries its name
};

}  // namespace ostrel

#endif
