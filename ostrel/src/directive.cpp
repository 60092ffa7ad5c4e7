// The sweep plan, the window slot and window-shape table, and the LO stepper.
#include "directive.h"

#include <climits>
#include <cmath>
#include <cstdio>

#include "ostrel_internal.h"

namespace ostrel {

// ---------------------------------------------------------------------------------------------
// dsp cache holders
// ---------------------------------------------------------------------------------------------

namespace {
// Plans a sweep from its settings, supplies the window the plan asks for, and hands out LO
// positions step by step. FFTDirective::plan() fixes window length, transform length, steps and
// kept bins in that order, each stage building on the results before it. The window's width comes
// from a table of measured rows, filled on first use and shared by all directives. WindowSlot only
// notes the wanted window until ensure() builds it, and FreqStepper reads the finished plan
// through its directive. The latest directive, its record limit and usable bandwidth are also
// published through file-level variables.
int g_cache_holders = 0;
}  // namespace

namespace dspcache {
void hold() { ++g_cache_holders; }

// The last holder to leave frees the DSP library's internal storage. A drop without a matching
// hold is ignored, so the count cannot go negative.
void drop()
{
    if (g_cache_holders > 0 && --g_cache_holders == 0)
        dsp_free_internal();
}

int holders() { return g_cache_holders; }
}  // namespace dspcache

// ---------------------------------------------------------------------------------------------
// Window table and window-shape table
// ---------------------------------------------------------------------------------------------

// clang-format off
const WindowTableEntry kWindowTable[kWindowRows] = {
    {false, DSP_WINDOW_UNIFORM},
    {false, DSP_WINDOW_BARTLETT},
    {false, DSP_WINDOW_HANN},
    {false, DSP_WINDOW_HAMMING},
    {false, DSP_WINDOW_BLACKMAN},
    {false, DSP_WINDOW_BLACKMAN_HARRIS4},
    {true, WindowVec::kGaussian},
    {false, DSP_WINDOW_GAUSSTOP},
    {false, DSP_WINDOW_FLATTOP},
    {false, DSP_WINDOW_KAISER70},
    {false, DSP_WINDOW_KAISER90},
    {false, DSP_WINDOW_KAISER110},
    {true, WindowVec::kKaiser},  // kDefaultWindowIndex
};
// clang-format on
static_assert(sizeof(kWindowTable) / sizeof(kWindowTable[0]) == kWindowRows,
              "one window per windowIndex");

namespace {
constexpr int kTableWindowLength = 256;
constexpr int kMeasureLength = 16384;
// refreshShape() uses the table's shape whenever the plan has kStartShapeParameter, so this value
// and that constant have to agree.
constexpr double kTableParameter = 3.5;

WindowShapeRow g_rows[kWindowRows];

int valid_window_index(int index)
{
    return index >= 0 && index < kWindowRows ? index : kDefaultWindowIndex;
}

int g_planning_limit = 0;
double g_usable_bandwidth = 0.0;
FFTDirective *g_live = nullptr;
}  // namespace

// An index of kWindowRows builds every row; any other index outside the table builds the default
// row.
void windowTableBuild(int index)
{
    const int from = index == kWindowRows ? 0 : valid_window_index(index);
    const int to = index == kWindowRows ? kWindowRows - 1 : from;
    // Holding across the loop keeps the DSP library's storage from being freed between rows.
    dspcache::hold();
    for (int i = from; i <= to; ++i) {
        WindowShapeRow &row = g_rows[i];
        if (row.built)
            continue;
        WindowSlot probe;
        probe.set(kTableWindowLength, i, kTableParameter);
        probe.ensure();
        WindowVec *w = probe.window();
        // The row stays unbuilt here, so a later call tries it again.
        if (!w)
            continue;
        row.coherentGain = w->coherentGain();
        row.noiseBandwidth = w->noiseBandwidth();
        if (!row.shape) {
            row.shape = new DspVector(FFTDirective::kShapePoints, false);
            row.shape->setRegistryName("TabWinFdSha");
        }
        double step = 0.0;
        // c3, the 3 dB width, is what planWindow() derives the window length from. Only this
        // measurement also fills the row's shape.
        w->measureWidth(3.01, kMeasureLength, &row.c3, &step, row.shape);
        w->measureWidth(6.02, kMeasureLength, &row.c6, &step, nullptr);
        w->measureWidth(60.0, kMeasureLength, &row.c60, &step, nullptr);
        row.built = true;
    }
    dspcache::drop();
}

void windowTableRelease()
{
    // Resetting the row clears built, so the next plan measures it again. Shape pointers taken
    // from a row earlier are no longer valid afterwards.
    for (WindowShapeRow &row : g_rows) {
        delete row.shape;
        row = WindowShapeRow();
    }
}

const WindowShapeRow &windowTableRow(int index) { return g_rows[valid_window_index(index)]; }

FFTDirective *liveDirective() { return g_live; }
int planningLimit() { return g_planning_limit; }
double publishedUsableBandwidth() { return g_usable_bandwidth; }

// ---------------------------------------------------------------------------------------------
// WindowSlot
// ---------------------------------------------------------------------------------------------

WindowSlot::~WindowSlot() { delete window_; }

// reuse_ lets ensure() reshape this window in place for parametric types instead of allocating
// another. The built length of -1 matches no real request, so the first ensure() always builds.
void WindowSlot::reserve(int maxRecord)
{
    delete window_;
    window_ = WindowVec::empty(maxRecord);
    reuse_ = true;
    builtLength_ = -1;
    char name[NamedObject::kNameSize];
    std::snprintf(name, sizeof name, "Window %4d", maxRecord);
    window_->setName(name);
    window_->setRegistryName(name);
}

// Nothing is built here; planning can change its mind without cost until ensure() is called.
void WindowSlot::set(int length, int index, double parameter)
{
    length_ = length;
    index_ = index;
    parameter_ = parameter;
    pending_ = true;
}

void WindowSlot::ensure()
{
    // All three values must match, so a new parameter alone causes a rebuild, even for a catalogue
    // window that does not use it.
    if (window_ && builtLength_ == length_ && builtIndex_ == index_ &&
        builtParameter_ == parameter_) {
        pending_ = false;
        return;
    }
    const WindowTableEntry &entry = kWindowTable[valid_window_index(index_)];
    if (entry.parametric && window_ && reuse_) {
        window_->reshape(length_, entry.code, parameter_);
    } else {
        delete window_;
        // Cleared before the new window is made, so an exception in its construction cannot lead
        // to a second delete of the old one.
        window_ = nullptr;
        window_ = entry.parametric ? WindowVec::parametric(length_, entry.code, parameter_)
                                   : WindowVec::catalogue(length_, entry.code, 2.5, 2);
    }
    builtLength_ = length_;
    builtIndex_ = index_;
    builtParameter_ = parameter_;
    pending_ = false;
    nameWindow();
}

void WindowSlot::nameWindow()
{
    char name[NamedObject::kNameSize];
    std::snprintf(name, sizeof name, "Window %4d", length_);
    window_->setName(name);
    window_->setRegistryName(name);
}

// ---------------------------------------------------------------------------------------------
// FFTDirective
// ---------------------------------------------------------------------------------------------

namespace {
constexpr double kDefaultSampleRate = 2500000.0;
// With the default rate this share gives 1.02 MHz of usable bandwidth.
constexpr double kDefaultUsableShare = 0.408;
constexpr int kDefaultMaxLength = 1000000;
constexpr int kMinWindowLength = 5;
constexpr int kMinPoints = 10;
constexpr double kMaxFftLength = 1073741824.0;  // 2^30
// Bandwidth halvings or doublings before the planner gives up on reaching the window-length
// range: enough to cross the whole range of doubles from any finite start.
constexpr int kMaxRescales = 4400;
constexpr double kShapeGain = 4.11522633744856;  // shape parameter per bin of 3 dB width
}  // namespace

FFTDirective::FFTDirective(int maxRecord)
    : NamedObject("FFTDirective", 0), maxRecord_(maxRecord), fdShape_(kShapePoints, false)
{
    // A negative entry means not set; getMisc() reports just entries of 0 and above.
    for (double &m : misc_)
        m = -1.0;
    fdShape_.setRegistryName("DirWinFdSha");
    if (maxRecord > 0) {
        // Without a positive maxRecord the limit published by an earlier directive stays in place.
        g_planning_limit = maxRecord;
        slot_.reserve(maxRecord);
    }
    g_live = this;
}

FFTDirective::~FFTDirective()
{
    // A newer directive may have taken over g_live and must not be cleared by an older one going
    // away.
    if (g_live == this)
        g_live = nullptr;
}

void FFTDirective::setMisc(int index, double value)
{
    if (index >= 0 && index < kMiscCount)
        misc_[index] = value;
}

// An entry of 0 counts as set, which matters because many callers test only the returned flag. NaN
// and negative entries count as unset, and out is then left untouched.
bool FFTDirective::getMisc(int index, double *out) const
{
    if (index < 0 || index >= kMiscCount || !(misc_[index] >= 0.0))
        return false;
    if (out)
        *out = misc_[index];
    return true;
}

void FFTDirective::plan(const SeqSettings &settings)
{
    valid_ = false;
    adjusted_ = false;
    settings_ = settings;

    // Basics. A rate that is not a finite number above 0 means the default.
    sampleRate_ = settings_.sampleRate > 0.0 && std::isfinite(settings_.sampleRate)
                      ? settings_.sampleRate
                      : kDefaultSampleRate;
    usableBandwidth_ = sampleRate_ * (settings_.usablePercent > 0.0 ? settings_.usablePercent * 0.01
                                                                    : kDefaultUsableShare);
    g_usable_bandwidth = usableBandwidth_;
    complexSampling_ = true;
    double m2 = 0.0;
    // Entry 2 with a value of 2 or more switches compensation off whatever the settings say.
    ifCompensate_ = settings_.ifCompensate != 0 && !(getMisc(2, &m2) && m2 >= 2.0);
    // The minimum also keeps the division by points - 1 below away from zero.
    if (settings_.points < kMinPoints)
        settings_.points = kMinPoints;
    if (settings_.points > kMaxPoints) {
        settings_.points = kMaxPoints;
        adjusted_ = true;
    }
    bucketSpacing_ = settings_.span / (settings_.points - 1);
    // One spacing wider than the span, half a bucket at either end: 11 points over 1000 Hz are 100
    // Hz apart and cover 1100 Hz.
    totalSpan_ = settings_.points * bucketSpacing_;
    if (settings_.windowIndex != valid_window_index(settings_.windowIndex)) {
        settings_.windowIndex = kDefaultWindowIndex;
        adjusted_ = true;
    }
    windowIndex_ = settings_.windowIndex;
    shapeParameter_ = kStartShapeParameter;

    // The order matters: planTransform() needs the window length, planSteps() the bin width, and
    // planBins() the step width. Earlier stages may also set adjusted_, which planTransform()
    // reads.
    planWindow();
    planTransform();
    planSteps();
    planBins();
    valid_ = true;
}

void FFTDirective::planWindow()
{
    if (!windowTableRow(windowIndex_).built)
        windowTableBuild(windowIndex_);
    const double c = windowTableRow(windowIndex_).c3;
    const double fs = sampleRate_;
    const int maxLength = maxRecord_ > 0 ? maxRecord_ : kDefaultMaxLength;

    // The length is kept in double until it is known to lie in range; a bandwidth that gives
    // no number (not a number itself, for one) counts as too wide.
    auto lengthFor = [&](double bw) {
        // Rounds to the nearest whole sample. With fs = 2.5 MHz, c = 2 and a 10 kHz bandwidth the
        // window is 500 samples.
        const double v = std::trunc(fs * (c / bw) + 0.5);
        return std::isnan(v) ? -1.0 : v;
    };
    double rbw = settings_.rbw;
    double length = lengthFor(rbw);
    if (getMisc(3))
        length += 1.0;

    // Halving the bandwidth doubles the length until it fits. With fs = 2.5 MHz and c = 2, 2 MHz
    // gives 3 samples and 1 MHz gives 5, so 1 MHz is planned.
    if (length < kMinWindowLength) {
        int n = 0;
        do {
            rbw *= 0.5;
            length = lengthFor(rbw);
        } while (length < kMinWindowLength && ++n < kMaxRescales);
        if (length < kMinWindowLength) {
            // Zero, negative, infinite or no bandwidth: the shortest window.
            length = kMinWindowLength;
            rbw = fs * c / length;
        }
        adjusted_ = true;
    } else if (length > maxLength) {
        int n = 0;
        do {
            rbw *= 2.0;
            length = lengthFor(rbw);
        } while (length > maxLength && ++n < kMaxRescales);
        if (length > maxLength) {
            // A bandwidth of 0: the longest window.
            length = maxLength;
            rbw = fs * c / length;
        }
        // A window that had to be shortened also gives up averaging and dwell repeats.
        if (settings_.averages > 1 || settings_.dwellCount > 1)
            settings_.averages = settings_.dwellCount = 1;
        adjusted_ = true;
    } else if (!getMisc(4)) {
        // Rounding the length shifts the real bandwidth, so beyond 0.2 % the shape parameter makes
        // up for it. An exact length of 10.4 rounded to 10 with c = 2 gives a ratio of 0.9615 and
        // lowers the parameter by about 0.317.
        const double ratio = (length / fs) / (c / rbw);
        if (ratio > 1.002 || ratio < 0.998)
            shapeParameter_ += (ratio * c - c) * kShapeGain;
    }
    // From here on settings_.rbw is the planned bandwidth; planSteps() and planBins() compare it
    // with the bucket spacing.
    settings_.rbw = rbw;
    windowLength_ = clamp_to_int(length, kMinWindowLength, INT_MAX);
    rbwSeconds_ = c / rbw;
    if (!std::isfinite(rbwSeconds_))
        rbwSeconds_ = windowLength_ / fs;

    // Two LO positions share one record, so two windows must fit in the longest length.
    twoLo_ = settings_.twoLo != 0 && maxLength / 2 >= windowLength_;
    refreshShape();
    windowDuration_ = windowLength_ / fs;
    slot_.set(windowLength_, windowIndex_, shapeParameter_);
}

// The frequency-domain shape follows the window of the plan: the table's shape for a fixed
// window or the table parameter, a fresh measurement of the parametric window otherwise.
void FFTDirective::refreshShape()
{
    // Parameter and index identify the shape completely, because it is measured at a fixed window
    // length and does not depend on the planned one.
    if (shapeParameter_ == cachedShapeParameter_ && windowIndex_ == cachedShapeIndex_)
        return;
    const WindowTableEntry &entry = kWindowTable[windowIndex_];
    const WindowShapeRow &row = windowTableRow(windowIndex_);
    if (!entry.parametric || shapeParameter_ == kStartShapeParameter) {
        if (row.shape)
            fdShape_.assign(*row.shape);
    } else {
        fdShape_.resize(kShapePoints, false);
        WindowVec *w = WindowVec::parametric(kTableWindowLength, entry.code, shapeParameter_);
        double width = 0.0, step = 0.0;
        w->measureWidth(3.01, kMeasureLength, &width, &step, &fdShape_);
        delete w;
    }
    cachedShapeParameter_ = shapeParameter_;
    cachedShapeIndex_ = windowIndex_;
}

void FFTDirective::planTransform()
{
    // Leaves a fifth of the window length as room before rounding up to a power of two. A
    // 500-sample window aims at 600 and gets 1024 points; when adjusted, or with entry 12 set, it
    // aims at 500 and gets 512.
    const double target = adjusted_ || getMisc(12) ? static_cast<double>(windowLength_)
                                                   : std::trunc(windowLength_ * 1.2);
    double n = 2.0;
    while ((n < 32.0 || n < target) && n < kMaxFftLength)
        n *= 2.0;
    if (n < target)
        adjusted_ = true;  // longer than the largest transform
    double m13 = 0.0;
    if (getMisc(13, &m13)) {
        // Entry 13 is rounded and limited to four doublings: 1.6 becomes 2 and makes the transform
        // four times longer, unless the largest length stops it first.
        const double doublings = std::fmin(4.0, std::floor(m13 + 0.5));
        for (int i = 0; i < doublings && n < kMaxFftLength; ++i)
            n *= 2.0;
    }
    fftLength_ = static_cast<int>(n);
    binWidth_ = sampleRate_ / fftLength_;
}

void FFTDirective::planSteps()
{
    const double total = totalSpan_;
    const double usable = usableBandwidth_;
    double steps = 1.0;
    bool guard = false;
    if (total > usable) {
        guard = !getMisc(15);
        // The guard gives up one bin at either edge of the usable band, which leaves room for
        // widening the steps to the bin grid below.
        double width = usable - (guard ? 2.0 * binWidth_ : 0.0);
        if (!(width > 0.0)) {
            // The guard leaves nothing of the usable band: plan without it.
            width = usable;
            guard = false;
            adjusted_ = true;
        }
        steps = std::ceil(total / width);
        if (settings_.oddSteps && std::fmod(steps, 2.0) == 0.0)
            steps += 1.0;
        // At most one step per kHz of span, and no more than a sweep can take.
        const double cap =
            std::fmin(std::fmax(1.0, std::floor(total * 0.001)), static_cast<double>(kMaxSteps));
        // The negated tests here and below also catch a NaN, which would otherwise reach the
        // integer conversion.
        if (!(steps <= cap)) {
            steps = cap;
            adjusted_ = true;
        }
        if (!(steps >= 1.0))
            steps = 1.0;
    }

    double width0 = total / steps;
    double ratio = 1.0;
    if (guard) {
        const double h = width0 / binWidth_ * 0.5;
        // Widens the step so its half width lies 0.01 bin above a whole number of bins. For 3 MHz
        // in 3 steps with 2441.4 Hz bins, h is 204.8, and the half width becomes 205.01 bins, a
        // step of about 1.001 MHz.
        if (h - std::floor(h) > 0.01) {
            const double aligned = (std::floor(h) + 1.0 + 0.01) * binWidth_ * 2.0;
            if (aligned <= usable) {
                // Fewer steps while the aligned steps overshoot the span by more than two
                // steps. The condition holds exactly while steps > total / aligned + 2, so a
                // long way above that the count drops in one stride.
                const double bound = total / aligned + 2.0;
                if (steps > bound + 8.0) {
                    // Steps are removed in pairs so an odd count stays odd. From 101 steps with a
                    // bound of 40 the stride goes to 45, and the loop below finishes at 39.
                    steps -= 2.0 * std::floor((steps - bound - 4.0) * 0.5);
                    width0 = total / steps;
                }
                while ((aligned - width0) * steps * 0.5 > aligned && steps >= 3.0) {
                    steps -= 2.0;
                    width0 = total / steps;
                }
                ratio = aligned / width0;
            }
        }
    }
    steps_ = clamp_to_int(steps, 1, INT_MAX);
    stepWidth_ = ratio * width0;
    // Places the steps symmetrically around 0: three steps of width w are centred at -w, 0 and w.
    firstStepOffset_ = stepWidth_ * 0.5 - total * ratio * 0.5;
    if (settings_.detector == OSTREL_DETECTOR_NORMAL &&
        settings_.rbw < bucketSpacing_ * kNarrowRbwSpacings)
        firstStepOffset_ += bucketSpacing_ * 0.5;
}

void FFTDirective::planBins()
{
    lockPeaks_ = !getMisc(7);
    lockRender_ = lockPeaks_ && !getMisc(8);
    lockEdges_ = lockPeaks_ && !getMisc(9) && settings_.rbw >= bucketSpacing_ * 0.5;

    double width = 4.0 * binWidth_ + stepWidth_;
    // Signal locking needs room for a peak's flanks: four times sampleRate / windowLength on top
    // of the step and its four spare bins.
    if (lockPeaks_)
        width += (static_cast<double>(fftLength_) / windowLength_) * 2.0 * binWidth_ * 2.0;
    if (width > sampleRate_) {
        width = sampleRate_;
        adjusted_ = true;
    }
    const int maxBins = fftLength_ - 1;
    const double k = std::ceil(width / binWidth_);
    if (!(k >= 0.0 && k < maxBins)) {
        // Also reached by a NaN, which fails the test above and keeps the largest count.
        binsKept_ = k < 0.0 ? 1 : maxBins;  // fftLength - 1 is odd
        adjusted_ = true;
    } else {
        const int kk = static_cast<int>(k);
        // Rounds to an odd count above k so that one bin is the centre: 422 becomes 423 and 423
        // becomes 425.
        binsKept_ = kk % 2 == 0 ? kk + 1 : kk + 2;
        if (binsKept_ > maxBins) {
            binsKept_ = maxBins;
            adjusted_ = true;
        }
    }
    keptSpan_ = (binsKept_ - 1) * binWidth_;
}

// ---------------------------------------------------------------------------------------------
// FreqStepper
// ---------------------------------------------------------------------------------------------

FreqStepper::FreqStepper() : NamedObject("FreqStepper", 0) {}

// Returns how many LO positions were handed out, negated on the first call of a sweep, and 0 when
// there is no directive or the state is neither first nor advance. The latter call moves nothing
// but lets the next one advance. Nothing here stops at steps(); count tells how far the sweep has
// come.
int FreqStepper::next(int *count, double *lo1, double *lo2)
{
    if (!directive_)
        return 0;
    const int steps = directive_->steps();
    // The 1-based number of the step about to be handed out.
    const int e = count_ + 1;
    bool two = directive_->twoLo();
    if (two && steps % 2 != 0) {
        // Exactly where the odd step out is handed alone.
        const int d = (steps + 1) / 2;
        const bool dEven = d % 2 == 0;
        // With oddSteps the middle step stands alone: 5 steps go out as 1-2, 3, 4-5. For 7 the
        // middle is 4, so 3 and 5 go alone too, giving 1-2, 3, 4, 5, 6-7. Without oddSteps, 7
        // steps run in pairs and leave the last one alone.
        const bool single = directive_->oddSteps() ? e == d || (dEven && (e == d - 1 || e == d + 1))
                                                   : (dEven && e == steps) || (!dEven && e == d);
        if (single)
            two = false;
    }

    double lo;
    int answer;
    if (state_ == kFirst) {
        lo = directive_->firstStepOffset();
        answer = -1;
    } else if (state_ == kAdvance) {
        lo = currentLo_ + directive_->stepWidth();
        answer = 1;
    } else {
        if (count)
            *count = count_;
        state_ = kAdvance;
        return 0;
    }
    if (lo1)
        *lo1 = lo;
    currentLo_ = lo;
    ++count_;
    if (two) {
        lo += directive_->stepWidth();
        if (lo2)
            *lo2 = lo;
        // Remembers the second position of the pair, so the next call continues one step width
        // after it.
        currentLo_ = lo;
        ++count_;
        answer *= 2;
    }
    if (count)
        *count = count_;
    state_ = kAdvance;
    return answer;
}

}  // namespace ostrel
