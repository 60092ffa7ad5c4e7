// The sequencer, its request protocol and the exports of its lifecycle.
#include "sequencer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "ostrel_internal.h"
#include "simulation.h"

namespace ostrel {

namespace {
// Set only after the first plan has succeeded, so a non-null pointer means a sequencer that has
// been planned. terminateSA clears it, and instance() is how the exports reach it.
FFTSeqDomain *g_sequencer = nullptr;
// Survives a startupSA that failed, and the next attempt plans from it again. updateSeqMo writes
// here before it asks for a plan, so the record can be ahead of the plan in use.
SeqSettings *g_settings = nullptr;
}  // namespace

SeqSettings startupSettings()
{
    // These values differ from those of a fresh SeqSettings: 5 MHz over 137 points gives a bucket
    // spacing of 5000000 / 136, about 36765 Hz.
    SeqSettings s;
    s.span = 5000000.0;
    s.rbw = 50000.0;
    s.points = 137;
    s.sampleRate = 2500000.0;
    s.usablePercent = kDefaultUsablePercent;
    s.ifCompensate = 0;
    s.oddSteps = 0;
    s.averages = 1;
    s.dwellCount = 1;
    s.twoLo = 0;
    s.detector = OSTREL_DETECTOR_PEAK;
    s.averageScale = OSTREL_SCALE_POWER;
    s.windowIndex = kDefaultWindowIndex;
    return s;
}

// Ids stay positive so that -1, which click() reads as an advance, cannot match a request. 0 gives
// 1, 2147483647 goes to 1 before the addition could overflow, and a negative id restarts at 1 too.
int nextRequestId(int id) { return id >= INT_MAX || id < 0 ? 1 : id + 1; }

// ---------------------------------------------------------------------------------------------
// FFTSeqDomain
// ---------------------------------------------------------------------------------------------

FFTSeqDomain::FFTSeqDomain(int maxRecord)
    : NamedObject("FFTSeqDomain", 0), directive_(maxRecord), recycler_(maxRecord), stepper_(),
      proc_(kBucketCapacity), progress_(kBucketCapacity, false)
{
    progress_.setLimits(kTraceLower, kTraceUpper);
    progress_.setRegistryName("ProgressVec");
    directive_.setMisc(7, 1.0);
    // Kept last in the constructor: if an earlier statement throws, the destructor with the
    // matching drop() does not run, and no hold is left behind.
    dspcache::hold();
}

// The members go in reverse order: trace, chunk processor, stepper, recycler, directive.
FFTSeqDomain::~FFTSeqDomain() { dspcache::drop(); }

FFTSeqDomain *FFTSeqDomain::instance() { return g_sequencer; }

IFCompensator *FFTSeqDomain::compensator()
{
    // The pointer leads into the live instance, so it must not be kept past terminateSA.
    return g_sequencer ? &g_sequencer->proc_.compensator() : nullptr;
}

void FFTSeqDomain::plan(const SeqSettings &settings)
{
    // directive_ is replanned in place, at an unchanged address. The chunk processor is detached
    // first and attached again once the plan is finished.
    proc_.setDirective(nullptr);
    directive_.plan(settings);
    stepper_.setDirective(&directive_);
    proc_.setDirective(&directive_);
    // Room for the trace plus five; the sum cannot overflow.
    const long long room = static_cast<long long>(directive_.points()) + 5;
    progress_.resize(static_cast<int>(std::min<long long>(room, INT_MAX)), false);
    progress_.setRegistryName("ProgressVec");
    // A new plan starts from an empty trace: points of the old plan, at indices the new one
    // may not have, are never handed out.
    startSweep();
}

int FFTSeqDomain::update(const SeqSettings &settings)
{
    // Between clicks runningPhase_ is kPhaseIdle only before the first advance and after stop(); a
    // completed sweep leaves kPhaseFinish there. Once a sweep has been started, stopSeqMo has to
    // come before an update that is to be planned.
    if (!idle())
        return 1;
    plan(settings);
    return 0;
}

void FFTSeqDomain::issue(int code)
{
    // The id moves on with every request, so an acknowledgement of an older one is answered with
    // OSTREL_CLICK_WRONG_ID.
    requestId_ = nextRequestId(requestId_);
    requestCode_ = code;
}

void FFTSeqDomain::startSweep()
{
    // Runs from plan() and again from phase 1, so it touches neither the request nor the phases.
    // The chunks belong to the recycler: makeAllFree() has to come before take(), and waiting_ is
    // dropped because its chunk is free again.
    traceState_ = kTraceFilling;
    directive_.clearCompensationFailed();
    proc_.reset();
    progress_.reset();
    recycler_.makeAllFree();
    current_ = recycler_.take();
    waiting_ = nullptr;
    stepper_.reset();
    deposited_ = false;
}

// Takes two kinds of call in alternation: the pending id acknowledges a request, and -1 advances
// when none is pending. On a fresh sequencer click(-1) passes the idle phase, issues request 1
// with id 1 and gives OSTREL_CLICK_REQUEST; click(1) gives OSTREL_CLICK_DONE; the next click(-1)
// goes on with the tune phase.
int FFTSeqDomain::click(int id)
{
    if (requestCode_ != kRequestNone) {
        if (id != requestId_)
            return OSTREL_CLICK_WRONG_ID;
        // Acknowledging runs no phase. It reports completion because finishStep() may have
        // completed the trace just before the last request 6 was issued.
        requestCode_ = kRequestNone;
        return traceState_ >= kTraceComplete ? OSTREL_CLICK_COMPLETE : OSTREL_CLICK_DONE;
    }
    if (id != -1)
        return OSTREL_CLICK_WRONG_ID;
    for (;;) {
        // Remembered beyond the call: stop() looks at the phase that issued the latest request,
        // and idle() at whether one has run.
        runningPhase_ = nextPhase_;
        const bool end = runPhase(runningPhase_);
        // Tested before end, because the last finish phase can both issue request 6 and end the
        // sweep. The request must be seen first; its acknowledgement then gives
        // OSTREL_CLICK_COMPLETE.
        if (requestCode_ != kRequestNone)
            return OSTREL_CLICK_REQUEST;
        if (end)
            return OSTREL_CLICK_DONE;
    }
}

// Two chunks overlap: while current_ is being tuned, acquired and deposited, waiting_ holds the
// previous step's samples and is processed in phase 4. Each case sets nextPhase_ itself, and a
// phase with nothing to ask for falls through to the next one in click().
bool FFTSeqDomain::runPhase(int phase)
{
    switch (phase) {
    case kPhaseIdle:
        nextPhase_ = kPhaseSweep;
        return false;
    case kPhaseSweep:
        startSweep();
        issue(kRequestSweep);
        nextPhase_ = kPhaseTune;
        return false;
    case kPhaseTune:
        // current_ is null on the last pass, when just the waiting chunk is left to process;
        // phases 2, 3 and 4 then issue no request.
        if (current_) {
            int count = 0;
            const int answer = stepper_.next(&count, &lo1_, &lo2_);
            current_->stepNumber = count;
            // An answer of 0 asks for no tuning, and twoLoFlag_ keeps its value from the latest
            // tune, so deposit() still expects the same number of records. A magnitude above 1
            // means two LO positions.
            if (answer != 0) {
                twoLoFlag_ = std::abs(answer) > 1 ? 1 : 0;
                issue(kRequestTune);
            }
        }
        nextPhase_ = kPhaseAcquire;
        return false;
    case kPhaseAcquire:
        if (current_)
            issue(kRequestAcquire);
        nextPhase_ = kPhaseProcess;
        return false;
    case kPhaseProcess:
        // Processing comes before request 5, so the points it produces are pending when phase 5
        // checks for them.
        if (waiting_)
            proc_.process(*waiting_, progress_);
        // Cleared for every request 5, so that finishStep() can tell whether this one was answered
        // by a stored deposit.
        if (current_) {
            deposited_ = false;
            issue(kRequestDeposit);
        }
        nextPhase_ = kPhaseFinish;
        return false;
    default:  // kPhaseFinish
        // Must run before the tests below: it decides whether the trace is complete.
        finishStep();
        if (progress_.pending() > 0)
            issue(kRequestTrace);
        if (traceState_ >= kTraceComplete) {
            nextPhase_ = kPhaseIdle;
            return true;
        }
        nextPhase_ = kPhaseTune;
        return false;
    }
}

// Moves the chunks on by one step: the processed waiting_ is released, a deposited current_
// becomes waiting_, and a free chunk is taken unless the sweep has no more to acquire.
void FFTSeqDomain::finishStep()
{
    // Phase 4 processed the waiting chunk.
    if (waiting_) {
        recycler_.release(waiting_);
        waiting_ = nullptr;
    }
    if (current_) {
        if (!deposited_) {
            // Request 5 was acknowledged without a stored deposit: the chunk holds samples of
            // an earlier step, or none. The same step is acquired again, without retuning.
            stepper_.setState(FreqStepper::kRepeat);
        } else {
            current_->setTimeAxis(directive_.sampleRate());
            // The chunk just deposited goes through process() only in the next pass, so the count
            // still includes it. More than 1 therefore means that this step needs another
            // acquisition.
            if (proc_.acquisitionsRemaining(current_->stepNumber) > 1)
                stepper_.setState(FreqStepper::kRepeat);
            waiting_ = current_;
            current_ = nullptr;
            const int second = waiting_->info.hasB != 0 ? 1 : 0;
            // A chunk with two records counts for two steps. With 4 steps, one record is the last
            // at 3 conversions (0 + 3 + 1) and a pair at 2 (1 + 2 + 1). A step that repeats is not
            // the last, whatever the sum.
            if (stepper_.state() != FreqStepper::kRepeat &&
                static_cast<long long>(second) + proc_.interp().conversions() + 1 >=
                    directive_.steps()) {
                // The last acquisition of the sweep: the chunk goes back to the recycler and
                // stays waiting until phase 4 has processed it.
                recycler_.release(waiting_);
            } else {
                current_ = recycler_.take();
            }
        }
        deposited_ = false;
    }
    // A full trace is complete. So is one with nothing left to acquire or process (a vector
    // could not be allocated): the sweep ends there instead of cycling without a request.
    if (progress_.filled() >= directive_.points() || (!current_ && !waiting_))
        traceState_ = kTraceComplete;
}

// Changes nothing, so it may be called repeatedly for the same request. Outputs that the pending
// request does not use are left untouched, and each pointer may be null. The id is written even
// when no request is pending.
int FFTSeqDomain::todo(int *id, double *value1, double *value2, std::intptr_t *value3,
                       char *flag) const
{
    if (id)
        *id = requestId_;
    if (requestCode_ == kRequestTune) {
        if (value1)
            *value1 = lo1_;
        if (value2)
            *value2 = lo2_;
        if (flag)
            *flag = static_cast<char>(twoLoFlag_);
    } else if (requestCode_ == kRequestAcquire) {
        if (value1)
            *value1 = directive_.sampleRate();
        if (value3)
            *value3 = directive_.windowLength();
        if (flag)
            *flag = 1;
    }
    return requestCode_;
}

void FFTSeqDomain::stop()
{
    // The trace counts as stopped only when a chunk was waiting at request 3 or 5; a trace already
    // complete keeps its state.
    if (waiting_ && (runningPhase_ == kPhaseAcquire || runningPhase_ == kPhaseProcess) &&
        traceState_ < kTraceStopped)
        traceState_ = kTraceStopped;
    // Skips an id, so one handed out before the stop does not fit the next request: with 7
    // pending, stop() moves to 8 and the next request gets 9.
    requestId_ = nextRequestId(requestId_);
    runningPhase_ = kPhaseIdle;
    nextPhase_ = kPhaseSweep;
    requestCode_ = kRequestNone;
}

int FFTSeqDomain::deposit(const double *a, const AcqInfo *info, const double *b)
{
    if (!current_ || requestCode_ != kRequestDeposit || !a || !info)
        return 0;
    const bool second = info->hasB != 0;
    // The record count must match the latest tune: two after a tune with two LO positions,
    // otherwise one. A mismatch stores nothing.
    if (second != (twoLoFlag_ != 0) || (second && !b))
        return 0;
    const int length = directive_.windowLength();
    // The records become the transform input at once where the chunk processor can say how.
    Placement place;
    const bool placed = proc_.placement(place);
    current_->deposit(a, info, b, length, placed ? &place : nullptr);
    // A placed record is as long as the transform, not as the window, so the size check below has
    // to use the matching length.
    const int stored = placed ? place.fftLength : length;
    if (current_->recordA.points() != stored || (second && current_->recordB.points() != stored))
        return 0;  // the storage could not be obtained
    deposited_ = true;
    return 1;
}

// A null buffer gives 0 without reading, so new points stay pending.
int FFTSeqDomain::readTrace(float *trace) { return trace ? progress_.readNew(trace) : 0; }

// ---------------------------------------------------------------------------------------------
// The free-memory probe
// ---------------------------------------------------------------------------------------------

namespace {

constexpr int kProbeBlocks = 2048;
constexpr size_t kProbeBlockBytes = 4096;

// Finds the largest vector below limitKb by doubling and then ten finer steps, and adds the small
// blocks that still fit beside it. For limitKb 1000 the limit is 128000 doubles; doubling reaches
// 65536, steps of 6246 reach 127996, and that rounds to 1000 KB. With all 2048 blocks obtained the
// result is 9192.
int probe_memory(int limitKb, int *vectorKb)
{
    DspVector v(0, false);
    (void)registry::takeFailures();
    // Sizes in doubles, in 64 bits; the vectors cannot hold more than INT_MAX.
    auto obtain = [&v](long long size) {
        // Refused before the conversion to int, which could not represent the size.
        if (size > INT_MAX)
            return false;
        v.resize(static_cast<int>(std::max(size, 0LL)), false);
        const bool failed = registry::takeFailures() > 0 || v.points() != std::max(size, 0LL);
        return !failed;
    };
    // 1 KB is 128 doubles; the product is formed in 64 bits because it can exceed an int.
    const long long limit = static_cast<long long>(limitKb) * 128;
    long long lastSuccess = 0, firstFailure = 0;
    bool failed = false;
    for (long long size = 1024; size < limit; size *= 2) {
        if (!obtain(size)) {
            firstFailure = size;
            failed = true;
            break;
        }
        lastSuccess = size;
    }
    if (!failed)
        firstFailure = limit;
    // Splits the gap between the last size that worked and the first that did not, or the limit.
    // The first failure among the ten steps ends the search.
    const long long step = (firstFailure - lastSuccess) / 10;
    long long size = lastSuccess + step;
    for (int t = 0; t < 10; ++t, size += step) {
        if (!obtain(size))
            break;
        lastSuccess = size;
    }

    int blockKb = 0;
    v.resize(0, false, true);
    // The vector stays allocated while the blocks are counted, so both parts of the sum were
    // available at the same time.
    if (obtain(lastSuccess)) {
        void *blocks[kProbeBlocks];
        int n = 0;
        while (n < kProbeBlocks) {
            void *p = std::calloc(1, kProbeBlockBytes);
            if (!p)
                break;
            blocks[n++] = p;
        }
        // Each block is 4096 bytes, or 4 KB.
        blockKb = n * 4;
        for (int i = 0; i < n; ++i)
            std::free(blocks[i]);
    }
    v.resize(0, false, true);
    (void)registry::takeFailures();

    const int kb = static_cast<int>(static_cast<double>(lastSuccess) * 8.0 / 1024.0 + 0.5);
    if (vectorKb)
        *vectorKb = kb;
    return kb + blockKb;
}

}  // namespace

}  // namespace ostrel

