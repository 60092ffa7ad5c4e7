// Dwell and chunk processing.
#include "dwell.h"

#include <algorithm>
#include <cmath>

#include "ostrel_internal.h"
#include "sweep_kernels.h"

namespace ostrel {

namespace {
constexpr double kLinearFloor = 1e-100;

// Voltage decibels use 20 per decade and every other scale 10, so -20 dB stands for 0.1 as a
// voltage but 0.01 as a power.
double scale_factor(int dbScale) { return dbScale == OSTREL_SCALE_VOLTAGE ? 20.0 : 10.0; }
}  // namespace

// ---------------------------------------------------------------------------------------------
// TraceAverager
// ---------------------------------------------------------------------------------------------

void TraceAverager::add(DspVector &input)
{
    // A complex input counts as length 0: the result is emptied and the length check below returns
    // before any record is counted.
    const int n = input.isComplex() ? 0 : input.length();
    input.clearView();
    // Sums of different lengths cannot be mixed, so a new length starts the mean again.
    if (n != result.points() || result.isComplex()) {
        result.resize(n, false);
        sum.resize(n, false);
        count = 0;
    }
    // Lowering N restarts the mean. Raising it keeps the records so far: going from 4 to 8 with 4
    // records in, the next one is averaged as the fifth.
    if (averages < previousN_)
        count = 0;
    previousN_ = averages;
    if (count > averages)
        count = 0;
    const double *x = input.data();
    double *r = result.data();
    double *s = sum.data();
    if (n <= 0 || !x || !r || !s || result.points() != n || sum.points() != n)
        return;

    // The first record, or every record when N is below 2, replaces the result, so old contents of
    // sum after a restart do not matter.
    if (count < 1 || averages < 2) {
        std::copy(x, x + n, r);
        std::copy(x, x + n, s);
        result.meta() = input.meta();
        sum.meta() = input.meta();
    } else {
        double c = count + 1.0;
        // Once N records are in, sum equals N times the mean. Taking one mean out before adding
        // the new record gives the exponential step: with N = 4, mean 2, sum 8 and input 6, sum
        // becomes 8 - 2 + 6 = 12 and the mean 3, which is 2 + (6 - 2) / 4.
        if (count >= averages) {
            for (int i = 0; i < n; ++i)
                s[i] -= r[i];
            c = averages;
        }
        const double inv = 1.0 / c;
        for (int i = 0; i < n; ++i) {
            s[i] += x[i];
            r[i] = s[i] * inv;
        }
    }
    // The count stops at N, which keeps later records on the exponential path.
    if (count < averages)
        ++count;
}

// ---------------------------------------------------------------------------------------------
// DwellProcess
// ---------------------------------------------------------------------------------------------

DwellProcess::DwellProcess() : NamedObject("DwellProcess", 0) {}

// Sets the limits and modes but leaves the running counters alone; reset or a change of step
// clears those.
void DwellProcess::configure(const FFTDirective &plan)
{
    dbScale = plan.averageScale();
    averager.averages = std::max(1, plan.averages());
    holdMode = plan.detector();
    const bool holds = holdMode == OSTREL_DETECTOR_PEAK ||
                       holdMode == OSTREL_DETECTOR_NEGATIVE_PEAK ||
                       holdMode == OSTREL_DETECTOR_NORMAL;
    // In 64 bits: dwellCount - averages + 1 cannot overflow.
    const long long h = static_cast<long long>(plan.dwellCount()) - averager.averages + 1;
    // The first averages - 1 records of a step yield nothing to hold, so dwellCount 10 with
    // averages 4 leaves 7 held results. Detectors that do not hold get 1, as does a dwellCount
    // below averages, and the upper clamp keeps the value within int.
    holdCount = holds ? static_cast<int>(std::max(1LL, std::min<long long>(h, 1LL << 30))) : 1;
}

void DwellProcess::reset()
{
    done = true;
    averager.restart();
    holdCounter = 0;
    // No real step equals -1, so the first step of the sweep is seen as a new one.
    lastStep = -1;
}

bool DwellProcess::average(DspVector &input, DspVector &output, DspVector &spread)
{
    const double f = scale_factor(dbScale);
    // Bins that arrive as linear power, as ChunkProc leaves them for power averaging, are averaged
    // as they are and not converted back here.
    const bool convert = input.meta().yUnit == yunit::kDecibels && dbScale != OSTREL_SCALE_DB;
    // The conversion works in place, so the caller's input is linear afterwards.
    if (convert)
        input.fromDecibels(f, 10.0);
    averager.add(input);
    // This stays true for each record after the Nth, so every further acquisition of the step
    // delivers an updated average that can be held.
    const bool complete = averager.count >= averager.averages;
    if (complete) {
        output.assign(averager.result);
        spread.resize(0, false);
        if (convert)
            output.toDecibels(f, 10.0, 0.0, kLinearFloor);
    }
    done = complete;
    return complete;
}

bool DwellProcess::hold(DspVector &input, DspVector &output, DspVector &spread)
{
    const bool useMax = holdMode == OSTREL_DETECTOR_PEAK || holdMode == OSTREL_DETECTOR_NORMAL;
    const bool useMin =
        holdMode == OSTREL_DETECTOR_NEGATIVE_PEAK || holdMode == OSTREL_DETECTOR_NORMAL;
    // The counter is not cleared here when the hold completes; accumulate does that at the next
    // step.
    ++holdCounter;
    // The first record seeds the holds by copy, which also sets their length and replaces what the
    // previous step left. Later records are merged bin by bin over the shorter of the two lengths.
    if (holdCounter == 1) {
        if (useMax)
            maxHold.assign(input);
        if (useMin)
            minHold.assign(input);
    } else {
        const double *x = input.isComplex() ? nullptr : input.data();
        const int n = input.isComplex() ? 0 : input.length();
        input.clearView();
        if (useMax && x && !maxHold.isComplex()) {
            double *m = maxHold.data();
            const int k = std::min(n, maxHold.points());
            for (int i = 0; i < k; ++i)
                m[i] = std::max(m[i], x[i]);
        }
        if (useMin && x && !minHold.isComplex()) {
            double *m = minHold.data();
            const int k = std::min(n, minHold.points());
            for (int i = 0; i < k; ++i)
                m[i] = std::min(m[i], x[i]);
        }
    }
    if (holdCounter < holdCount) {
        done = false;
        return false;
    }
    output.assign(holdMode == OSTREL_DETECTOR_NEGATIVE_PEAK ? minHold : maxHold);
    if (holdMode == OSTREL_DETECTOR_NORMAL) {
        spread.assign(maxHold);
        spread.subtract(minHold);
    } else {
        spread.resize(0, false);
    }
    done = true;
    return true;
}

// ---------------------------------------------------------------------------------------------
// ChunkProc
// ---------------------------------------------------------------------------------------------

ChunkProc::ChunkProc(int capacity) : NamedObject("ChunkProc", 0), interp_(capacity)
{
    chewBin_.setRegistryName("ChP ChewBin");
}

// Detaching keeps the former dwell settings; process and placement then return early on the null
// plan.
void ChunkProc::setDirective(FFTDirective *directive)
{
    directive_ = directive;
    interp_.setDirective(directive);
    if (!directive)
        return;
    const FFTDirective &d = *directive;
    // With power averaging the bins stay linear through transform, which saves going to decibels
    // and back for every record; accumulate converts the finished average.
    linear_ = d.averages() > 1 && d.averageScale() == OSTREL_SCALE_POWER;
    dwellA_.configure(d);
    dwellB_.configure(d);
    // The ratio is the number of transform bins per bin of the unpadded window: 4096 over 1024
    // gives 4.
    if (d.fdShape().points() > 0 && d.windowLength() > 0)
        finder_.configure(&d.fdShape(), static_cast<double>(d.fftLength()) / d.windowLength());
}

void ChunkProc::reset()
{
    lastStep_ = -1;
    // Without this a new sweep would append nothing, because the flag stays set after the last
    // bucket.
    traceClosed_ = false;
    interp_.reset();
    dwellA_.reset();
    dwellB_.reset();
}

void ChunkProc::process(AcqChunk &chunk, ProgressVector &progress)
{
    if (!directive_)
        return;
    transform(chunk.recordA, chunk.info.inverted != 0, chunk.preparedLength(chunk.recordA));
    accumulate(chunk.stepNumber, 1, chunk.info, progress);
    if (chunk.info.hasB != 0) {
        transform(chunk.recordB, chunk.info.inverted != 0, chunk.preparedLength(chunk.recordB));
        accumulate(chunk.stepNumber, 2, chunk.info, progress);
    }
}

// Reads dwell A alone, since both dwells share one configuration. With h = 7 and n = 4 a new step
// needs 7 + 4 - 1 = 10 acquisitions.
int ChunkProc::acquisitionsRemaining(int step) const
{
    const DwellProcess &a = dwellA_;
    const int n = a.averager.averages;
    const int h = a.holdCount;
    if (!averaging() && !holding())
        return step != lastStep_ ? 1 : 0;
    if (step < a.lastStep)
        return 0;
    if (step > a.lastStep)
        return h + n - 1;
    if (h <= 1)
        return n > 1 ? n - a.averager.count : 0;
    // While the average is filling, its last record also gives the first held result, hence the -
    // 1. With h = 7 and n = 4, after one record this gives 7 + (4 - 1 - 1) = 9; after four, one
    // result is held and 6 remain.
    int r = h - a.holdCounter;
    if (n >= 2 && a.averager.count != n)
        r += n - a.averager.count - 1;
    return r;
}

bool ChunkProc::placement(Placement &place)
{
    if (!directive_)
        return false;
    FFTDirective &d = *directive_;
    WindowSlot &slot = d.windowSlot();
    // The window must match the plan before its pointer is handed out. The pointer refers to the
    // slot's own vector, so it holds for the current plan only.
    slot.ensure();
    const double *w = nullptr;
    if (WindowVec *wv = slot.window()) {
        // The record is multiplied by the window's first samples: the pass needs them all.
        if (wv->isComplex() || wv->hasView() || wv->points() != d.windowLength() || !wv->data())
            return false;
        w = wv->data();
    }
    if (d.fftLength() < d.windowLength() || d.windowLength() <= 0)
        return false;
    place.window = w;
    place.fftLength = d.fftLength();
    return true;
}

// Both paths collect the window and padding gains in yScale, which is then divided out of the
// power. From a yScale of 1, a coherent gain of 0.5 and 1000 samples padded to 4000 give 0.5 *
// 0.25 = 0.125, so the power is multiplied by 64.
void ChunkProc::transform(DspVector &record, bool inverted, int prepared)
{
    FFTDirective &d = *directive_;
    WindowSlot &slot = d.windowSlot();
    slot.ensure();
    const int fftLength = d.fftLength();
    if (prepared > 0 && record.points() == fftLength) {
        // Conjugated, windowed and padded by the deposit: only the gains are left.
        if (WindowVec *w = slot.window())
            record.meta().yScale *= w->coherentGain();
        if (prepared < fftLength)
            record.meta().yScale *= static_cast<double>(prepared) / fftLength;
    } else {
        if (inverted)
            record.conjugate();
        if (WindowVec *w = slot.window()) {
            (void)record.multiply(*w);
            record.meta().yScale *= w->coherentGain();
        }
        const int length = record.length();
        if (length < fftLength) {
            record.meta().yScale *= static_cast<double>(length) / fftLength;
            (void)record.zeroPad(fftLength, 0);
        }
    }
    // Only the power of the bins is kept, so the time rotation that would put the window
    // centre at element 0 (a phase ramp across the spectrum) is left out, and the bins around
    // zero frequency are read across the ends of the natural-order spectrum instead of
    // rotating it: bin i of the chewBin is spectrum index (i - kept / 2) mod fftLength. The
    // transform hands back only those bins' power, with the gains removed; the decibels
    // follow in one pass.
    const int kept = d.binsKept();
    const int half = kept / 2;
    // A record that does not fit the plan leaves the chewBin empty.
    const bool usable = record.isComplex() && record.points() == fftLength && kept >= 0 &&
                        kept <= fftLength && fftLength > 0;
    chewBin_.resize(usable ? kept : 0, false);
    const double yScale = record.meta().yScale;
    const double power = yScale * yScale;
    const double inv = power == 0.0 || power == 1.0 ? 1.0 : 1.0 / power;
    double *out = chewBin_.data();
    if (usable && chewBin_.points() == kept && (kept == 0 || out)) {
        // With 16 points and 5 bins kept, half is 2 and reading starts at index 14: 14, 15, 0, 1,
        // 2. The modulo turns 16 into 0 when half is 0.
        const int start = (fftLength - half) % fftLength;
        if (record.fftPower(start, kept, inv, out) != 0)
            chewBin_.resize(0, false);
    } else {
        (void)record.fft();
    }
    chewBin_.meta() = record.meta();
    out = chewBin_.data();
    const int n = chewBin_.points();
    if (!linear_ && out && n > 0) {
        // Scales a natural logarithm to decibels. The floor bounds empty bins: with 1e-17 and no
        // offset, zero power becomes -170 dB.
        const double perLn = 10.0 / std::log(10.0);
        if (std::isnormal(dbFloor_) && dbFloor_ > 0.0) {
            OST_KERNELS(sweep_kernels).to_db(out, n, perLn, dbOffset_, dbFloor_, out);
        } else {
            for (int i = 0; i < n; ++i)
                out[i] = perLn * std::log(std::max(out[i], dbFloor_)) + dbOffset_;
        }
    }
    // The gains are already out of the values, so the scale copied from the record must go back to
    // 1.
    chewBin_.meta().yScale = 1.0;
    chewBin_.meta().yUnit = linear_ ? yunit::kLinearPower : yunit::kDecibels;
    chewBin_.setXAxis(chewBin_.meta().xUnit, -half * d.binWidth(), d.binWidth());
    if (chewBin_.registryIndex() >= 0 && !named_) {
        chewBin_.setRegistryName("ChP ChewBin");
        named_ = true;
    }
}

void ChunkProc::accumulate(int step, int part, const AcqInfo &info, ProgressVector &progress)
{
    FFTDirective &d = *directive_;
    ConvChunk &cur = interp_.current();
    ConvChunk &prev = interp_.previous();
    cur.clear();
    lastStep_ = step;
    DwellProcess &dwell = part == 1 ? dwellA_ : dwellB_;

    bool finished;
    if (averaging() || holding()) {
        // A new step drops the partial average and hold of the one before. Each part has its own
        // dwell, so records A and B do not mix.
        if (step != dwell.lastStep) {
            dwell.averager.restart();
            dwell.holdCounter = 0;
            dwell.lastStep = step;
        }
        // When a hold follows, the average goes to work_, because hold writes its own result to
        // cur.bins.
        DspVector &destination = dwell.holdCount < 2 ? cur.bins : work_;
        DspVector *input = &chewBin_;
        bool ready = true;
        if (dwell.averager.averages >= 2) {
            ready = dwell.average(chewBin_, destination, cur.spread);
            input = &destination;
        }
        // Linear averages become decibels before the hold, so the held bins and everything after
        // them are in decibels.
        if (ready && input->meta().yUnit == yunit::kLinearPower) {
            input->toDecibels(10.0, 10.0, dbOffset_, dbFloor_);
            input->meta().yUnit = yunit::kDecibels;
        }
        if (dwell.holdCount >= 2)
            finished = ready && dwell.hold(*input, cur.bins, cur.spread);
        else
            finished = ready;
    } else {
        cur.bins.assign(chewBin_);
        cur.spread.resize(0, false);
        finished = true;
    }
    if (!finished)
        return;

    // Locks are searched before the IF compensation is applied to the step.
    if (d.lockPeaks())
        interp_.findLocks(cur, finder_);
    if (d.ifCompensationActive()) {
        const double offset = part == 1 ? info.ifOffsetA : info.ifOffsetB;
        // A failed compensation is recorded on the plan, and the step still goes on to the trace.
        if (!compensator_.compensate(cur, info.band, info.reversed != 0, offset))
            d.setCompensationFailed();
    }
    interp_.finishStep(cur, prev);

    // Buckets reach the trace one step late, the last step's at once. Once the last bucket
    // is in, nothing more is appended: a chunk appended as the current one is not appended
    // again as the previous one.
    if (traceClosed_)
        return;
    // On the first step there may be no earlier buckets to append.
    if (prev.buckets.length() > 0)
        progress.append(prev.buckets);
    if (interp_.lastBucketReached()) {
        progress.append(cur.buckets);
        traceClosed_ = true;
    }
}

}  // namespace ostrel
