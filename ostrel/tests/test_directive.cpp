// The sweep plan against the table of its numpy model, the bounds of planning on absurd
// settings, the window slot and window-shape table, and the LO stepper.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "directive.h"
#include "sequencer.h"

using namespace ostrel;

namespace {

// The settings startupSA plans with.
SeqSettings startup_settings() { return startupSettings(); }

// A directive as the sequencer keeps it: the lock steps off.
std::unique_ptr<FFTDirective> startup_directive(int maxRecord = 0)
{
    auto d = std::make_unique<FFTDirective>(maxRecord);
    d->setMisc(7, 1.0);
    return d;
}

// One line of the model table. The settings before the bar go to in, the expected figures after it
// to out. Values stay text until num() converts them.
struct Row {
    std::string name;
    std::map<std::string, std::string> in, out;
};

// Reads the table that lies beside this source file. A file that can't be opened ends the loop at
// once and gives no rows, which is why the caller insists on a minimum row count before comparing.
std::vector<Row> plan_table()
{
    std::string path = __FILE__;
    // Without a slash in the path, find_last_of gives npos, and npos + 1 wraps to 0. The prefix is
    // then empty and the bare file name is opened from the working directory.
    path = path.substr(0, path.find_last_of('/') + 1) + "plan_table.txt";
    std::ifstream f(path);
    std::vector<Row> rows;
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        Row r;
        words >> r.name;
        bool results = false;
        std::string w;
        while (words >> w) {
            if (w == "|") {
                results = true;
                continue;
            }
            // A word such as rbw=1000 has eq = 3 and is stored as key "rbw" with value "1000". The
            // side of the bar decides which map receives it.
            const size_t eq = w.find('=');
            (results ? r.out : r.in)[w.substr(0, eq)] = w.substr(eq + 1);
        }
        rows.push_back(r);
    }
    return rows;
}

double num(const std::map<std::string, std::string> &m, const std::string &key)
{
    // at() throws on a missing key, so a misspelt or absent column fails the test instead of being
    // read as 0.
    return std::strtod(m.at(key).c_str(), nullptr);
}

}  // namespace

TEST(Plan, StartupFigures)
{
    auto d = startup_directive();
    d->plan(startup_settings());
    EXPECT_TRUE(d->valid());
    EXPECT_FALSE(d->adjusted());
    EXPECT_EQ(d->windowLength(), 91);
    EXPECT_EQ(d->fftLength(), 128);
    EXPECT_EQ(d->binWidth(), 19531.25);
    EXPECT_EQ(d->steps(), 6);
    // Six steps centred on zero start 2.5 step widths below it: 2.5 * 859765.625 = 2149414.0625,
    // the offset expected next.
    EXPECT_EQ(d->stepWidth(), 859765.625);
    EXPECT_EQ(d->firstStepOffset(), -2149414.0625);
    EXPECT_EQ(d->binsKept(), 51);
    EXPECT_NEAR(d->shapeParameter(), 3.464, 5e-4);
    EXPECT_DOUBLE_EQ(d->usableBandwidth(), 2500000.0 * 0.408);
    EXPECT_DOUBLE_EQ(d->bucketSpacing(), 5000000.0 / 136);
    // 51 bins enclose 50 intervals, so the kept span is 976562.5 Hz. That is wider than the step
    // of 859765.625 Hz, so neighbouring steps overlap.
    EXPECT_EQ(d->keptSpan(), 50 * 19531.25);

    SeqSettings s = startup_settings();
    s.rbw = 1000.0;
    // The same directive is planned again on purpose: a figure left over from the first plan would
    // show up here.
    d->plan(s);
    EXPECT_EQ(d->windowLength(), 4572);
    EXPECT_EQ(d->fftLength(), 8192);
    EXPECT_EQ(d->steps(), 5);
    EXPECT_EQ(d->binsKept(), 3309);
    EXPECT_EQ(d->shapeParameter(), 3.5);  // every plan starts again from 3.5
}