// ---------------------------------------------------------------------------------------------
// Exports
// ---------------------------------------------------------------------------------------------

using ostrel::FFTSeqDomain;

// A second call returns the existing sequencer and ignores maxRecord. Null means that construction
// or planning threw.
extern "C" void *startupSA(int maxRecord)
{
    return ostrel::guarded(static_cast<void *>(nullptr), [&]() -> void * {
        if (FFTSeqDomain *s = FFTSeqDomain::instance())
            return s;
        if (!ostrel::g_settings)
            ostrel::g_settings = new ostrel::SeqSettings(ostrel::startupSettings());
        FFTSeqDomain *s = new FFTSeqDomain(maxRecord);
        try {
            s->plan(*ostrel::g_settings);
        } catch (...) {
            // Not yet published in g_sequencer, so it must be deleted here before the guard
            // swallows the exception.
            delete s;
            throw;
        }
        ostrel::g_sequencer = s;
        return s;
    });
}

extern "C" void terminateSA(void)
{
    ostrel::guarded([] {
        delete ostrel::g_settings;
        ostrel::g_settings = nullptr;
        FFTSeqDomain *s = ostrel::g_sequencer;
        // Cleared before the delete, so instance() already gives null while the destructor runs.
        // The simulation and the window table are released after the sequencer is gone.
        ostrel::g_sequencer = nullptr;
        delete s;
        ostrel::simulation::release();
        ostrel::windowTableRelease();
    });
}

