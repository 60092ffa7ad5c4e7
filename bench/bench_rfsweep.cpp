// rfsweep beside the sequencer it drives, in one run:
//  - a sweep of 50 MHz at 1 kHz RBW (50001 points) through the tool on the sim source, with
//    the rows formatted, against the time spent inside the sequencer's exports during that
//    sweep (the tool's own share: tuning, the request loop, joining the spans, formatting;
//    the simulator's synthesis is the receiver's work and reported apart), and against the
//    same sweep driven straight through the exports with precomputed records;
//  - the file source over a cf32 capture at 2.5 MS/s, against the capture's duration.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "ostrel.h"
#include "output.h"
#include "source.h"
#include "sweep.h"
#include "synth.h"

namespace {

using namespace rfsweep;
using Steady = std::chrono::steady_clock;

// Frequencies and rate in Hz. Both simulated benchmarks read these, so that they measure the same
// sweep.
constexpr double kStart = 75e6, kStop = 125e6, kRbw = 1e3, kRate = 2.5e6;
constexpr int kPoints = 50001;

// Sums over the timed iterations, in seconds, with the number of sweeps behind them; the readers
// divide one by the other. The bare pair is filled by BM_exports_bare, the rest by BM_rfsweep_sim.
struct Figures {
    double sweep = 0, library = 0, source = 0, rows = 0, bare = 0;
    double sweeps = 0, bareSweeps = 0;
};
Figures gSim[2];  // by span points: 16384 (four spans), 65536 (one)

// The tones and the noise level are repeated in BM_exports_bare; change both together, or the two
// no longer sweep the same signal.
Options simOptions()
{
    Options o;
    o.tones = {{90.3e6, -20.0}, {110.7e6, -45.0}};
    o.noiseDb = -90.0;
    o.rate = kRate;
    return o;
}

SweepConfig config(int spanPoints)
{
    SweepConfig c;
    c.start = kStart;
    // Both ends are points, so there is one step fewer than points: 50 MHz / 50000 = 1 kHz, equal
    // to the RBW.
    c.step = (kStop - kStart) / (kPoints - 1);
    c.points = kPoints;
    c.spanPoints = spanPoints;
    c.rbw = kRbw;
    return c;
}

void BM_rfsweep_sim(benchmark::State &state)
{
    const int spanPoints = static_cast<int>(state.range(0));
    // 16384 is below 50001 points and selects entry 0; 65536 holds the whole sweep and selects
    // entry 1.
    Figures &f = gSim[spanPoints > kPoints ? 1 : 0];
    // The library may call this function several times while it settles the iteration count, so
    // the sums start over and the last call's remain. This clears the bare sums too, which is why
    // BM_exports_bare has to run after this one.
    f = {};
    const Options o = simOptions();
    std::unique_ptr<Source> source = openSimSource(o, kStart, kStop);
    const SweepConfig c = config(spanPoints);
    Sweeper sweeper(*source, c);
    // Rows in the csv layout (a frequency and a level per point) and in rtl_power's, in turn.
    RowsLayout layouts[2];
    for (RowsLayout &layout : layouts) {
        layout.start = c.start;
        layout.step = c.step;
        layout.spans = sweeper.spans();
    }
    layouts[0].format = Format::Csv;
    layouts[1].format = Format::RtlPower;
    Sweep sweep;
    std::string rows;
    unsigned turn = 0;
    sweeper.run(&sweep);  // builds the window tables and the vectors' storage
    for (auto _ : state) {
        if (!sweeper.run(&sweep))
            state.SkipWithError("the sweep did not complete");
        // Formatting is timed by hand because it happens after run() and so lies outside
        // sweep.seconds.
        const Steady::time_point t0 = Steady::now();
        rows.clear();
        // Pre-increment makes the first timed iteration use layout 1, the next layout 0. The rows
        // figure is therefore a mean over both formats.
        appendSweep(layouts[++turn % 2], sweep, rows);
        benchmark::DoNotOptimize(rows.data());
        f.rows += std::chrono::duration<double>(Steady::now() - t0).count();
        f.sweep += sweep.seconds;
        f.library += sweep.librarySeconds;
        f.source += sweep.sourceSeconds;
        ++f.sweeps;
    }
    // What is left of the sweep without exports and synthesis, plus the formatting. Example: 100
    // ms of sweep, 60 in the exports, 30 in synthesis and 5 of rows give 15 ms, a tool_share of
    // 0.25.
    const double tool = f.sweep - f.library - f.source + f.rows;
    state.counters["spans"] = static_cast<double>(sweeper.spans().size());
    state.counters["exports_ms"] = f.library / f.sweeps * 1e3;
    state.counters["synthesis_ms"] = f.source / f.sweeps * 1e3;
    state.counters["tool_ms"] = tool / f.sweeps * 1e3;
    state.counters["rows_ms"] = f.rows / f.sweeps * 1e3;
    state.counters["tool_share"] = tool / f.library;
}
BENCHMARK(BM_rfsweep_sim)->Arg(16384)->Arg(65536)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same sweep as one plan, driven straight through the exports: one record per LO step,
// computed beforehand, handed in again at every sweep.
void BM_exports_bare(benchmark::State &state)
{
    // Shares the entry of the 65536 case, the one that also covers the sweep with a single plan,
    // so that main() can set the two side by side.
    Figures &f = gSim[1];
    const double span = kStop - kStart, centre = 0.5 * (kStart + kStop);
    startupSA(0);
    char adjusted = 0;
    // One acquisition per step and one LO per request: the loop below depends on both, since it
    // reads v1 alone, deposits no second record and keeps a single record per step.
    updateSeqMo(span, kRbw, kPoints, 0, 1, kRate, 1, 1, 40.8, 0, 0, 0, &adjusted);
    Synth synth({{90.3e6, -20.0}, {110.7e6, -45.0}}, -90.0, 1);
    std::vector<std::vector<double>> records;
    std::vector<float> trace(kPoints);
    AcqInfo info{};
    info.valuesPerSample = 1;
    // Runs one sweep: click with -1 until it stops answering 2, fetch the request, serve it, then
    // click with its id to confirm it. An answer of 3 to that confirmation ends the sweep.
    auto sweep = [&](bool fill) {
        size_t step = 0, length = 0;
        double lo = 0.0;
        for (;;) {
            if (clickSeqMo(-1, &adjusted) != 2)
                return;
            int id = 0;
            double v1 = 0, v2 = 0;
            intptr_t v3 = 0;
            char flag = 0;
            const int code = todoSeqMo(&id, &v1, &v2, &v3, &flag);
            if (code == 2) {
                // v1 is relative to the sweep's centre, while the synthesizer takes absolute
                // frequencies.
                lo = centre + v1;
                // Counts tune requests from 1, so the record of the current step is records[step -
                // 1]. A second deposit within a step would break this match while the records are
                // being filled.
                ++step;
            } else if (code == 3) {
                // The length counts complex samples, so a record takes twice as many doubles.
                length = static_cast<size_t>(v3);
            } else if (code == 5) {
                // Synthesis happens in the filling sweep alone, which keeps it out of the timed
                // ones.
                if (fill) {
                    records.emplace_back(2 * length);
                    synth.generate(lo, kRate, records.back().data(), length);
                }
                depositAcquisition(records[step - 1].data(), &info, nullptr);
            } else if (code == 6) {
                getNewTraceData(trace.data());
            }
            if (clickSeqMo(id, &adjusted) == 3)
                return;
        }
    };
    // The first sweep creates the records; the second replays them once untimed, so that timing
    // starts on the path it is to measure.
    sweep(true);
    sweep(false);
    for (auto _ : state) {
        const Steady::time_point t0 = Steady::now();
        sweep(false);
        // Not reset between calls of this function: the time and the count grow together, so their
        // quotient stays a mean per sweep.
        f.bare += std::chrono::duration<double>(Steady::now() - t0).count();
        ++f.bareSweeps;
    }
    terminateSA();
    state.counters["steps"] = static_cast<double>(records.size());
}
BENCHMARK(BM_exports_bare)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A cf32 capture of one second at 2.5 MS/s, swept over its middle 2 MHz until it ends.
std::string gCapture;
// Entry 0 is for 1 kHz RBW, entry 1 for 10 kHz; an entry stays 0 when its case did not run.
double gRealTime[2];

void makeCapture()
{
    char name[] = "/tmp/rfsweep_bench_XXXXXX";
    const int fd = mkstemp(name);
    // gCapture stays empty on failure, so the next call of the benchmark tries again.
    if (fd < 0)
        return;
    const size_t n = static_cast<size_t>(kRate);
    Synth synth({{100.3e6, -20.0}, {99.4e6, -40.0}}, -80.0, 3);
    std::vector<double> iq(2 * n);
    synth.generate(100e6, kRate, iq.data(), n);
    // Synthesized in double and narrowed to the 32-bit floats of cf32: 2.5 million samples make 5
    // million floats, 20 MB.
    std::vector<float> f(iq.begin(), iq.end());
    const size_t bytes = f.size() * sizeof(float);
    if (write(fd, f.data(), bytes) != static_cast<ssize_t>(bytes))
        std::fprintf(stderr, "bench_rfsweep: cannot write the capture\n");
    close(fd);
    // Set before the rename, so that main() can still remove the file under its first name if the
    // rename fails.
    gCapture = name;
    unlink((gCapture + ".cf32").c_str());
    if (rename(name, (gCapture + ".cf32").c_str()) == 0)
        gCapture += ".cf32";
}

void BM_rfsweep_file(benchmark::State &state)
{
    const double rbw = static_cast<double>(state.range(0));
    // One capture serves both RBWs and every repeated call; it is made outside the timed loop.
    if (gCapture.empty())
        makeCapture();
    Options o;
    o.rate = kRate;
    // Has to equal the centre given to generate() in makeCapture(). The capture then spans 98.75
    // to 101.25 MHz, and the sweep from 99 to 101 MHz lies inside it.
    o.center = 100e6;
    o.haveCenter = true;
    double seconds = 0.0, library = 0.0, source = 0.0;
    long sweeps = 0;
    for (auto _ : state) {
        double centre = 0.0;
        // Opened anew in each iteration, because the sweeps below consume the file up to its end.
        std::unique_ptr<Source> file = openFileSource(gCapture, o, &centre);
        SweepConfig c;
        c.start = 99e6;
        c.step = rbw;
        // One point per RBW with both ends included: 2001 points at 1 kHz, 201 at 10 kHz.
        c.points = static_cast<int>(std::lround(2e6 / rbw)) + 1;
        c.rbw = rbw;
        Sweeper sweeper(*file, c);
        Sweep sweep;
        // Started after the file is open and the sweeper built, so their setup is not in the
        // real-time figure.
        const Steady::time_point t0 = Steady::now();
        // The call that returns false still adds to seconds, but not to the library and source
        // sums or the sweep count.
        while (sweeper.run(&sweep)) {
            library += sweep.librarySeconds;
            source += sweep.sourceSeconds;
            ++sweeps;
        }
        seconds += std::chrono::duration<double>(Steady::now() - t0).count();
    }
    // The capture lasts one second, so this is the signal time processed. If 10 iterations take
    // 0.5 s, the result is 20 times real time.
    const double capture = 1.0 * static_cast<double>(state.iterations());
    gRealTime[rbw < 5e3 ? 0 : 1] = capture / seconds;
    state.counters["realtime_x"] = capture / seconds;
    state.counters["sweeps"] =
        static_cast<double>(sweeps) / static_cast<double>(state.iterations());
    state.counters["exports_share"] = library / seconds;
    state.counters["source_share"] = source / seconds;
}
BENCHMARK(BM_rfsweep_file)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

// Written out instead of BENCHMARK_MAIN() because the tables below are made from the globals once
// the benchmarks have run.
int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!gCapture.empty())
        unlink(gCapture.c_str());

    std::printf("\nrfsweep at 50 MHz / 1 kHz RBW (%d points), per sweep:\n", kPoints);
    std::printf("  %-22s %10s %10s %10s %10s %12s\n", "", "sweep ms", "exports", "synthesis",
                "tool+rows", "tool/exports");
    const char *names[2] = {"four spans of 12501", "one plan of 50001"};
    for (int k = 0; k < 2; ++k) {
        const Figures &f = gSim[k];
        // A case left out by a filter has no sweeps; skipping it avoids dividing by zero.
        if (f.sweeps == 0)
            continue;
        const double tool = f.sweep - f.library - f.source + f.rows;
        std::printf("  %-22s %10.3f %10.3f %10.3f %10.3f %11.1f%%\n", names[k],
                    (f.sweep + f.rows) / f.sweeps * 1e3, f.library / f.sweeps * 1e3,
                    f.source / f.sweeps * 1e3, tool / f.sweeps * 1e3, 100.0 * tool / f.library);
    }
    const Figures &one = gSim[1];
    if (one.bareSweeps > 0 && one.sweeps > 0) {
        const double bare = one.bare / one.bareSweeps;
        // Synthesis is taken out because the bare sweep replays stored records; the exports' time
        // is in both figures, so a ratio near 1 means little added by the tool.
        const double toolPath = (one.sweep - one.source + one.rows) / one.sweeps;
        std::printf("  the same sweep straight through the exports: %.3f ms; rfsweep without "
                    "the synthesis: %.3f ms (%.2f x)\n",
                    bare * 1e3, toolPath * 1e3, toolPath / bare);
    }
    std::printf("file source, 2.5 MS/s cf32 capture: %.1f x real time at 1 kHz RBW, %.1f x at "
                "10 kHz\n",
                gRealTime[0], gRealTime[1]);
    return 0;
}
