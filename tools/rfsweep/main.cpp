// rfsweep: swept spectrum measurements with the FFT sweep sequencer of libostrel, driven
// through its exports. See printUsage() in options.cpp for the command line.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "live.h"
#include "options.h"
#include "output.h"
#include "plot_trace.h"
#include "source.h"
#include "sweep.h"

namespace {

using namespace rfsweep;
using Steady = std::chrono::steady_clock;

// Usage covers a bad command line or range; failure covers what goes wrong afterwards.
constexpr int kExitFailure = 1, kExitUsage = 2;
// Caps the count that resolveGrid() derives from the RBW.
constexpr long kMaxPoints = 10000000;

// Written by the signal handler and read by the sweep loop, hence volatile sig_atomic_t.
volatile std::sig_atomic_t gInterrupts = 0;

// Status 130 is the shell's convention for an end by SIGINT (128 + 2). _exit may be called from a
// handler; it runs no destructors and flushes no stdio buffers.
void onInterrupt(int)
{
    // The first ends the run after the current sweep; a second ends it at once.
    if (++gInterrupts > 1)
        _exit(130);
}

// Hands the status back, so a caller can report and return in one statement.
int fail(int status, const std::string &message)
{
    std::fprintf(stderr, "rfsweep: %s\n", message.c_str());
    return status;
}

// Both ends are points of the grid, so the step is (stop - start) / (points - 1).
struct Grid {
    double start = 0.0, stop = 0.0, rbw = 0.0;
    long points = 0;
};

// Of a capture's band, the share the range takes when none is given.
constexpr double kCaptureShare = 0.8;

// The trace's grid from the range options; false with *error when they give none. A capture
// (capture > 0: its sample rate) centres --span on its own centre frequency and, without any
// range, gives the middle of its band.
bool resolveGrid(const Options &o, double capture, double captureCentre, Grid *g,
                 std::string *error)
{
    // An explicit range wins over a span, and a span over the capture's default band.
    if (o.haveRange) {
        g->start = o.start;
        g->stop = o.stop;
    } else if (o.haveSpan && (o.haveCenter || capture > 0.0)) {
        // With a capture its own centre is used even if --center was given.
        const double c = capture > 0.0 ? captureCentre : o.center;
        g->start = c - 0.5 * o.span;
        g->stop = c + 0.5 * o.span;
    } else if (capture > 0.0) {
        // A capture at 10 MHz sample rate centred on 100 MHz gives 96 to 104 MHz, leaving out a
        // tenth of the band at each edge.
        g->start = captureCentre - 0.5 * kCaptureShare * capture;
        g->stop = captureCentre + 0.5 * kCaptureShare * capture;
    } else {
        *error = "no range: give -f START:STOP, or --center and --span";
        return false;
    }
    const double width = g->stop - g->start;
    // The default gives about a thousand steps, so 1001 points when --points is absent too.
    g->rbw = o.rbw > 0.0 ? o.rbw : width / 1000.0;
    if (o.points > 0) {
        g->points = o.points;
    } else {
        // Rounds to the nearest whole number of steps, plus one for the far end: 1 MHz at 3 kHz is
        // 333.3 steps, so 334 points. The step then becomes about 3003 Hz, since the ends stay
        // fixed.
        const double n = std::floor(width / g->rbw + 0.5) + 1.0;
        // Compared as a double, before the conversion to long, which a huge value would overflow.
        if (n > double(kMaxPoints)) {
            *error = "the range needs " + std::to_string(static_cast<long long>(n)) +
                     " points at this RBW (at most 10000000): give --points or a wider --rbw";
            return false;
        }
        // A range only a few RBWs wide still gets ten points.
        g->points = std::max(10L, static_cast<long>(n));
    }
    return true;
}

// An empty file gives empty text and no error, so callers must test *error, not the text, and pass
// it in empty.
std::string readFile(const std::string &path, std::string *error)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *error = "cannot read " + path;
        return {};
    }
    std::string text;
    char buf[65536];
    size_t n = 0;
    // The size test bounds the memory taken by an input that doesn't end, such as a device;
    // reading stops once 64 MiB are held.
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && text.size() < (64u << 20))
        text.append(buf, n);
    const bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad)
        *error = "cannot read " + path;
    return text;
}