// Stores the settings first and plans second: a return of 1 leaves them in the record while the
// old plan stays in force. Without a sequencer, or after an exception, it gives -1.
extern "C" int updateSeqMo(double span, double rbw, int points, int detector, int averageScale,
                           double sampleRate, int dwellCount, int averages, double usablePercent,
                           char ifCompensate, char oddSteps, char twoLo, char *adjusted)
{
    return ostrel::guarded(-1, [&] {
        FFTSeqDomain *seq = FFTSeqDomain::instance();
        if (!seq || !ostrel::g_settings)
            return -1;
        ostrel::SeqSettings &s = *ostrel::g_settings;
        // Values that would hang the planner or leave the trace without values are refused:
        // the setting keeps its value and the plan reports adjusted.
        bool refused = false;
        // Collects refusals over several tests: one failed check is enough to report the whole
        // call as adjusted.
        auto keep = [&refused](bool ok) {
            refused = refused || !ok;
            return ok;
        };
        if (keep(span > 0.0 && std::isfinite(span)))
            s.span = span;
        if (keep(rbw > 0.0 && std::isfinite(rbw)))
            s.rbw = rbw;
        s.points = points;
        if (keep(detector >= OSTREL_DETECTOR_PEAK && detector <= OSTREL_DETECTOR_NORMAL))
            s.detector = detector;
        s.averageScale = averageScale;
        // 0 and negative rates pass, because they select the default rate.
        if (keep(!std::isnan(sampleRate) && sampleRate != std::numeric_limits<double>::infinity()))
            s.sampleRate = sampleRate;
        s.dwellCount = std::max(dwellCount, 1);
        s.averages = std::max(averages, 1);
        // Not-a-number fails both comparisons and takes the default, as 0 and 100 do. This
        // replacement is not recorded as a refusal.
        s.usablePercent = usablePercent > 0.0 && usablePercent < 100.0
                              ? usablePercent
                              : ostrel::kDefaultUsablePercent;
        s.ifCompensate = ifCompensate != 0 ? 1 : 0;
        s.oddSteps = oddSteps != 0 ? 1 : 0;
        s.twoLo = twoLo != 0 ? 1 : 0;
        // Overwrites the previous call's flag, and comes before adjusted() is read below.
        seq->setRefused(refused);
        const int rc = seq->update(s);
        // When update() gave 1, this describes the plan still in use together with the refusals of
        // this call.
        if (adjusted)
            *adjusted = seq->adjusted() ? 1 : 0;
        return rc;
    });
}

