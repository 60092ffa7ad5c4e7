// The sweep plan: FFTDirective turns the settings into window, transform and LO-step figures,
// owns the time window (WindowSlot) and the window's frequency-domain shape, and keeps the
// process-wide table of window properties. FreqStepper hands the LO positions out.
#ifndef OSTREL_DIRECTIVE_H
#define OSTREL_DIRECTIVE_H

#include "object.h"
#include "settings.h"
#include "window.h"

namespace ostrel {

// ---------------------------------------------------------------------------------------------
// Holders of the dsp library caches (twiddle tables, windows, work vectors). The last drop
// releases them with dsp_free_internal.
// ---------------------------------------------------------------------------------------------
namespace dspcache {
void hold();
void drop();
int holders();
}  // namespace dspcache

// ---------------------------------------------------------------------------------------------
// Window table: windowIndex -> the window vector requested for it.
// ---------------------------------------------------------------------------------------------
struct WindowTableEntry {
    bool parametric;  // true: a parametric kind of WindowVec, false: a dsp catalogue id
    int code;         // the kind or the id
};
constexpr int kWindowRows = 13;
static_assert(kDefaultWindowIndex < kWindowRows, "the default row is in the table");
extern const WindowTableEntry kWindowTable[kWindowRows];

// Window-shape table: figures of a 256-point window of each index with parameter 3.5.
struct WindowShapeRow {
    double coherentGain = 1.0;
    double noiseBandwidth = 1.0;  // bins
    double c3 = 1.0;              // full width at 3.01 dB, in bins of the window length
    double c6 = 1.0;              // at 6.02 dB
    double c60 = 1.0;             // at 60.0 dB
    DspVector *shape = nullptr;   // 257-point power response, 1 at zero frequency
    bool built = false;
};

// Builds the row of one index (0 ... 12), or every row when index is 13. Rows already built
// are kept. Cost: three 16384-point transforms per row.
void windowTableBuild(int index);
// Destroys the shape vectors and resets every row (library shutdown).
void windowTableRelease();
const WindowShapeRow &windowTableRow(int index);

// ---------------------------------------------------------------------------------------------
// WindowSlot: the time window of the plan, rebuilt only when length, index or parameter change.
// ---------------------------------------------------------------------------------------------
class WindowSlot {
public:
    WindowSlot() = default;
    ~WindowSlot();
    WindowSlot(const WindowSlot &) = delete;
    WindowSlot &operator=(const WindowSlot &) = delete;

    // Gives the slot an empty window vector with storage for maxRecord samples; later
    // parametric windows are reshaped in that storage.
    void reserve(int maxRecord);
    void set(int length, int index, double parameter);
    // Makes the window vector match (length, index, parameter).
    void ensure();

    int length() const { return length_; }
    int index() const { return index_; }
    double parameter() const { return parameter_; }
    bool reuse() const { return reuse_; }
    bool pending() const { return pending_; }
    // The window vector (null before the first ensure without a reservation).
    WindowVec *window() { return window_; }
    const WindowVec *window() const { return window_; }

private:
    void nameWindow();

    int length_ = 0;
    int index_ = kDefaultWindowIndex;
    double parameter_ = 3.5;
    bool reuse_ = false;
    bool pending_ = false;
    WindowVec *window_ = nullptr;
    int builtLength_ = -1;
    int builtIndex_ = -1;
    double builtParameter_ = 0.0;
};

// ---------------------------------------------------------------------------------------------
// FFTDirective: the plan.
// ---------------------------------------------------------------------------------------------
class FFTDirective : public NamedObject {
public:
    static constexpr int kMiscCount = 17;
    static constexpr int kShapePoints = 257;
    static constexpr double kStartShapeParameter = 3.5;
    // A normal-detector plan whose rbw is below this many bucket spacings is narrow: its first
    // LO step moves half a bucket, and a lock's level is drawn on an even trace index.
    static constexpr double kNarrowRbwSpacings = 0.355;
    // The most trace points and LO steps a plan has; settings asking for more are planned
    // with these and adjusted.
    static constexpr int kMaxPoints = 1 << 20;
    static constexpr int kMaxSteps = 1 << 20;

    explicit FFTDirective(int maxRecord);
    ~FFTDirective() override;

    // Plans from the settings. Never fails: out-of-range results are brought into range and
    // raise adjusted.
    void plan(const SeqSettings &settings);

    void setMisc(int index, double value);
    // True when parameter index is set (>= 0); writes it to out when out is given.
    bool getMisc(int index, double *out = nullptr) const;
    void ensure() { slot_.ensure(); }

    void setCompensationFailed() { compensationFailed_ = true; }
    void clearCompensationFailed() { compensationFailed_ = false; }
    bool compensationFailed() const { return compensationFailed_; }