TEST(Plan, MatchesTheNumpyModel)
{
    const std::vector<Row> rows = plan_table();
    // Guards against an unreadable or truncated table, with which the loop below would pass
    // without comparing enough.
    ASSERT_GT(rows.size(), 60u);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        SeqSettings s;
        s.span = num(r.in, "span");
        s.rbw = num(r.in, "rbw");
        s.points = static_cast<int>(num(r.in, "points"));
        s.sampleRate = num(r.in, "sampleRate");
        s.usablePercent = num(r.in, "usablePercent");
        s.oddSteps = static_cast<unsigned char>(num(r.in, "oddSteps"));
        s.averages = static_cast<int>(num(r.in, "averages"));
        s.dwellCount = static_cast<int>(num(r.in, "dwellCount"));
        s.twoLo = static_cast<unsigned char>(num(r.in, "twoLo"));
        s.detector = static_cast<int>(num(r.in, "detector"));
        s.windowIndex = static_cast<int>(num(r.in, "windowIndex"));
        FFTDirective d(static_cast<int>(num(r.in, "maxRecord")));
        // Keys made of m and a number are misc parameters: m15=0 becomes setMisc(15, 0.0). They
        // have to be set before plan(), which reads them, and maxRecord is excluded because it
        // also begins with m.
        for (const auto &kv : r.in)
            if (kv.first[0] == 'm' && kv.first != "maxRecord")
                d.setMisc(std::atoi(kv.first.c_str() + 1), num(r.in, kv.first));
        d.plan(s);

        // Whole numbers and flags share one table as doubles. An int converts to double exactly,
        // so these are compared for equality and not within a tolerance.
        const struct {
            const char *key;
            double got;
        } ints[] = {
            {"windowLength", static_cast<double>(d.windowLength())},
            {"fftLength", static_cast<double>(d.fftLength())},
            {"steps", static_cast<double>(d.steps())},
            {"binsKept", static_cast<double>(d.binsKept())},
            {"adjusted", d.adjusted() ? 1.0 : 0.0},
            {"averages", static_cast<double>(d.averages())},
            {"dwellCount", static_cast<double>(d.dwellCount())},
            {"twoLo", d.twoLo() ? 1.0 : 0.0},
            {"lockPeaks", d.lockPeaks() ? 1.0 : 0.0},
            {"lockRender", d.lockRender() ? 1.0 : 0.0},
            {"lockEdges", d.lockEdges() ? 1.0 : 0.0},
        };
        for (const auto &c : ints)
            EXPECT_EQ(c.got, num(r.out, c.key)) << c.key;
        const struct {
            const char *key;
            double got;
        } reals[] = {
            {"binWidth", d.binWidth()},
            {"stepWidth", d.stepWidth()},
            {"firstStepOffset", d.firstStepOffset()},
            {"shapeParameter", d.shapeParameter()},
            {"rbw", d.rbw()},
            {"usableBandwidth", d.usableBandwidth()},
            {"bucketSpacing", d.bucketSpacing()},
            {"totalSpan", d.totalSpan()},
        };
        for (const auto &c : reals) {
            // The tolerance is relative, with a small absolute part so that an expected 0 still
            // has some room. For a step width of 859765.625 it is about 8.6e-6. fabs is needed
            // because the first step offset can be negative.
            const double want = num(r.out, c.key);
            EXPECT_NEAR(c.got, want, 1e-11 * std::fabs(want) + 1e-9) << c.key;
        }
    }
}

