// The sequencer's exports: lifecycle, request protocol, settings, bad input and the faults
// the protocol must survive (missing deposits, failed allocations, re-plans, stops).
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

#include "directive.h"
#include "object.h"
#include "ostrel.h"
#include "sequencer.h"
#include "simulation.h"
#include "sweep_harness.h"
#include "test_util.h"

using ostrel::FFTSeqDomain;
using sweeptest::Generator;
using sweeptest::runSweep;

// The memory probe obtains blocks until the heap refuses them.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

// Counts operator new while armed (not in sanitizer builds, which replace it themselves).
#if !defined(__SANITIZE_ADDRESS__)
// The replacements pair operator new with free by design.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
// The counter runs only while this is set, so allocations by the test framework and the set-up are
// not counted.
bool g_count_new = false;
long g_news = 0;
}  // namespace
void *operator new(std::size_t n)
{
    if (g_count_new)
        ++g_news;
    // malloc(0) may return null, whereas operator new must return a usable pointer for size 0, so
    // at least one byte is requested.
    if (void *p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
// The compiler may call the sized form instead of the plain one. Both must hand the block to free,
// because it came from malloc.
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
#endif

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct FailingHeap {
    // The destructor turns allocation back on even when an ASSERT leaves the scope early, so the
    // following tests are not affected.
    FailingHeap() { ostrel::heap::setFailing(true); }
    ~FailingHeap() { ostrel::heap::setFailing(false); }
};

// Settings in updateSeqMo's argument order, start-up values by default.
struct Args {
    double span = 5e6, rbw = 50e3;
    int points = 137, detector = OSTREL_DETECTOR_PEAK, averageScale = OSTREL_SCALE_POWER;
    double sampleRate = 2.5e6;
    int dwellCount = 1, averages = 1;
    double usablePercent = OSTREL_DEFAULT_USABLE_PERCENT;
    char ifCompensate = 0, oddSteps = 0, twoLo = 0;

    // Returns 0 when the settings were planned, 1 when they were only stored because a request is
    // pending or a sweep is running, and -1 without a sequencer.
    int apply(char *adjusted = nullptr) const
    {
        return updateSeqMo(span, rbw, points, detector, averageScale, sampleRate, dwellCount,
                           averages, usablePercent, ifCompensate, oddSteps, twoLo, adjusted);
    }
};

// An amplitude of 0.1 shows up in the trace as 20 * log10(0.1) = -20, the level many tests look
// for. The noise of 1e-5 rms lies far below it.
Generator oneTone(double offset = 0.3e6, double amplitude = 0.1)
{
    Generator g;
    g.tones.push_back({offset, amplitude});
    g.noiseRms = 1e-5;
    return g;
}

// There is one sequencer per process. Starting it before each test and terminating it afterwards
// gives every test the start-up plan, request id 0 and no sweep in progress.
class Sequencer : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(startupSA(0), nullptr); }
    void TearDown() override { terminateSA(); }

    static FFTSeqDomain &seq() { return *FFTSeqDomain::instance(); }
    // An offset inside step k of the plan, frac steps from its centre.
    static double inStep(int k, double frac)
    {
        const ostrel::FFTDirective &d = seq().directive();
        return d.firstStepOffset() + (k + frac) * d.stepWidth();
    }

    // Advances until a request is pending; returns its code and id.
    static int advance(int *id)
    {
        // A click with id -1 asks for the next request and is valid only when none is pending. The
        // request stays pending until the caller clicks its id.
        EXPECT_EQ(clickSeqMo(-1, nullptr), OSTREL_CLICK_REQUEST);
        return todoSeqMo(id, nullptr, nullptr, nullptr, nullptr);
    }
    // Acknowledges requests (depositing a tone record for request 5) until `code` is pending;
    // returns its id, or 0 when the sweep ended first.
    static int until(int code, const Generator &g = oneTone())
    {
        // The bound makes a protocol that never reaches the wanted request end with 0 instead of
        // hanging the test.
        for (int n = 0; n < 1000; ++n) {
            int id = 0;
            double v1 = 0.0, v2 = 0.0;
            intptr_t v3 = 0;
            char flag = 0;
            int c = todoSeqMo(&id, &v1, &v2, &v3, &flag);
            // A request may already be pending on entry, so the sequencer is advanced only when
            // there is none. Asking first also means that a pending request with the wanted code
            // is returned at once.
            if (c == OSTREL_REQUEST_NONE) {
                if (clickSeqMo(-1, nullptr) != OSTREL_CLICK_REQUEST)
                    return 0;
                c = todoSeqMo(&id, &v1, &v2, &v3, &flag);
            }
            // The wanted request is left unacknowledged: the caller has to click the returned id,
            // or call again for another code.
            if (c == code)
                return id;
            // The record must arrive before the acknowledgement, because a click on request 5
            // without a deposit makes the sequencer repeat the acquisition.
            if (c == OSTREL_REQUEST_DEPOSIT)
                depositRecord(g);
            if (clickSeqMo(id, nullptr) == OSTREL_CLICK_COMPLETE)
                return 0;
        }
        return 0;
    }
    static int depositRecord(const Generator &g, int hasB = 0)
    {
        // The record has the planned window length and is generated for the LO the sequencer is
        // currently tuned to, with a fixed seed. Setting hasB passes the same samples as the
        // second record too. Returns 1 when the deposit was accepted and 0 when it was refused.
        const int n = seq().directive().windowLength();
        std::vector<double> a;
        std::mt19937 rng(3);
        sweeptest::Acquisition acq;
        acq.lo = seq().lo1();
        g.fill(a, n, seq().directive().sampleRate(), acq, rng);
        AcqInfo info{};
        info.hasB = hasB;
        return depositAcquisition(a.data(), &info, hasB ? a.data() : nullptr);
    }
};

}  // namespace

