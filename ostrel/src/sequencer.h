// The sequencer: FFTSeqDomain owns the plan, the two acquisition chunks, the LO stepper, the
// chunk processor and the trace, and runs the request protocol of the exports.
#ifndef OSTREL_SEQUENCER_H
#define OSTREL_SEQUENCER_H

#include <cstdint>

#include "chunk.h"
#include "directive.h"
#include "dwell.h"
#include "object.h"
#include "settings.h"

namespace ostrel {

// Request codes: what the application must do next (ostrel.h).
enum Request {
    kRequestNone = OSTREL_REQUEST_NONE,
    kRequestSweep = OSTREL_REQUEST_SWEEP,      // a new sweep begins
    kRequestTune = OSTREL_REQUEST_TUNE,        // tune the LO to LO1 (and LO2)
    kRequestAcquire = OSTREL_REQUEST_ACQUIRE,  // acquire a record
    kRequestDeposit = OSTREL_REQUEST_DEPOSIT,  // hand the record(s) in
    kRequestTrace = OSTREL_REQUEST_TRACE,      // new trace points are ready
};

// Phases of the sweep loop: every advance runs them in turn until one issues a request.
enum Phase {
    kPhaseIdle = 0,     // nothing; the next advance starts a sweep
    kPhaseSweep = 1,    // a new sweep: trace, chunks and stepper reset; request 1
    kPhaseTune = 2,     // the next LO step: request 2
    kPhaseAcquire = 3,  // request 3
    kPhaseProcess = 4,  // the waiting chunk processed; request 5
    kPhaseFinish = 5,   // the step finished; request 6 when trace points are new
};

// Trace states.
enum TraceState {
    kTraceFilling = 0,
    kTraceStopped = 2,  // stopped in the middle of processing
    kTraceComplete = 3,
};

// The settings startupSA plans with (the record defaults are those of SeqSettings).
SeqSettings startupSettings();

class FFTSeqDomain : public NamedObject {
public:
    static constexpr int kBucketCapacity = 2048;
    static constexpr double kTraceLower = -500.0;
    static constexpr double kTraceUpper = 500.0;

    explicit FFTSeqDomain(int maxRecord);
    ~FFTSeqDomain() override;

    // The live sequencer, or null.
    static FFTSeqDomain *instance();
    // The live sequencer's IF compensator, or null.
    static IFCompensator *compensator();

    // Plans from the settings and resets the trace, the chunks and the stepper.
    void plan(const SeqSettings &settings);
    // updateSeqMo: 0 applied, 1 stored for later (a request is pending or a sweep runs).
    int update(const SeqSettings &settings);
    // clickSeqMo: OSTREL_CLICK_WRONG_ID (nothing changed); an acknowledgement gives
    // OSTREL_CLICK_DONE, or OSTREL_CLICK_COMPLETE once the trace is complete; an advance gives
    // OSTREL_CLICK_REQUEST when a request was issued, else OSTREL_CLICK_DONE.
    int click(int id);
    int todo(int *id, double *value1, double *value2, std::intptr_t *value3, char *flag) const;
    void stop();
    // Non-zero when the records were stored into the current chunk.
    [[nodiscard]] int deposit(const double *a, const AcqInfo *info, const double *b);
    int readTrace(float *trace);

    // The plan departs from the settings, a settings value was refused, or the IF
    // compensation of the sweep failed.
    bool adjusted() const
    {
        return directive_.adjusted() || directive_.compensationFailed() || refused_;
    }
    void setRefused(bool refused) { refused_ = refused; }

    int runningPhase() const { return runningPhase_; }
    int nextPhase() const { return nextPhase_; }
    int requestCode() const { return requestCode_; }
    int requestId() const { return requestId_; }
    void setRequestId(int id) { requestId_ = id; }
    int traceState() const { return traceState_; }
    double lo1() const { return lo1_; }
    double lo2() const { return lo2_; }
    bool twoLoFlag() const { return twoLoFlag_ != 0; }
    FFTDirective &directive() { return directive_; }
    AcqChunkRecycler &recycler() { return recycler_; }
    FreqStepper &stepper() { return stepper_; }
    ChunkProc &chunkProc() { return proc_; }
    ProgressVector &progress() { return progress_; }
    AcqChunk *currentChunk() const { return current_; }
    AcqChunk *waitingChunk() const { return waiting_; }

private:
    bool idle() const { return requestCode_ == kRequestNone && runningPhase_ == kPhaseIdle; }
    void issue(int code);
    void startSweep();
    // Runs the phase; returns true when advancing must stop (a request or the sweep's end).
    bool runPhase(int phase);
    void finishStep();

    // In order of construction; destroyed in reverse.
    int runningPhase_ = kPhaseIdle;
    int nextPhase_ = kPhaseIdle;
    int requestCode_ = kRequestNone;
    int requestId_ = 0;
    FFTDirective directive_;
    AcqChunkRecycler recycler_;
    FreqStepper stepper_;
    AcqChunk *current_ = nullptr;
    AcqChunk *waiting_ = nullptr;
    ChunkProc proc_;
    ProgressVector progress_;
    int traceState_ = kTraceFilling;
    double lo1_ = 0.0;
    double lo2_ = 0.0;
    unsigned char twoLoFlag_ = 0;
    // The latest request 5 received a deposit.
    bool deposited_ = false;
    bool refused_ = false;
};

// The next request id after id: 1 ... 2147483647, wrapping to 1.
int nextRequestId(int id);

}  // namespace ostrel

#endif