// Built from the sweeper's current plans. run() calls it before the first sweep and again after
// it, because the sequencer may have adjusted them.
std::string planJson(const Options &o, const Source &source, const Grid &g, const Sweeper &sweeper)
{
    int steps = 0, record = 0;
    // Steps add up over the spans, while the record shown is the longest of them.
    for (const SpanPlan &p : sweeper.plans()) {
        steps += p.steps;
        record = std::max(record, p.record);
    }
    std::string j = "{\"source\":\"";
    // Quotes and backslashes are escaped and control characters dropped. That keeps the JSON valid
    // and on one line, as the event stream needs.
    for (char c : source.name()) {
        if (c == '"' || c == '\\')
            j += '\\';
        if (static_cast<unsigned char>(c) >= 0x20)
            j += c;
    }
    j += "\",\"start_hz\":";
    appendHz(j, g.start);
    j += ",\"stop_hz\":";
    appendHz(j, g.stop);
    j += ",\"points\":" + std::to_string(g.points) + ",\"step_hz\":";
    appendHz(j, (g.stop - g.start) / double(g.points - 1));
    j += ",\"rbw_hz\":";
    appendHz(j, g.rbw);
    j += ",\"detector\":\"" + std::string(detectorName(o.detector)) + "\"";
    j += ",\"averages\":" + std::to_string(o.averages) + ",\"dwell\":" + std::to_string(o.dwell);
    j += ",\"spans\":" + std::to_string(sweeper.spans().size());
    j += ",\"steps\":" + std::to_string(steps) + ",\"record\":" + std::to_string(record);
    j += ",\"rate_hz\":";
    appendHz(j, source.rate());
    j += ",\"adjusted\":" + std::string(sweeper.adjusted() ? "true" : "false") + "}";
    return j;
}