TEST_F(Sequencer, StartupPlansTheStartupSettings)
{
    EXPECT_EQ(startupSA(1234), static_cast<void *>(&seq()));  // the existing sequencer
    const ostrel::FFTDirective &d = seq().directive();
    const ostrel::SeqSettings &s = d.settings();
    EXPECT_EQ(s.span, 5e6);
    EXPECT_EQ(s.rbw, 50e3);
    EXPECT_EQ(s.points, 137);
    EXPECT_EQ(s.sampleRate, 2.5e6);
    EXPECT_EQ(s.usablePercent, OSTREL_DEFAULT_USABLE_PERCENT);
    EXPECT_EQ(s.detector, 0);
    EXPECT_EQ(s.averageScale, 1);
    EXPECT_EQ(s.averages, 1);
    EXPECT_EQ(s.dwellCount, 1);
    EXPECT_EQ(s.windowIndex, 12);
    EXPECT_TRUE(d.getMisc(7));
    EXPECT_FALSE(d.lockPeaks());
    // 137 points have 136 gaps: 5e6 / 136 = 36764.7 Hz.
    EXPECT_NEAR(d.bucketSpacing(), 36764.7, 0.05);
    // The record length is the sample rate over the resolution bandwidth, 2.5e6 / 50e3 = 50, times
    // the window's factor c3, rounded to the nearest integer.
    const int expectedLength = static_cast<int>(2.5e6 * ostrel::windowTableRow(12).c3 / 50e3 + 0.5);
    EXPECT_EQ(d.windowLength(), expectedLength);
    int steps = 0;
    EXPECT_EQ(diagCheckConfig(&steps), 6);
    EXPECT_EQ(steps, 6);
    // The trace storage holds five points more than the 137 planned.
    EXPECT_EQ(seq().progress().points(), 142);
    EXPECT_STREQ(ostrel::registry::name(seq().progress().registryIndex()), "ProgressVec");
    EXPECT_EQ(seq().requestId(), 0);
    EXPECT_EQ(ostrel::dspcache::holders(), 1);
    EXPECT_EQ(setDebugLevelSA(4), 4);
    EXPECT_EQ(ostrel::debug_level(), 4);
    setDebugLevelSA(0);
}

TEST(SequencerLifecycle, TerminateReleasesEverythingAndStartsAgain)
{
    // Counts are compared with this baseline, so storage held before the test does not matter.
    const int baseline = ostrel::registry::live();
    ASSERT_NE(startupSA(0), nullptr);
    std::vector<double> sim(64);
    // The simulated signal and its mirror are created outside the sequencer, so this call makes
    // sure terminateSA has them to release as well.
    genSimSignal(sim.data(), 1e5, 1e6, true, 32, 1.0, false, 2e5, sim.data(), 0);
    ASSERT_NE(ostrel::simulation::signal(), nullptr);
    ASSERT_NE(ostrel::simulation::mirror(), nullptr);
    {
        const sweeptest::SweepResult r = runSweep(oneTone(), 137);
        EXPECT_TRUE(r.complete);
    }
    EXPECT_GT(ostrel::registry::live(), baseline);
    terminateSA();
    EXPECT_EQ(FFTSeqDomain::instance(), nullptr);
    EXPECT_EQ(ostrel::registry::live(), baseline);
    EXPECT_EQ(ostrel::dspcache::holders(), 0);
    EXPECT_EQ(ostrel::simulation::signal(), nullptr);
    EXPECT_EQ(ostrel::simulation::mirror(), nullptr);
    // The window table outlives the sequencer. Its rows must return to the unbuilt state, or a
    // restart would take them as built while their shapes are gone.
    for (int i = 0; i < ostrel::kWindowRows; ++i) {
        EXPECT_FALSE(ostrel::windowTableRow(i).built) << i;
        EXPECT_EQ(ostrel::windowTableRow(i).shape, nullptr) << i;
        EXPECT_EQ(ostrel::windowTableRow(i).c3, 1.0) << i;
    }
    terminateSA();  // nothing left to release
    EXPECT_EQ(ostrel::registry::live(), baseline);

    // The second start has to rebuild the windows and caches, which the level of the tone
    // confirms: 0.1 must read -20 again.
    ASSERT_NE(startupSA(0), nullptr);
    const sweeptest::SweepResult again = runSweep(oneTone(), 137);
    EXPECT_TRUE(again.complete);
    EXPECT_NEAR(again.trace[sweeptest::bucketOf(0.3e6, 137, 5e6)], -20.0, 0.45);
    terminateSA();
    EXPECT_EQ(ostrel::registry::live(), baseline);
}