// Whatever the settings: the planner ends, every figure is in range, the steps are centred
// and cover the span, and binsKept is odd and below fftLength.
TEST(Plan, BoundedOnAnySettings)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double odd[] = {0.0, -0.0, -1.0, 1e-300, 1e-12, 3.0, 7e4, 1e9, 1e300, inf, -inf, nan};
    // The fixed seed makes the cases repeat from run to run. They all draw from this one
    // generator, so an added or removed draw changes every case after it.
    std::mt19937 gen(5);
    auto pick = [&](void) { return odd[gen() % (sizeof odd / sizeof odd[0])]; };
    for (int i = 0; i < 400; ++i) {
        SeqSettings s = startup_settings();
        switch (i % 4) {
        case 0:
            s.rbw = pick();
            break;
        case 1:
            s.sampleRate = pick();
            s.rbw = pick();
            break;
        case 2:
            s.usablePercent = pick();
            // fabs takes away the sign only; infinity and NaN still reach the planner as spans.
            s.span = std::fabs(pick());
            break;
        default:
            s.span = pick();
            s.rbw = pick();
            s.usablePercent = pick();
            break;
        }
        // Gives -100 to 4899, so negative and zero point counts occur too; the planner is expected
        // to raise them to at least 10.
        s.points = static_cast<int>(gen() % 5000) - 100;
        s.oddSteps = gen() % 2;
        s.detector = static_cast<int>(gen() % 6);
        const int maxRecord = (i % 3) == 0 ? 0 : static_cast<int>(gen() % 3000);
        FFTDirective d(maxRecord);
        if (gen() % 2)
            d.setMisc(15, 0.0);
        if (gen() % 2)
            d.setMisc(13, pick());
        d.plan(s);
        SCOPED_TRACE(testing::Message() << "rbw " << s.rbw << " rate " << s.sampleRate << " span "
                                        << s.span << " usable " << s.usablePercent);
        // A maxRecord of 0 means no limit of the caller's own, and the bound is then a million
        // samples.
        const int maxLength = maxRecord > 0 ? maxRecord : 1000000;
        EXPECT_GE(d.windowLength(), 5);
        // The minimum of 5 samples wins over a smaller record limit: with maxRecord 3 the window
        // may still be 5 long.
        EXPECT_LE(d.windowLength(), std::max(maxLength, 5));
        EXPECT_GE(d.fftLength(), 32);
        EXPECT_LE(d.fftLength(), 1 << 30);
        // A power of two has a single bit set, so n & (n - 1) is 0: 128 & 127 gives 0, while 96 &
        // 95 gives 64.
        EXPECT_EQ(d.fftLength() & (d.fftLength() - 1), 0);
        EXPECT_GE(d.steps(), 1);
        EXPECT_EQ(d.binsKept() % 2, 1);
        EXPECT_LE(d.binsKept(), d.fftLength() - 1);
        EXPECT_GE(d.points(), 10);
        EXPECT_TRUE(std::isfinite(d.rbwSeconds()));
        EXPECT_TRUE(d.sampleRate() > 0.0 && std::isfinite(d.sampleRate()));
        // Centring and coverage are checked only for a finite, positive span, since the
        // comparisons mean nothing otherwise. Plans for the normal detector are left out of this
        // check.
        if (std::isfinite(d.totalSpan()) && d.totalSpan() > 0.0 &&
            d.detector() != OSTREL_DETECTOR_NORMAL) {
            EXPECT_NEAR(d.firstStepOffset(), -(d.steps() - 1) * 0.5 * d.stepWidth(),
                        1e-9 * d.steps() * d.stepWidth());
            // The step width can come from dividing the span by the step count, and multiplying
            // back may lose the last bits; the factor allows for that rounding.
            EXPECT_GE(d.steps() * d.stepWidth(), d.totalSpan() * (1 - 1e-12));
        }
    }
}

TEST(Plan, GuardLeavingNoBandPlansWithoutIt)
{
    // A 4 % share of 2.5 MHz is 100 kHz; two bins of a 5-sample window are 156 kHz.
    auto d = startup_directive();
    SeqSettings s = startup_settings();
    s.usablePercent = 4.0;
    s.rbw = 1e6;
    d->plan(s);
    EXPECT_TRUE(d->adjusted());
    // 2.5 MHz over the smallest transform of 32 points is 78125 Hz. Two such bins exceed the 100
    // kHz share, so the step count below divides by the whole share with nothing taken off for a
    // guard.
    EXPECT_EQ(d->binWidth(), 78125.0);
    EXPECT_EQ(d->steps(), static_cast<int>(std::ceil(d->totalSpan() / 100000.0)));
    EXPECT_DOUBLE_EQ(d->stepWidth(), d->totalSpan() / d->steps());
}

