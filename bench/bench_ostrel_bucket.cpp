// Bins to buckets: BuckInterp::convert of one LO step with each detector, at the start-up plan
// (x = 1.88 bins per bucket, 51 bins per step) and at 1 kHz RBW (x = 120.5, 3309 bins), beside
// the numpy model of the detectors on the same amount of work and the step's acquisition time
// (record length / sample rate); and FFTDirective::plan once the window table is built.
//
// Before the benchmarks run, main() runs bench/numpy_bucket.py with the distribution's python3
// and reads the model's seconds per step. Counters:
//   x_numpy     numpy model time / ours (above 1: we are faster)
//   x_realtime  acquisition time of the step / ours (how many times faster than the hardware
//               delivers the records)
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_util.h"
#include "bucket.h"
#include "directive.h"

using namespace ostrel;

namespace {

std::map<std::string, double> g_numpy;  // seconds per step, by case name

SeqSettings settings_for(int plan, int detector)
{
    SeqSettings s;
    s.span = 5000000.0;
    s.rbw = plan == 0 ? 50000.0 : 1000.0;
    s.points = 137;
    s.sampleRate = 2500000.0;
    s.detector = detector;
    s.averageScale = OSTREL_SCALE_POWER;
    return s;
}

std::string case_name(int plan, int detector)
{
    return std::string(plan == 0 ? "startup" : "rbw1k") + "_d" + std::to_string(detector);
}

struct Step {
    std::unique_ptr<FFTDirective> d;
    std::unique_ptr<BuckInterp> bi;
    std::vector<double> spectrum;

    Step(int plan, int detector)
    {
        d = std::make_unique<FFTDirective>(0);
        d->setMisc(7, 1.0);
        d->plan(settings_for(plan, detector));
        bi = std::make_unique<BuckInterp>(2048);
        bi->setDirective(d.get());
        bi->reset();
        const int n = d->binsKept();
        std::mt19937 g(3);
        std::normal_distribution<double> noise(0.0, 3.0);
        spectrum.resize(static_cast<size_t>(n));
        for (double &v : spectrum)
            v = -90.0 + noise(g);
        spectrum[static_cast<size_t>(n / 3)] = -20.0;
        spectrum[static_cast<size_t>(n / 2 + 5)] = -35.0;
        for (int i = 0; i < 3; ++i) {
            ConvChunk &c = bi->chunk(i);
            c.bins.resize(n, false);
            c.bins.setYAxis(yunit::kDecibels, 0.0, 1.0);
        }
    }
};

// One iteration converts one step; after the last step of the sweep the converter is reset.
// The step's bins are restored first (the average detector leaves them linear).
void BM_convert(benchmark::State &state)
{
    const int plan = static_cast<int>(state.range(0));
    const int detector = static_cast<int>(state.range(1));
    Step st(plan, detector);
    const int steps = st.d->steps();
    const size_t bytes = st.spectrum.size() * sizeof(double);
    int s = 0;
    for (auto _ : state) {
        if (s == steps) {
            st.bi->reset();
            s = 0;
        }
        ConvChunk &c = st.bi->current();
        std::memcpy(c.bins.data(), st.spectrum.data(), bytes);
        st.bi->convert(c);
        benchmark::DoNotOptimize(c.buckets.data());
        ++s;
    }
    const double iters = static_cast<double>(state.iterations());
    state.counters["bins"] = st.d->binsKept();
    state.counters["buckets_per_step"] = st.bi->geometry().bucketsPerStep;
    const double acquisition = st.d->windowLength() / st.d->sampleRate();
    state.counters["x_realtime"] =
        benchmark::Counter(iters * acquisition, benchmark::Counter::kIsRate);
    auto it = g_numpy.find(case_name(plan, detector));
    if (it != g_numpy.end())
        state.counters["x_numpy"] =
            benchmark::Counter(iters * it->second, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_convert)->ArgNames({"rbw1k", "detector"})->ArgsProduct({{0, 1}, {0, 1, 2, 3, 4}});

// The numpy model on the same step, as manual time.
void BM_numpy_model(benchmark::State &state)
{
    const int plan = static_cast<int>(state.range(0));
    const int detector = static_cast<int>(state.range(1));
    auto it = g_numpy.find(case_name(plan, detector));
    if (it == g_numpy.end()) {
        state.SkipWithError("numpy not available");
        return;
    }
    for (auto _ : state)
        state.SetIterationTime(it->second);
}
BENCHMARK(BM_numpy_model)
    ->ArgNames({"rbw1k", "detector"})
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3, 4}})
    ->UseManualTime()
    ->Iterations(10);

// The acquisition of one step's record, as manual time.
void BM_acquisition(benchmark::State &state)
{
    FFTDirective d(0);
    d.setMisc(7, 1.0);
    d.plan(settings_for(static_cast<int>(state.range(0)), 0));
    for (auto _ : state)
        state.SetIterationTime(d.windowLength() / d.sampleRate());
}
BENCHMARK(BM_acquisition)->ArgName("rbw1k")->Arg(0)->Arg(1)->UseManualTime()->Iterations(10);

// plan with the window table built: the same settings again (the window shape is kept), and
// settings alternating between two shape parameters (the shape is measured afresh from a
// 16384-point transform at every plan).
void BM_plan(benchmark::State &state)
{
    windowTableBuild(kWindowRows);
    FFTDirective d(0);
    d.setMisc(7, 1.0);
    const SeqSettings a = settings_for(0, 0), b = settings_for(1, 0);
    const bool alternate = state.range(0) != 0;
    bool flip = false;
    d.plan(a);
    for (auto _ : state) {
        d.plan(alternate && flip ? b : a);
        flip = !flip;
        benchmark::DoNotOptimize(d.binsKept());
    }
}
BENCHMARK(BM_plan)->ArgName("alternating")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void run_numpy_model()
{
#if defined(RF_PYTHON) && defined(RF_BENCH_DIR) && defined(RF_MODEL_DIR)
    std::string cmd =
        std::string(RF_PYTHON) + " " + RF_BENCH_DIR + "/numpy_bucket.py " + RF_MODEL_DIR;
    for (int plan = 0; plan < 2; ++plan)
        for (int det = 0; det < 5; ++det) {
            FFTDirective d(0);
            d.setMisc(7, 1.0);
            d.plan(settings_for(plan, det));
            BuckInterp bi(2048);
            bi.setDirective(&d);
            char arg[160];
            std::snprintf(arg, sizeof arg, " %s:%d:%d:%.17g:%d:%d", case_name(plan, det).c_str(),
                          d.binsKept(), static_cast<int>(std::lround(bi.geometry().bucketsPerStep)),
                          bi.geometry().binsPerBucket, det, d.averageScale());
            cmd += arg;
        }
    g_numpy = benchutil::seconds_by_name(benchutil::command_output(cmd));
#endif
}

}  // namespace

int main(int argc, char **argv)
{
    run_numpy_model();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