TEST(SequencerLifecycle, ExportsWithoutASequencerChangeNothing)
{
    ASSERT_EQ(FFTSeqDomain::instance(), nullptr);
    // The outputs hold odd values such as 7, 9 and 99, so a write by an export that should do
    // nothing shows up.
    char adjusted = 7;
    EXPECT_EQ(Args().apply(&adjusted), -1);
    EXPECT_EQ(clickSeqMo(-1, &adjusted), -1);
    EXPECT_EQ(adjusted, 7);
    int id = 99, steps = 99;
    double v1 = 9.0, v2 = 9.0;
    intptr_t v3 = 9;
    char flag = 9;
    EXPECT_EQ(todoSeqMo(&id, &v1, &v2, &v3, &flag), OSTREL_REQUEST_NONE);
    EXPECT_EQ(id, 99);
    EXPECT_EQ(v1, 9.0);
    EXPECT_EQ(v3, 9);
    EXPECT_EQ(flag, 9);
    std::vector<double> rec(64, 0.0);
    AcqInfo info{};
    EXPECT_EQ(depositAcquisition(rec.data(), &info, nullptr), 0);
    std::vector<float> trace(8, 5.0f);
    EXPECT_EQ(getNewTraceData(trace.data()), 0);
    EXPECT_EQ(trace, std::vector<float>(8, 5.0f));
    EXPECT_EQ(diagCheckConfig(&steps), 0);
    EXPECT_EQ(steps, 99);
    EXPECT_EQ(planPointsSA(), 0);
    // This export returns the index it was given, whether or not there is a sequencer to take the
    // value.
    EXPECT_EQ(directiveMiscDiagParm(3, 1.0), 3);
    EXPECT_EQ(stopSeqMo(), 0);
    EXPECT_EQ(todoSeqMo(nullptr, nullptr, nullptr, nullptr, nullptr), OSTREL_REQUEST_NONE);
}

TEST_F(Sequencer, RequestIdsStartAtOneAndWrapWithoutOverflow)
{
    EXPECT_EQ(clickSeqMo(5, nullptr), OSTREL_CLICK_WRONG_ID);  // nothing pending
    int id = 0;
    EXPECT_EQ(advance(&id), OSTREL_REQUEST_SWEEP);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(clickSeqMo(5, nullptr), OSTREL_CLICK_WRONG_ID);  // wrong id: still pending
    EXPECT_EQ(clickSeqMo(-1, nullptr), OSTREL_CLICK_WRONG_ID);
    EXPECT_EQ(todoSeqMo(&id, nullptr, nullptr, nullptr, nullptr), OSTREL_REQUEST_SWEEP);
    // Only the exact pending id clears the request. The two wrong clicks before it left both the
    // code and the id in place.
    EXPECT_EQ(clickSeqMo(1, nullptr), OSTREL_CLICK_DONE);
    EXPECT_EQ(todoSeqMo(nullptr, nullptr, nullptr, nullptr, nullptr), OSTREL_REQUEST_NONE);

    // The next request takes INT_MAX, and the one after it wraps to 1, not to a negative number or
    // 0. The request order itself, tune and then acquire, is not disturbed by the wrap.
    seq().setRequestId(INT_MAX - 1);
    EXPECT_EQ(advance(&id), OSTREL_REQUEST_TUNE);
    EXPECT_EQ(id, INT_MAX);
    EXPECT_EQ(clickSeqMo(id, nullptr), OSTREL_CLICK_DONE);
    EXPECT_EQ(advance(&id), OSTREL_REQUEST_ACQUIRE);
    EXPECT_EQ(id, 1);
    stopSeqMo();  // stopping advances the id too
    EXPECT_EQ(seq().requestId(), 2);
    seq().setRequestId(INT_MAX);
    stopSeqMo();
    EXPECT_EQ(seq().requestId(), 1);
    // The stop left id 1, so the first request of the new sweep takes 2.
    EXPECT_EQ(advance(&id), OSTREL_REQUEST_SWEEP);  // a new sweep
    EXPECT_EQ(id, 2);
}

TEST_F(Sequencer, SweepsRepeatRequestByRequest)
{
    Generator g = oneTone();
    for (int sweep = 0; sweep < 2; ++sweep) {
        // The last argument adds 8 floats behind the trace. They must keep the fill value -12345,
        // which would expose a write past point 136.
        const sweeptest::SweepResult r = runSweep(g, 137, 8);
        ASSERT_TRUE(r.complete) << sweep;
        EXPECT_EQ(r.deposits, 6);
        // 1, then tune, acquire and deposit per step, and at least one trace request.
        EXPECT_GE(r.requests, 1 + 3 * 6 + 1);
        EXPECT_EQ(r.recordLength, seq().directive().windowLength());
        EXPECT_EQ(r.sampleRate, 2.5e6);
        // Asserted before the loop because it indexes six LO values. They must be evenly spaced
        // from the first step's offset.
        ASSERT_EQ(r.los.size(), 6u);
        for (int k = 0; k < 6; ++k)
            EXPECT_DOUBLE_EQ(r.los[k], seq().directive().firstStepOffset() +
                                           k * seq().directive().stepWidth());
        // A value above -200 shows that the point was really written, as the fill value lies far
        // below that.
        for (int i = 0; i < 137; ++i)
            ASSERT_GT(r.trace[i], -200.0f) << i;
        for (int i = 137; i < 145; ++i)
            ASSERT_EQ(r.trace[i], -12345.0f);
        EXPECT_EQ(seq().traceState(), ostrel::kTraceComplete);
    }
    // After the last point the next advance starts another sweep.
    int id = 0;
    EXPECT_EQ(advance(&id), OSTREL_REQUEST_SWEEP);
}