TEST(Plan, ShapeFollowsTheWindowAndItsParameter)
{
    windowTableBuild(kWindowRows);
    const WindowShapeRow &kaiser = windowTableRow(12);
    auto d = startup_directive();
    SeqSettings s = startup_settings();
    s.rbw = 1000.0;  // no compensation: the table's shape
    d->plan(s);
    // Asserted and not just expected, because the loops below index 257 elements.
    ASSERT_EQ(d->fdShape().points(), 257);
    for (int i = 0; i < 257; ++i)
        ASSERT_EQ(d->fdShape().data()[i], kaiser.shape->data()[i]) << i;

    // The start-up plan narrows the parameter: a fresh Kaiser measurement, made once.
    d->plan(startup_settings());
    // The expected shape is measured here with the planned parameter and must agree bit for bit,
    // so the measuring arguments have to stay equal to those the planner uses.
    std::unique_ptr<WindowVec> w(
        WindowVec::parametric(256, WindowVec::kKaiser, d->shapeParameter()));
    DspVector want(257, false);
    double width, step;
    w->measureWidth(3.01, 16384, &width, &step, &want);
    for (int i = 0; i < 257; ++i)
        ASSERT_EQ(d->fdShape().data()[i], want.data()[i]) << i;
    // 256 intervals of 1/64 make the 257 points run from 0 to 4.
    EXPECT_EQ(d->fdShape().xStep(), 1.0 / 64);
    // The heap counter stands in for a measurement counter: if it hasn't moved, the second plan
    // allocated nothing.
    const long calls = heap::calls();
    d->plan(startup_settings());
    EXPECT_EQ(heap::calls(), calls) << "a repeated plan measures nothing";

    // The Gaussian window's shape is measured from the Gaussian, not from a Kaiser window.
    s = startup_settings();
    s.windowIndex = 6;
    // Solved backwards from length = rate * c3 / rbw, which gives 100.4 here. Rounding to 100
    // leaves a remainder that the planner has to make up through the shape parameter.
    s.rbw = 2500000.0 * windowTableRow(6).c3 / 100.4;  // 100 samples: 0.4 % too short
    d->plan(s);
    // With the parameter still at 3.5 the comparison below would not show that a new shape was
    // measured for the changed value.
    ASSERT_NE(d->shapeParameter(), 3.5);
    std::unique_ptr<WindowVec> g(
        WindowVec::parametric(256, WindowVec::kGaussian, d->shapeParameter()));
    g->measureWidth(3.01, 16384, &width, &step, &want);
    for (int i = 0; i < 257; ++i)
        ASSERT_EQ(d->fdShape().data()[i], want.data()[i]) << i;

    // A fixed window ignores the parameter: its shape is the table's.
    s.windowIndex = 2;
    // The bandwidth of the Gaussian case is kept, so only the window index differs from the plan
    // before.
    d->plan(s);
    for (int i = 0; i < 257; ++i)
        ASSERT_EQ(d->fdShape().data()[i], windowTableRow(2).shape->data()[i]) << i;
}

TEST(WindowTable, RowsAndRelease)
{
    // The table is shared by the whole process, and an earlier test may have filled it. Releasing
    // it first makes the built flags below depend on this test alone.
    windowTableRelease();
    const int holders = dspcache::holders();
    // An argument of 0 still builds row 0 and leaves row 1 unbuilt. The holder count must be back
    // at its old value afterwards.
    windowTableBuild(0);
    EXPECT_EQ(dspcache::holders(), holders);
    const WindowShapeRow &u = windowTableRow(0);
    EXPECT_TRUE(u.built);
    EXPECT_FALSE(windowTableRow(1).built);
    EXPECT_DOUBLE_EQ(u.coherentGain, 1.0);
    EXPECT_DOUBLE_EQ(u.noiseBandwidth, 1.0);
    EXPECT_NEAR(u.c3, 0.8859, 1e-4);  // the uniform window's 3 dB width
    ASSERT_NE(u.shape, nullptr);
    EXPECT_STREQ(registry::name(u.shape->registryIndex()), "TabWinFdSha");
    EXPECT_EQ(u.shape->data()[0], 1.0);

    windowTableBuild(kWindowRows);
    for (int i = 0; i < kWindowRows; ++i) {
        const WindowShapeRow &r = windowTableRow(i);
        EXPECT_TRUE(r.built) << i;
        // A main lobe gets wider the further down it is measured, hence c3 < c6 < c60. The floor
        // of 0.8 lies just under the uniform window's 0.8859.
        EXPECT_TRUE(r.c3 > 0.8 && r.c3 < r.c6 && r.c6 < r.c60) << i;
    }
    // Released rows return to neutral values: a null shape and factors of 1.0.
    windowTableRelease();
    for (int i = 0; i < kWindowRows; ++i) {
        const WindowShapeRow &r = windowTableRow(i);
        EXPECT_FALSE(r.built);
        EXPECT_EQ(r.shape, nullptr);
        EXPECT_EQ(r.c3, 1.0);
        EXPECT_EQ(r.coherentGain, 1.0);
    }
}