    // The plan
    bool valid() const { return valid_; }
    bool adjusted() const { return adjusted_; }
    const SeqSettings &settings() const { return settings_; }
    int maxRecord() const { return maxRecord_; }
    double rbw() const { return settings_.rbw; }
    int points() const { return settings_.points; }
    int detector() const { return settings_.detector; }
    int averageScale() const { return settings_.averageScale; }
    int averages() const { return settings_.averages; }
    int dwellCount() const { return settings_.dwellCount; }
    bool oddSteps() const { return settings_.oddSteps != 0; }
    double sampleRate() const { return sampleRate_; }
    bool complexSampling() const { return complexSampling_; }
    double rbwSeconds() const { return rbwSeconds_; }
    int windowLength() const { return windowLength_; }
    double windowDuration() const { return windowDuration_; }
    int windowIndex() const { return windowIndex_; }
    double shapeParameter() const { return shapeParameter_; }
    int fftLength() const { return fftLength_; }
    int binsKept() const { return binsKept_; }
    double keptSpan() const { return keptSpan_; }
    double usableBandwidth() const { return usableBandwidth_; }
    double binWidth() const { return binWidth_; }
    double bucketSpacing() const { return bucketSpacing_; }
    double totalSpan() const { return totalSpan_; }
    double stepWidth() const { return stepWidth_; }
    double firstStepOffset() const { return firstStepOffset_; }
    int steps() const { return steps_; }
    bool ifCompensate() const { return ifCompensate_; }
    // IF compensation applies: requested and the plan not adjusted.
    bool ifCompensationActive() const { return ifCompensate_ && !adjusted_; }
    bool twoLo() const { return twoLo_; }
    bool lockPeaks() const { return lockPeaks_; }
    bool lockRender() const { return lockRender_; }
    bool lockEdges() const { return lockEdges_; }
    DspVector &fdShape() { return fdShape_; }
    const DspVector &fdShape() const { return fdShape_; }
    WindowSlot &windowSlot() { return slot_; }

private:
    void planWindow();
    void planTransform();
    void planSteps();
    void planBins();
    void refreshShape();

    double misc_[kMiscCount];
    int maxRecord_;
    bool valid_ = false;
    SeqSettings settings_;
    double bucketSpacing_ = 0.0;
    double totalSpan_ = 0.0;
    double stepWidth_ = 0.0;
    double firstStepOffset_ = 0.0;
    int steps_ = 1;
    bool complexSampling_ = true;
    double rbwSeconds_ = 0.0;
    int windowLength_ = 0;
    double windowDuration_ = 0.0;
    int windowIndex_ = kDefaultWindowIndex;
    double shapeParameter_ = kStartShapeParameter;
    int fftLength_ = 0;
    int binsKept_ = 0;
    double keptSpan_ = 0.0;
    double usableBandwidth_ = 0.0;
    double sampleRate_ = 0.0;
    bool ifCompensate_ = false;
    bool twoLo_ = false;
    bool lockPeaks_ = false;
    bool lockRender_ = false;
    bool lockEdges_ = false;
    WindowSlot slot_;
    double binWidth_ = 0.0;
    DspVector fdShape_;
    double cachedShapeParameter_ = 1.0;
    int cachedShapeIndex_ = -1;
    bool adjusted_ = false;
    bool compensationFailed_ = false;
};

// The live directive (set by its constructor, cleared by its destructor), or null.
FFTDirective *liveDirective();
// The planning limit of record length (the latest positive maxRecord), 0 when none.
int planningLimit();
// The usable bandwidth of the latest plan, Hz.
double publishedUsableBandwidth();

// ---------------------------------------------------------------------------------------------
// FreqStepper: hands out the LO positions of a sweep, one or two per tune request.
// ---------------------------------------------------------------------------------------------
class FreqStepper : public NamedObject {
public:
    enum State { kFirst = 0, kAdvance = 1, kRepeat = 2 };

    FreqStepper();

    void setDirective(const FFTDirective *directive) { directive_ = directive; }
    const FFTDirective *directive() const { return directive_; }
    // Sweep start: state 0, no positions handed out.
    void reset()
    {
        state_ = kFirst;
        count_ = 0;
    }
    void setState(int state) { state_ = state; }
    int state() const { return state_; }
    int count() const { return count_; }
    double currentLo() const { return currentLo_; }

    // The next tune request: 0 none (no directive, or a repeated step: the LOs are left
    // alone); -1 / -2 the first step of the sweep with one / two positions; 1 / 2 a following
    // step. count receives the positions handed out so far. Any pointer may be null.
    int next(int *count, double *lo1, double *lo2);

private:
    const FFTDirective *directive_ = nullptr;
    double currentLo_ = 0.0;
    int state_ = kFirst;
    int count_ = 0;
};

}  // namespace ostrel

#endif