extern "C" int clickSeqMo(int id, char *adjusted)
{
    return ostrel::guarded(-1, [&] {
        FFTSeqDomain *seq = FFTSeqDomain::instance();
        if (!seq)
            return -1;
        const int rc = seq->click(id);
        // Read after the click, since the phases it ran can have changed the compensation state.
        if (adjusted)
            *adjusted = seq->adjusted() ? 1 : 0;
        return rc;
    });
}

extern "C" int todoSeqMo(int *id, double *value1, double *value2, intptr_t *value3, char *flag)
{
    return ostrel::guarded(0, [&] {
        const FFTSeqDomain *seq = FFTSeqDomain::instance();
        return seq ? seq->todo(id, value1, value2, value3, flag) : 0;
    });
}

extern "C" int stopSeqMo(void)
{
    return ostrel::guarded(0, [] {
        if (FFTSeqDomain *seq = FFTSeqDomain::instance())
            seq->stop();
        return 0;
    });
}

extern "C" int depositAcquisition(const double *samplesA, const AcqInfo *info,
                                  const double *samplesB)
{
    return ostrel::guarded(0, [&] {
        FFTSeqDomain *seq = FFTSeqDomain::instance();
        if (!seq || !info)
            return 0;
        ostrel::AcqInfo copy;
        // Works on a private copy; memcpy needs no particular alignment of the caller's record.
        std::memcpy(&copy, info, sizeof copy);
        return seq->deposit(samplesA, &copy, samplesB);
    });
}