TEST_F(Sequencer, UsablePercentOutsideTheOpenRangeMeansTheDefault)
{
    // Both ends of the range, 0 and 100, are excluded, so they and the NaN give the default, while
    // 99.9 is kept as it is.
    const double d = OSTREL_DEFAULT_USABLE_PERCENT;
    struct Case {
        double given, stored;
    } cases[] = {{0.0, d},  {100.0, d},   {-5.0, d},   {150.0, d},
                 {kNan, d}, {99.9, 99.9}, {50.0, 50.0}};
    for (const Case &k : cases) {
        Args a;
        a.usablePercent = k.given;
        EXPECT_EQ(a.apply(), 0);
        EXPECT_EQ(seq().directive().settings().usablePercent, k.stored) << k.given;
    }
}

TEST_F(Sequencer, RefusedSettingsKeepTheirPreviousValue)
{
    // Each case spoils one setting through set and reads the same setting back as a double through
    // read. The lambdas capture nothing, so they convert to plain function pointers.
    struct Case {
        const char *what;
        void (*set)(Args &);
        double (*read)(const ostrel::SeqSettings &);
    } cases[] = {
        {"span 0", [](Args &a) { a.span = 0.0; },
         [](const ostrel::SeqSettings &s) { return s.span; }},
        {"span -1", [](Args &a) { a.span = -1.0; },
         [](const ostrel::SeqSettings &s) { return s.span; }},
        {"span nan", [](Args &a) { a.span = kNan; },
         [](const ostrel::SeqSettings &s) { return s.span; }},
        {"span inf", [](Args &a) { a.span = kInf; },
         [](const ostrel::SeqSettings &s) { return s.span; }},
        {"rbw 0", [](Args &a) { a.rbw = 0.0; }, [](const ostrel::SeqSettings &s) { return s.rbw; }},
        {"rbw -5", [](Args &a) { a.rbw = -5.0; },
         [](const ostrel::SeqSettings &s) { return s.rbw; }},
        {"rbw nan", [](Args &a) { a.rbw = kNan; },
         [](const ostrel::SeqSettings &s) { return s.rbw; }},
        {"rbw inf", [](Args &a) { a.rbw = kInf; },
         [](const ostrel::SeqSettings &s) { return s.rbw; }},
        {"rate inf", [](Args &a) { a.sampleRate = kInf; },
         [](const ostrel::SeqSettings &s) { return s.sampleRate; }},
        {"rate nan", [](Args &a) { a.sampleRate = kNan; },
         [](const ostrel::SeqSettings &s) { return s.sampleRate; }},
        {"detector -1", [](Args &a) { a.detector = -1; },
         [](const ostrel::SeqSettings &s) { return double(s.detector); }},
        {"detector 5", [](Args &a) { a.detector = 5; },
         [](const ostrel::SeqSettings &s) { return double(s.detector); }},
    };
    // These values all differ from the start-up ones, so a refused setting that fell back to its
    // default would not pass for one that kept its previous value.
    Args previous;
    previous.span = 3e6;
    previous.rbw = 30e3;
    previous.sampleRate = 2e6;
    previous.detector = OSTREL_DETECTOR_NORMAL;
    for (const Case &k : cases) {
        char adjusted = 0;
        // The valid settings are applied first in each case, which also shows that the adjusted
        // flag returns to 0 after a case that set it.
        ASSERT_EQ(previous.apply(&adjusted), 0);
        ASSERT_EQ(adjusted, 0) << k.what;
        const double before = k.read(seq().directive().settings());
        Args a = previous;
        k.set(a);
        a.points = 201;  // the rest is planned
        EXPECT_EQ(a.apply(&adjusted), 0) << k.what;
        EXPECT_EQ(adjusted, 1) << k.what;
        EXPECT_EQ(k.read(seq().directive().settings()), before) << k.what;
        EXPECT_EQ(seq().directive().points(), 201) << k.what;
        // The sweep must run with the kept value and still report the adjustment, so a caller that
        // missed the flag from updateSeqMo can see it here.
        const sweeptest::SweepResult r = runSweep(oneTone(0.3e6), 201, 4);
        EXPECT_TRUE(r.complete) << k.what;
        EXPECT_TRUE(r.adjusted) << k.what;
        EXPECT_EQ(r.trace[201], -12345.0f) << k.what;
        // Stopping makes sure no sweep or request is open, as the next case's settings would then
        // be stored but not planned.
        stopSeqMo();
    }

    // Averages and dwell counts below 1 plan as 1, without adjustment.
    Args a;
    a.averages = 0;
    a.dwellCount = -3;
    char adjusted = 1;
    EXPECT_EQ(a.apply(&adjusted), 0);
    EXPECT_EQ(adjusted, 0);
    EXPECT_EQ(seq().directive().averages(), 1);
    EXPECT_EQ(seq().directive().dwellCount(), 1);
}

// A caller asking for fewer than 10 points learns from planPointsSA that the trace has 10
// and holds that many floats: nothing is written beyond them.
TEST_F(Sequencer, FewerThanTenPointsPlanAsTen)
{
    Args a;
    a.points = 3;
    ASSERT_EQ(a.apply(), 0);
    // The trace buffer is sized from the planned count, not from the 3 points requested. A buffer
    // of 3 floats would be overrun by the 10 points delivered.
    ASSERT_EQ(planPointsSA(), 10);
    const int points = planPointsSA();
    const sweeptest::SweepResult r = runSweep(oneTone(0.0, 0.1), points, 8);
    EXPECT_TRUE(r.complete);
    for (int i = 0; i < points; ++i)
        EXPECT_GT(r.trace[i], -200.0f) << i;
    for (int i = points; i < points + 8; ++i)
        EXPECT_EQ(r.trace[i], -12345.0f) << i;
    EXPECT_EQ(getNewTraceData(nullptr), 0);
    stopSeqMo();
    a.points = 4001;
    ASSERT_EQ(a.apply(), 0);
    EXPECT_EQ(planPointsSA(), 4001);
}