int run(const Options &o)
{
    std::string error;
    // A capture is opened first: its rate and centre may give the range.
    std::unique_ptr<Source> source;
    double captureCentre = 0.0;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    if (o.source.rfind("file:", 0) == 0)
        source = openFileSource(o.source.substr(5), o, &captureCentre);
    Grid grid;
    // A rate of 0 tells resolveGrid() that there is no capture.
    if (!resolveGrid(o, source ? source->rate() : 0.0, captureCentre, &grid, &error))
        return fail(kExitUsage, error + " (see --help)");
    // A span more than twice its centre gets here: 30 MHz around 10 MHz would start at -5 MHz.
    if (grid.start < 0.0)
        return fail(kExitUsage, "bad range: below 0 Hz (see --help)");
    IfResponse ifResponse;
    if (!o.ifResponse.empty()) {
        const std::string text = readFile(o.ifResponse, &error);
        if (!error.empty())
            return fail(kExitFailure, error);
        if (!parseIfResponse(text, &ifResponse, &error))
            return fail(kExitFailure, o.ifResponse + ": " + error);
    }

    // Every check that can fail comes before anything is written or served.
    std::unique_ptr<RowSink> sink;
    if (!o.output.empty()) {
        sink = std::make_unique<RowSink>(o.output);
        if (!sink->check(&error))
            return fail(kExitFailure, error);
    }
    // A temporary sink, used just to test the path; writeTracePng() writes the picture after the
    // last sweep.
    if (!o.png.empty() && !RowSink(o.png).check(&error))
        return fail(kExitFailure, error);
    std::unique_ptr<LiveView> live;
    if (!o.serve.empty()) {
        // The server runs from here on, but answers 503 for the plan and the sweep until they are
        // published.
        live = LiveView::start(o.serve, &error);
        if (!live)
            return fail(kExitFailure, error);
    }

    // These sources wait until the range is known and the outputs are checked; the simulated one
    // needs the range itself. A capture is already open by now.
    if (o.source == "sim")
        source = openSimSource(o, grid.start, grid.stop);
    else if (o.source.rfind("soapy:", 0) == 0)
        source = openSoapySource(o.source.substr(6), o);

    SweepConfig config;
    config.start = grid.start;
    config.step = (grid.stop - grid.start) / double(grid.points - 1);
    config.points = static_cast<int>(grid.points);
    config.spanPoints = o.spanPoints;
    config.rbw = grid.rbw;
    config.detector = o.detector;
    config.averageScale = o.averageScale;
    config.averages = o.averages;
    config.dwell = o.dwell;
    // Points at the local above, which is declared ahead of the sweeper and so outlives it.
    config.ifResponse = o.ifResponse.empty() ? nullptr : &ifResponse;
    Sweeper sweeper(*source, config);

    RowsLayout layout;
    layout.format = o.format;
    layout.start = config.start;
    layout.step = config.step;
    layout.rbw = grid.rbw;
    layout.detector = o.detector;
    layout.spans = sweeper.spans();

    // Published before the first sweep, so that a browser can show the figures while it waits.
    if (live) {
        std::fprintf(stderr, "rfsweep: live view at %s\n", live->url().c_str());
        live->publishPlan(planJson(o, *source, grid, sweeper));
    }
    // Installed after the setup, so until here an interrupt ends the program in the default way.
    // SA_RESTART isn't set: a system call that blocks may return early with EINTR.
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    const Steady::time_point began = Steady::now();
    std::vector<float> last, held;
    std::string rows;
    // done counts all complete sweeps, counted those that enter the timing. Three sweeps of a
    // single span give 3 and 2; with several spans both are 3.
    long done = 0, counted = 0;
    double sweepSeconds = 0.0, librarySeconds = 0.0, sourceSeconds = 0.0, outputSeconds = 0.0;
    bool warnedAdjusted = false;
    for (;;) {
        // Looked at between sweeps, so a sweep under way is still finished and written out.
        if (gInterrupts)
            break;
        Sweep sweep;
        // False means the source ran out. After one complete sweep that is a normal end, as with a
        // capture read to its end.
        if (!sweeper.run(&sweep)) {
            if (done == 0)
                return fail(kExitFailure,
                            source->name() + " ended before the first sweep was complete");
            break;
        }
        ++done;
        if (done > 1 || sweeper.spans().size() > 1) {
            // The first sweep of a single span also builds the window tables: left out of the
            // figures when there are more.
            ++counted;
            sweepSeconds += sweep.seconds;
            librarySeconds += sweep.librarySeconds;
            sourceSeconds += sweep.sourceSeconds;
        }
        if (!warnedAdjusted && sweeper.adjusted()) {
            std::fprintf(stderr, "rfsweep: the sequencer adjusted the plan (the RBW or the "
                                 "points depart from the settings)\n");
            warnedAdjusted = true;
        }
        // Times the rows and the live view together; the PNG isn't included.
        const Steady::time_point t0 = Steady::now();
        if (sink) {
            // Taken after the sweep has run, since the plan may have been adjusted by then. The
            // cast makes the product a long: a record of 65536 with a dwell of 40000 would
            // overflow an int.
            const SpanPlan &p = sweeper.plans().front();
            layout.samplesPerPoint = long(p.record) * o.dwell;
            // Keeps the capacity, so later sweeps reuse the same buffer.
            rows.clear();
            if (done == 1)
                appendHeader(layout, rows);
            appendSweep(layout, sweep, rows);
            // A reader that has closed the pipe appears here as a failed write, because main()
            // ignores SIGPIPE.
            if (!sink->write(rows, &error)) {
                if (!sink->readerGone())
                    return fail(kExitFailure, error);
                break;  // the reader went away (| head): a normal end
            }
        }
        if (live) {
            if (done == 1)
                live->publishPlan(planJson(o, *source, grid, sweeper));
            live->publishSweep(sweepJson(layout, sweep));
        }
        outputSeconds += std::chrono::duration<double>(Steady::now() - t0).count();
        // Keeps the highest level at each point: -80, -75 and -90 leave -75. The first sweep sets
        // the size, and later ones must have as many points.
        if (o.pngMaxHold) {
            if (held.empty())
                held = sweep.levels;
            for (size_t i = 0; i < held.size(); ++i)
                held[i] = std::max(held[i], sweep.levels[i]);
        }
        // The move empties sweep.levels, so it must stay after the rows, the live view and the
        // hold, which read it.
        last = std::move(sweep.levels);
        // A count of 0 sets no limit.
        if (o.sweeps > 0 && done >= o.sweeps)
            break;
        // Tested after a whole sweep, so the run may go over: a 10 s limit with 4 s sweeps ends
        // after the third, at about 12 s.
        if (o.seconds > 0.0 &&
            std::chrono::duration<double>(Steady::now() - began).count() >= o.seconds)
            break;
    }

    // From here a failure sets the status instead of returning, so the picture, the notes and the
    // statistics still follow.
    int status = 0;
    if (sink && !sink->close(&error))
        status = fail(kExitFailure, error);
    // The trace is empty when an interrupt came before the first sweep; no picture is written
    // then.
    if (!o.png.empty() && !last.empty()) {
        PlotInfo info;
        info.start = config.start;
        info.step = config.step;
        info.rbw = grid.rbw;
        info.detector = detectorName(o.detector);
        info.sweeps = done;
        info.maxHold = o.pngMaxHold;
        if (!writeTracePng(o.png, o.pngMaxHold ? held : last, info, &error))
            status = fail(kExitFailure, error);
    }
    const std::string notes = source->notes();
    if (!notes.empty())
        std::fprintf(stderr, "rfsweep: %s\n", notes.c_str());
    if (o.stats) {
        // A lone sweep of a single span leaves counted at 0, so no figures are printed for it.
        if (counted > 0 && sweepSeconds > 0.0) {
            // What remains is the tool's own share: 10 ms a sweep with 6 in the sequencer and 3 in
            // the source leaves 1 ms, 16.7 % of the sequencer's. Output time is summed over all
            // sweeps and so is divided by done, not counted.
            const double tool = sweepSeconds - librarySeconds - sourceSeconds;
            std::fprintf(stderr,
                         "rfsweep: %ld sweeps, %.3f ms per sweep: %.3f ms in the sequencer, "
                         "%.3f ms in the source, %.3f ms in the tool (%.1f %% of the "
                         "sequencer's), %.3f ms writing\n",
                         done, sweepSeconds / double(counted) * 1e3,
                         librarySeconds / double(counted) * 1e3,
                         sourceSeconds / double(counted) * 1e3, tool / double(counted) * 1e3,
                         librarySeconds > 0.0 ? 100.0 * tool / librarySeconds : 0.0,
                         outputSeconds / double(done) * 1e3);
        }
    }
    return status;
}

}  // namespace

int main(int argc, char **argv)
{
    // A write to a closed pipe or socket then returns an error instead of killing the process; the
    // sweep loop relies on this to end normally.
    std::signal(SIGPIPE, SIG_IGN);
    Options o;
    std::string error;
    switch (parseCommandLine(argc, argv, &o, &error)) {
    case Parsed::Done:
        return 0;
    case Parsed::Bad:
        return fail(kExitUsage, error + " (see --help)");
    case Parsed::Run:
        break;
    }
    // An exception unwinds run(), whose destructors stop the live server before the message is
    // printed.
    try {
        return run(o);
    } catch (const SourceError &e) {
        return fail(kExitFailure, e.what());
    } catch (const std::exception &e) {
        return fail(kExitFailure, e.what());
    }
}