TEST(WindowSlot, ReshapesInTheReservationAndRebuildsOnlyOnChange)
{
    // With a record limit of 2000 the constructor already reserves a window of that length, so the
    // slot holds a vector before the first plan.
    auto d = startup_directive(2000);
    WindowSlot &slot = d->windowSlot();
    ASSERT_NE(slot.window(), nullptr);
    EXPECT_TRUE(slot.reuse());
    EXPECT_STREQ(slot.window()->name(), "Window 2000");
    const double *storage = slot.window()->data();

    d->plan(startup_settings());
    // plan() only marks the window as out of date; ensure() does the reshaping and clears the
    // mark.
    EXPECT_TRUE(slot.pending());
    // Read after plan(), which may itself allocate while measuring a shape, so that the comparison
    // covers ensure() alone.
    const long calls = heap::calls();
    d->ensure();
    EXPECT_FALSE(slot.pending());
    EXPECT_EQ(heap::calls(), calls) << "reshaped in the reserved storage";
    WindowVec *w = slot.window();
    EXPECT_EQ(w->data(), storage);
    EXPECT_EQ(w->points(), 91);
    EXPECT_EQ(w->kind(), WindowVec::kKaiser);
    EXPECT_EQ(w->parameter(), d->shapeParameter());
    // The length is padded to four places, so 91 gets two extra spaces where 2000 has none.
    EXPECT_STREQ(w->name(), "Window   91");
    EXPECT_EQ(w->peak(), 1.0);

    // The counter is not read again, so the check below covers both this plan() and this ensure():
    // unchanged settings must allocate nothing and keep the same vector.
    d->plan(startup_settings());
    d->ensure();
    EXPECT_EQ(slot.window(), w);
    EXPECT_EQ(heap::calls(), calls);

    // A fixed window replaces the vector with a catalogue window.
    SeqSettings s = startup_settings();
    s.windowIndex = 2;
    d->plan(s);
    d->ensure();
    // The window is fetched from the slot again because w points to the vector that was replaced.
    EXPECT_EQ(slot.window()->kind(), WindowVec::kCatalogue);
    EXPECT_EQ(slot.window()->windowId(), 2);
    EXPECT_EQ(slot.window()->points(), d->windowLength());
}