// Settings at the edge of what is accepted plan within bounds, report adjusted where capped,
// and sweep (these run under the sanitizers too).
TEST_F(Sequencer, ExtremeSettingsAreCappedAndSweep)
{
    // The cap of 1048576 points is probed at the value itself, which is accepted unadjusted, and
    // one above, which is capped and reported. Step counts are capped at the same number.
    constexpr int kMaxPoints = 1 << 20;
    struct Case {
        const char *what;
        Args args;
        int points, steps;  // planned; steps 0: not checked
        bool adjusted;
        bool sweep;  // a whole sweep, else the first requests only
    };
    std::vector<Case> cases;
    // Each case starts from the start-up settings and changes only what its lambda sets.
    auto add = [&](const char *what, auto set, int points, int steps, bool adjusted, bool sweep) {
        Case c{what, Args(), points, steps, adjusted, sweep};
        set(c.args);
        cases.push_back(c);
    };
    add(
        "INT_MAX points", [](Args &a) { a.points = INT_MAX; }, kMaxPoints, 6, true, true);
    add(
        "the most points", [](Args &a) { a.points = kMaxPoints; }, kMaxPoints, 6, false, false);
    add(
        "one point more", [](Args &a) { a.points = kMaxPoints + 1; }, kMaxPoints, 6, true, false);
    add(
        "a 1e300 Hz span", [](Args &a) { a.span = 1e300; }, 137, 1 << 20, true, false);
    add(
        "a 1e300 Hz span, odd steps",
        [](Args &a) {
            a.span = 1e300;
            a.oddSteps = 1;
        },
        137, 1 << 20, true, false);
    add(
        "a 1e15 Hz span", [](Args &a) { a.span = 1e15; }, 137, 1 << 20, true, false);
    // One step per kHz of the 5036764.7 Hz the 137 points span.
    add(
        "a tiny sample rate", [](Args &a) { a.sampleRate = 1e-300; }, 137, 5036, true, true);
    // With the rate this small, span and bandwidth are shrunk along with it, and the plan still
    // comes down to a single step.
    add(
        "a tiny rate and rbw",
        [](Args &a) {
            a.sampleRate = 1e-300;
            a.rbw = 1e-303;
            a.span = 1e-298;
        },
        137, 1, true, true);
    for (const Case &k : cases) {
        // The helper checks below do not name the case, so the trace adds its name to every
        // failure message.
        SCOPED_TRACE(k.what);
        stopSeqMo();
        char adjusted = 0;
        ASSERT_EQ(k.args.apply(&adjusted), 0);
        EXPECT_EQ(adjusted != 0, k.adjusted);
        ASSERT_EQ(planPointsSA(), k.points);
        if (k.steps) {
            EXPECT_EQ(diagCheckConfig(nullptr), k.steps);
        }
        if (k.sweep) {
            // The last argument bounds the sweep's requests. It is this large because a capped
            // trace has over a million points and the tiny-rate case takes 5036 steps.
            const sweeptest::SweepResult r = runSweep(oneTone(), k.points, 4, 50000000);
            ASSERT_TRUE(r.complete);
            EXPECT_EQ(r.adjusted, k.adjusted);
            for (int i = 0; i < k.points; ++i)
                ASSERT_TRUE(std::isfinite(r.trace[i]) && r.trace[i] > -600.0f) << i;
            for (int i = k.points; i < k.points + 4; ++i)
                EXPECT_EQ(r.trace[i], -12345.0f);
            continue;
        }
        // The first steps: tuned to finite offsets, a record of the planned length taken.
        int tunes = 0, records = 0;
        for (int n = 0; n < 40 && records < 3; ++n) {
            int id = 0;
            // Starting from NaN exposes a tune request that does not deliver its offset.
            double v1 = kNan, v2 = 0.0;
            intptr_t v3 = 0;
            char flag = 0;
            if (clickSeqMo(-1, nullptr) != 2)
                break;
            // The codes appear as numbers here: 2 tunes to the offset in v1, 3 acquires a record
            // of the length in v3, and 5 waits for the deposit.
            const int code = todoSeqMo(&id, &v1, &v2, &v3, &flag);
            if (code == 2) {
                EXPECT_TRUE(std::isfinite(v1)) << v1;
                ++tunes;
            }
            if (code == 5) {
                EXPECT_NE(depositRecord(oneTone()), 0);
            }
            if (code == 3) {
                EXPECT_EQ(v3, seq().directive().windowLength());
                ++records;
            }
            clickSeqMo(id, nullptr);
        }
        EXPECT_EQ(records, 3);
        // Three records from a sweep that moves on after each one need at least three tunes.
        EXPECT_GE(tunes, 3);
    }
}