extern "C" int getNewTraceData(float *trace)
{
    return ostrel::guarded(0, [&] {
        FFTSeqDomain *seq = FFTSeqDomain::instance();
        return seq ? seq->readTrace(trace) : 0;
    });
}

extern "C" int setDebugLevelSA(int level)
{
    return ostrel::guarded(level, [&] {
        ostrel::set_debug_level(level);
        return level;
    });
}

extern "C" int diagCheckConfig(int *steps)
{
    return ostrel::guarded(0, [&] {
        FFTSeqDomain *seq = FFTSeqDomain::instance();
        if (!seq)
            return 0;
        const int n = seq->directive().steps();
        if (steps)
            *steps = n;
        return n;
    });
}

extern "C" int planPointsSA(void)
{
    return ostrel::guarded(0, [] {
        FFTSeqDomain *seq = FFTSeqDomain::instance();
        return seq ? seq->directive().points() : 0;
    });
}

// Returns index whether or not the value was stored: an index out of range or a missing sequencer
// is ignored. Nothing is replanned here.
extern "C" int directiveMiscDiagParm(int index, double value)
{
    return ostrel::guarded(index, [&] {
        FFTSeqDomain *seq = FFTSeqDomain::instance();
        if (seq && index >= 0 && index < ostrel::FFTDirective::kMiscCount)
            seq->directive().setMisc(index, value);
        return index;
    });
}

extern "C" int testApproxKbytesAvailable(int limitKb, int *vectorKb)
{
    return ostrel::guarded(0, [&] {
        // A limit of 0 or less leaves nothing to probe, so the block count is skipped as well.
        if (limitKb <= 0) {
            if (vectorKb)
                *vectorKb = 0;
            return 0;
        }
        return ostrel::probe_memory(limitKb, vectorKb);
    });
}