TEST(Directive, MiscParametersAndLivePointer)
{
    {
        // The inner block makes the directive's destructor run before the last check, which
        // expects the live pointer to be null again.
        FFTDirective d(0);
        EXPECT_EQ(liveDirective(), &d);
        // 5.0 is a marker: getMisc() on an unset parameter must return false and leave the output
        // as it was.
        double v = 5.0;
        for (int i = 0; i < FFTDirective::kMiscCount; ++i)
            EXPECT_FALSE(d.getMisc(i, &v));
        EXPECT_EQ(v, 5.0);
        // Zero counts as a set value. Index 16 is accepted, while 17 and -1 are ignored by the
        // setter and reported as unset by the getter.
        d.setMisc(16, 0.0);
        d.setMisc(17, 3.0);
        d.setMisc(-1, 3.0);
        EXPECT_TRUE(d.getMisc(16, &v));
        EXPECT_EQ(v, 0.0);
        EXPECT_FALSE(d.getMisc(17));
        EXPECT_FALSE(d.getMisc(-1));
        // A negative value clears a parameter that was set.
        d.setMisc(16, -0.5);
        EXPECT_FALSE(d.getMisc(16));

        // Misc 2 >= 2 turns the compensation off; adjusted turns it off too.
        SeqSettings s = startup_settings();
        s.ifCompensate = 1;
        d.setMisc(7, 1.0);
        d.plan(s);
        EXPECT_TRUE(d.ifCompensationActive());
        d.setMisc(2, 2.0);
        d.plan(s);
        EXPECT_FALSE(d.ifCompensate());
        d.setMisc(2, 1.0);
        // A bandwidth twice the sample rate can't be met, so the plan is adjusted. The request for
        // compensation survives, and only its active state goes off.
        s.rbw = 5e6;
        d.plan(s);
        EXPECT_TRUE(d.ifCompensate());
        EXPECT_FALSE(d.ifCompensationActive());
    }
    EXPECT_EQ(liveDirective(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// FreqStepper
// ---------------------------------------------------------------------------------------------

namespace {
// Span that the start-up plan covers with the given number of steps.
double span_for_steps(int steps) { return steps * 900000.0; }
}  // namespace

TEST(FreqStepper, AnswerSequences)
{
    // The size of an answer is the number of steps that call hands out, and the minus sign marks
    // the first call of a sweep. The sizes add up to the step count: -2, 1, 1, 1, 2 covers 7
    // steps.
    struct Case {
        int steps;
        bool twoLo, oddSteps;
        std::vector<int> answers;
    };
    // clang-format off
    const Case cases[] = {
        {5, true, false, {-2, 1, 2}},
        {7, true, false, {-2, 2, 2, 1}},
        {5, true, true, {-2, 1, 2}},
        {7, true, true, {-2, 1, 1, 1, 2}},
        {6, true, false, {-2, 2, 2}},
        {5, false, false, {-1, 1, 1, 1, 1}},
        {1, true, false, {-1}},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.steps << " steps, twoLo " << c.twoLo << ", oddSteps " << c.oddSteps);
        auto d = startup_directive();
        SeqSettings s = startup_settings();
        s.span = span_for_steps(c.steps);
        s.twoLo = c.twoLo;
        s.oddSteps = c.oddSteps;
        d->plan(s);
        // The answers belong to one step count, so a plan that yields another count has to stop
        // the test here.
        ASSERT_EQ(d->steps(), c.steps);
        FreqStepper st;
        st.setDirective(d.get());
        st.reset();
        std::vector<int> got;
        int position = 0;
        for (size_t i = 0; i < c.answers.size(); ++i) {
            int count = -1;
            // Set afresh for each call, so that an output the stepper didn't write still shows
            // 1e9.
            double lo1 = 1e9, lo2 = 1e9;
            const int a = st.next(&count, &lo1, &lo2);
            got.push_back(a);
            // The stepper adds stepWidth position by position.
            EXPECT_NEAR(lo1, d->firstStepOffset() + position * d->stepWidth(), 1e-6);
            // A pair takes two neighbouring positions. With 2 steps already done, lo1 is the first
            // offset plus 2 step widths and lo2 the first offset plus 3. A single step leaves lo2
            // alone.
            if (std::abs(a) == 2)
                EXPECT_NEAR(lo2, d->firstStepOffset() + (position + 1) * d->stepWidth(), 1e-6);
            else
                EXPECT_EQ(lo2, 1e9);
            position += std::abs(a);
            // The reported count includes the steps of the current answer.
            EXPECT_EQ(count, position);
        }
        EXPECT_EQ(got, c.answers);
        EXPECT_EQ(position, c.steps);
    }
}

TEST(FreqStepper, RepeatAndNoDirective)
{
    FreqStepper st;
    int count = -1;
    double lo1 = 7.0, lo2 = 7.0;
    // Without a directive the stepper answers 0 and writes none of its outputs.
    EXPECT_EQ(st.next(&count, &lo1, &lo2), 0);
    EXPECT_EQ(count, -1);

    auto d = startup_directive();
    d->plan(startup_settings());
    st.setDirective(d.get());
    EXPECT_EQ(st.next(&count, &lo1, &lo2), -1);
    EXPECT_EQ(lo1, -2149414.0625);
    // Repeat lasts for one call: it answers 0, leaves lo1 as it was, still reports the count, and
    // switches back to advancing. The next call goes on with the second step, so none is skipped.
    st.setState(FreqStepper::kRepeat);
    lo1 = 7.0;
    EXPECT_EQ(st.next(&count, &lo1, &lo2), 0);
    EXPECT_EQ(lo1, 7.0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(st.state(), FreqStepper::kAdvance);
    EXPECT_EQ(st.next(&count, &lo1, &lo2), 1);
    EXPECT_EQ(lo1, -2149414.0625 + 859765.625);
    EXPECT_EQ(count, 2);
    st.reset();
    // After a reset the sweep starts over with a negative answer. Null outputs are accepted, and
    // the stepper's own count still advances.
    EXPECT_EQ(st.next(nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(st.count(), 1);
}