TEST_F(Sequencer, SettingsWhileBusyWaitForAStop)
{
    int id = 0;
    ASSERT_EQ(advance(&id), OSTREL_REQUEST_SWEEP);
    // Both span and points differ from the running plan, so a change applied too early would show
    // in the step count or the point count.
    Args wide;
    wide.span = 20e6;
    wide.points = 401;
    EXPECT_EQ(wide.apply(), 1);  // a request is pending
    EXPECT_EQ(diagCheckConfig(nullptr), 6);
    // Acknowledging the pending request is not enough to free the sequencer: with the sweep under
    // way, the second attempt returns 1 as well.
    clickSeqMo(id, nullptr);
    ASSERT_NE(until(OSTREL_REQUEST_DEPOSIT), 0);
    EXPECT_EQ(wide.apply(), 1);  // a sweep is running
    EXPECT_EQ(seq().directive().points(), 137);
    stopSeqMo();
    EXPECT_EQ(seq().directive().points(), 137);  // stored, not applied
    // Stopping does not plan the stored settings. They take effect with the next updateSeqMo call
    // made while the sequencer is idle.
    EXPECT_EQ(wide.apply(), 0);
    EXPECT_EQ(seq().directive().points(), 401);
    EXPECT_GT(diagCheckConfig(nullptr), 6);
    // The offset is computed from the new plan, so this line must follow the successful apply.
    const double f = inStep(2, 0.1);
    const sweeptest::SweepResult r = runSweep(oneTone(f), 401, 4);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.trace[401], -12345.0f);
    EXPECT_NEAR(sweeptest::peakNear(r.trace, sweeptest::bucketOf(f, 401, 20e6), 0), -20.0, 0.45);
}

TEST_F(Sequencer, StopMidSweepThenACleanSweep)
{
    int id = 0;
    ASSERT_EQ(advance(&id), OSTREL_REQUEST_SWEEP);
    clickSeqMo(id, nullptr);
    ASSERT_NE(until(OSTREL_REQUEST_ACQUIRE), 0);  // first step
    ASSERT_NE(until(OSTREL_REQUEST_DEPOSIT), 0);
    ASSERT_NE(until(OSTREL_REQUEST_ACQUIRE), 0);  // second step: the first is waiting
    EXPECT_NE(seq().waitingChunk(), nullptr);
    stopSeqMo();
    EXPECT_EQ(seq().traceState(), ostrel::kTraceStopped);
    EXPECT_EQ(seq().requestCode(), 0);
    Args a;
    a.rbw = 30e3;
    // A new bandwidth changes the record length, so data kept from the stopped sweep would no
    // longer match the plan.
    EXPECT_EQ(a.apply(), 0);
    EXPECT_EQ(seq().directive().rbw(), 30e3);
    const double f = inStep(1, -0.2);
    const sweeptest::SweepResult r = runSweep(oneTone(f, 0.5), 137, 4);
    EXPECT_TRUE(r.complete);
    // One deposit per step shows that the waiting first step of the stopped sweep was not counted
    // into the new one.
    EXPECT_EQ(r.deposits, diagCheckConfig(nullptr));
    int at = -1;
    // The amplitude of 0.5 reads 20 * log10(0.5) = -6.02, and its peak must fall exactly into the
    // computed bucket.
    EXPECT_NEAR(sweeptest::peakNear(r.trace, sweeptest::bucketOf(f, 137, 5e6), 1, &at), -6.02,
                0.45);
    EXPECT_EQ(at, sweeptest::bucketOf(f, 137, 5e6));
}

TEST_F(Sequencer, ReplanToFewerPointsHandsOutNothingOld)
{
    Args big;
    big.points = 401;
    ASSERT_EQ(big.apply(), 0);
    int id = 0;
    ASSERT_EQ(advance(&id), OSTREL_REQUEST_SWEEP);
    clickSeqMo(id, nullptr);
    ASSERT_NE(until(OSTREL_REQUEST_TRACE), 0);  // trace points of the 401-point plan are waiting
    EXPECT_GT(seq().progress().pending(), 0);
    stopSeqMo();
    Args small;
    small.points = 20;
    ASSERT_EQ(small.apply(), 0);
    // The buffer leaves 400 floats behind the 20 planned points, so leftovers of the 401-point
    // trace would land in it and be seen, not run past its end.
    std::vector<float> trace(20 + 400, -1.0f);
    EXPECT_EQ(getNewTraceData(trace.data()), 0);
    EXPECT_EQ(trace, std::vector<float>(420, -1.0f));
    const sweeptest::SweepResult r = runSweep(oneTone(), 20, 400);
    EXPECT_TRUE(r.complete);
    for (int i = 20; i < 420; ++i)
        ASSERT_EQ(r.trace[i], -12345.0f) << i;
}

TEST_F(Sequencer, MissingOrMismatchedDepositsRepeatTheAcquisition)
{
    struct Case {
        const char *what;
        int hasB;  // -1: no deposit at all
        bool nullSamples;
    } cases[] = {{"no deposit", -1, false},
                 {"second record on a one-LO step", 1, false},
                 {"no samples", 0, true}};
    for (const Case &k : cases) {
        stopSeqMo();
        int id = 0;
        ASSERT_EQ(advance(&id), OSTREL_REQUEST_SWEEP);
        clickSeqMo(id, nullptr);
        // A deposit is only expected while request 5 is pending.
        id = until(OSTREL_REQUEST_ACQUIRE);
        ASSERT_NE(id, 0);
        // The deposit comes too early, while request 3 is still pending, and must be refused
        // without disturbing the sweep.
        EXPECT_EQ(depositRecord(oneTone()), 0) << k.what;
        clickSeqMo(id, nullptr);
        id = until(OSTREL_REQUEST_DEPOSIT);
        ASSERT_NE(id, 0);
        // Remembered to check below that the repeat stays on this step instead of moving to the
        // next.
        const int step = seq().currentChunk()->stepNumber;
        // The three branches are a record marked as having a second part although the plan uses
        // one LO, null samples or null info, and no call at all. Each leaves the step without
        // data.
        if (k.hasB >= 0 && !k.nullSamples) {
            EXPECT_EQ(depositRecord(oneTone(), k.hasB), 0) << k.what;
        } else if (k.nullSamples) {
            AcqInfo info{};
            EXPECT_EQ(depositAcquisition(nullptr, &info, nullptr), 0);
            std::vector<double> rec(2 * seq().directive().windowLength());
            EXPECT_EQ(depositAcquisition(rec.data(), nullptr, nullptr), 0);
        }
        // The acknowledgement is accepted as usual. The missing record shows only in the request
        // that follows.
        EXPECT_EQ(clickSeqMo(id, nullptr), OSTREL_CLICK_DONE);
        // The same step is acquired again without retuning: request 3, then 5.
        EXPECT_EQ(advance(&id), OSTREL_REQUEST_ACQUIRE) << k.what;
        EXPECT_EQ(seq().currentChunk()->stepNumber, step);
        clickSeqMo(id, nullptr);
        EXPECT_EQ(advance(&id), OSTREL_REQUEST_DEPOSIT) << k.what;
        EXPECT_EQ(depositRecord(oneTone()), 1);
        clickSeqMo(id, nullptr);
        // The rest of the sweep is clean: every step has its tone record.
        const sweeptest::SweepResult rest = [&] {
            sweeptest::SweepResult r;
            r.trace.assign(137, 0.0f);
            while (true) {
                const int c = until(OSTREL_REQUEST_TRACE);
                if (c == 0)
                    break;
                getNewTraceData(r.trace.data());
                if (clickSeqMo(c, nullptr) == OSTREL_CLICK_COMPLETE)
                    break;
            }
            return r;
        }();
        EXPECT_EQ(seq().traceState(), ostrel::kTraceComplete) << k.what;
        EXPECT_NEAR(rest.trace[sweeptest::bucketOf(0.3e6, 137, 5e6)], -20.0, 0.45) << k.what;
    }
}

TEST_F(Sequencer, SweepEndsWhenTheTraceCannotBeStored)
{
    Args a;
    a.points = 4001;  // the trace must grow past its start-up storage
    {
        FailingHeap failing;
        // The settings count as planned even though the trace got no storage. The failure shows as
        // zero points in the progress vector, and the sweep has to cope with that.
        ASSERT_EQ(a.apply(), 0);
    }
    ASSERT_EQ(seq().progress().points(), 0);
    const sweeptest::SweepResult r = runSweep(oneTone(), 4001, 0, 10000);
    EXPECT_TRUE(r.ended);  // ended instead of cycling inside clickSeqMo
    // The buffer must be left as it was: all 4001 floats keep the fill value.
    EXPECT_EQ(std::count(r.trace.begin(), r.trace.end(), -12345.0f), 4001);
    int id = 0;
    EXPECT_EQ(advance(&id), OSTREL_REQUEST_SWEEP);  // and the next sweep begins
}

TEST_F(Sequencer, TracesLongerThanTheBucketCapacity)
{
    // One step of 4001 buckets: the trace and the step's bucket vector both grow.
    Args a;
    a.points = 4001;
    a.span = 1e6;
    ASSERT_EQ(a.apply(), 0);
    ASSERT_EQ(diagCheckConfig(nullptr), 1);
    const double offset = 0.3e6;
    const sweeptest::SweepResult r = runSweep(oneTone(offset, 0.2), 4001, 64);
    ASSERT_TRUE(r.complete);
    for (int i = 0; i < 4001; ++i)
        ASSERT_TRUE(r.trace[i] > -200.0f && r.trace[i] < 0.0f) << i;
    for (int i = 4001; i < 4065; ++i)
        ASSERT_EQ(r.trace[i], -12345.0f) << i;
    int at = -1;
    // The tone's level is 20 * log10(0.2), about -13.98. Buckets are 1e6 / 4000 = 250 Hz wide
    // against a bandwidth of 50 kHz, so the top is nearly flat and its place may be off by one
    // bucket.
    EXPECT_NEAR(sweeptest::peakNear(r.trace, sweeptest::bucketOf(offset, 4001, 1e6), 2, &at),
                20.0 * std::log10(0.2), 0.45);
    EXPECT_NEAR(at, sweeptest::bucketOf(offset, 4001, 1e6), 1);
}

TEST_F(Sequencer, MiscParametersWithinRangeAffectTheNextPlan)
{
    double before[ostrel::FFTDirective::kMiscCount];
    for (int i = 0; i < ostrel::FFTDirective::kMiscCount; ++i) {
        // Each slot starts at -1, so a parameter that getMisc does not deliver compares equal both
        // times.
        before[i] = -1.0;
        seq().directive().getMisc(i, &before[i]);
    }
    // Indices outside the table are returned like valid ones, so the return value does not tell
    // whether anything was stored. The loop checks that no parameter changed.
    EXPECT_EQ(directiveMiscDiagParm(17, 5.0), 17);
    EXPECT_EQ(directiveMiscDiagParm(-1, 5.0), -1);
    for (int i = 0; i < ostrel::FFTDirective::kMiscCount; ++i) {
        double v = -1.0;
        seq().directive().getMisc(i, &v);
        EXPECT_EQ(v, before[i]) << i;
    }
    const int fft = seq().directive().fftLength();
    // Parameter 13 set to 1 doubles the FFT length, but only once updateSeqMo plans again.
    EXPECT_EQ(directiveMiscDiagParm(13, 1.0), 13);
    EXPECT_EQ(seq().directive().fftLength(), fft);  // at the next planning
    ASSERT_EQ(Args().apply(), 0);
    EXPECT_EQ(seq().directive().fftLength(), 2 * fft);
}

TEST_F(Sequencer, FreeMemoryProbe)
{
    const int live = ostrel::registry::live();
    // A limit of zero or less probes nothing. Otherwise the vector part must reach the limit
    // exactly, as the machine is expected to have that much memory.
    struct Case {
        int limitKb;
        int vectorKb;
    } cases[] = {{-5, 0}, {0, 0}, {8, 8}, {1000, 1000}, {4096, 4096}};
    for (const Case &k : cases) {
        int vectorKb = -1;
        const int total = testApproxKbytesAvailable(k.limitKb, &vectorKb);
        EXPECT_EQ(vectorKb, k.vectorKb) << k.limitKb;
        if (k.limitKb <= 0) {
            EXPECT_EQ(total, 0);
        } else {
            EXPECT_GE(total, vectorKb) << k.limitKb;
            // The total may exceed the vector part by up to 8192 KB. The unchanged registry count
            // shows that the probe's blocks were released again.
            EXPECT_LE(total, vectorKb + 8192) << k.limitKb;
        }
        EXPECT_EQ(ostrel::registry::live(), live);
    }
    EXPECT_GT(testApproxKbytesAvailable(64, nullptr), 0);
    // With the vectors' heap refusing, the vector part must come out as 0, although the limit of
    // 4096 was reached above.
    FailingHeap failing;
    int vectorKb = -1;
    testApproxKbytesAvailable(4096, &vectorKb);
    EXPECT_EQ(vectorKb, 0);
}

// A sweep that repeats one configuration obtains nothing from the heap after its first pass.
TEST_F(Sequencer, SecondSweepMakesNoHeapCalls)
{
    // Each case changes what sizes or routes the work: record length, averaging, detector, second
    // LO or compensation. A buffer first needed on one of these routes must be obtained in the
    // first pass.
    struct Case {
        const char *what;
        Args args;
    } cases[6];
    cases[0].what = "start-up";
    cases[1].what = "1 kHz";
    cases[1].args.rbw = 1e3;
    cases[2].what = "averages 4";
    cases[2].args.averages = 4;
    cases[2].args.dwellCount = 4;
    cases[3].what = "normal hold";
    cases[3].args.detector = OSTREL_DETECTOR_NORMAL;
    cases[3].args.dwellCount = 3;
    cases[4].what = "two LO, average";
    cases[4].args.twoLo = 1;
    cases[4].args.detector = OSTREL_DETECTOR_AVERAGE;
    cases[5].what = "IF compensation";
    cases[5].args.ifCompensate = 1;
    // One buffer serves all cases, so it has to cover the longest record, that of the 1 kHz case.
    // It is filled before the counting, like the trace.
    std::vector<double> rec(2 * 8000), dif(101, 0.5), aif(201, -0.25);
    for (int i = 0; i < static_cast<int>(rec.size()); ++i)
        rec[i] = 1e-3 * std::cos(0.37 * i);
    std::vector<float> trace(137);
    for (const Case &k : cases) {
        stopSeqMo();
        ASSERT_EQ(k.args.apply(), 0) << k.what;
        plantDifFRV(1, dif.data(), 101, 25e3);
        plantAifFRV(1, 1, 11, aif.data(), 201, 25e3);
        AcqInfo info{};
        info.band = 1;
        // A plain loop over buffers made beforehand, so the test itself allocates nothing while
        // counting. It returns false when an advance brings no request or the bound is reached.
        auto sweep = [&] {
            for (int n = 0; n < 100000; ++n) {
                int id = 0;
                char two = 0;
                if (clickSeqMo(-1, nullptr) != OSTREL_CLICK_REQUEST)
                    return false;
                const int code = todoSeqMo(&id, nullptr, nullptr, nullptr, &two);
                // The flag that comes with the tune request says whether the step uses two LOs. It
                // is kept for the step's deposit, which is refused when hasB does not match.
                if (code == OSTREL_REQUEST_TUNE)
                    info.hasB = two;
                if (code == OSTREL_REQUEST_DEPOSIT)
                    depositAcquisition(rec.data(), &info, rec.data());
                if (code == OSTREL_REQUEST_TRACE)
                    getNewTraceData(trace.data());
                if (clickSeqMo(id, nullptr) == OSTREL_CLICK_COMPLETE)
                    return true;
            }
            return false;
        };
        // The first pass may allocate whatever the configuration needs. Only the second is
        // counted.
        ASSERT_TRUE(sweep()) << k.what;
        // Three counters together cover the allocations: the dsp allocator, the vectors' heap and
        // operator new.
        dsptest::CountingAllocator counting;
        const long heap = ostrel::heap::calls();
#if !defined(__SANITIZE_ADDRESS__)
        g_news = 0;
        // Armed only around the sweep, because the checks and their messages may allocate too.
        g_count_new = true;
#endif
        const bool done = sweep();
#if !defined(__SANITIZE_ADDRESS__)
        g_count_new = false;
        EXPECT_EQ(g_news, 0) << k.what;
#endif
        // Checked before the remaining counters, since a sweep that ended early would make few
        // calls and prove nothing.
        ASSERT_TRUE(done) << k.what;
        EXPECT_EQ(ostrel::heap::calls() - heap, 0) << k.what;
        EXPECT_EQ(counting.calls(), 0) << k.what;
        // A failed compensation would skip work and could hide allocations, so the case must
        // really have run with it.
        EXPECT_FALSE(seq().directive().compensationFailed()) << k.what;
    }
}
