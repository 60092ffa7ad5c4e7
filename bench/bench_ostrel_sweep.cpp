// The sequencer's processing of one acquisition (window, transform, kept bins in dB, buckets,
// append to the trace) against the acquisition's own duration, at the start-up plan (91
// samples, 36.4 us) and at 1 kHz RBW (4572 samples, 1.83 ms), and against a numpy formulation
// of the same pipeline timed in the same run. A whole sweep through the exports is timed too,
// with every heap call it makes counted.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_util.h"
#include "ostrel.h"
#include "sequencer.h"

// Every malloc, calloc and realloc of the process goes through here; the sweeps arm the count.
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
}
namespace {
bool g_counting = false;
long g_heap_calls = 0;
}  // namespace
extern "C" void *malloc(size_t n)
{
    g_heap_calls += g_counting;
    return __libc_malloc(n);
}
extern "C" void *calloc(size_t n, size_t s)
{
    g_heap_calls += g_counting;
    return __libc_calloc(n, s);
}
extern "C" void *realloc(void *p, size_t n)
{
    g_heap_calls += g_counting;
    return __libc_realloc(p, n);
}
extern "C" void free(void *p) { __libc_free(p); }

namespace {

using ostrel::FFTSeqDomain;

struct Plan {
    const char *name;
    double rbw;
};
const Plan kPlans[] = {{"start-up", 50e3}, {"1 kHz", 1e3}};

// Starts the sequencer (once) and plans it for plan p.
FFTSeqDomain &planned(const Plan &p)
{
    static bool started = false;
    if (!started) {
        startupSA(0);
        started = true;
    }
    stopSeqMo();
    updateSeqMo(5e6, p.rbw, 137, OSTREL_DETECTOR_PEAK, OSTREL_SCALE_POWER, 2.5e6, 1, 1,
                OSTREL_DEFAULT_USABLE_PERCENT, 0, 0, 0, nullptr);
    return *FFTSeqDomain::instance();
}

// A tone and noise, 2 x length doubles.
std::vector<double> record(int length)
{
    std::mt19937 gen(7);
    std::normal_distribution<double> noise(0.0, 1e-3);
    std::vector<double> x(2 * static_cast<size_t>(length));
    for (int i = 0; i < length; ++i) {
        x[2 * i] = 0.1 * std::cos(0.37 * i) + noise(gen);
        x[2 * i + 1] = 0.1 * std::sin(0.37 * i) + noise(gen);
    }
    return x;
}

// One iteration: every step of a sweep deposited and processed by the chunk processor.
// Reported per acquisition: rtf is the processing time over the acquisition's duration.
void BM_acquisition(benchmark::State &state)
{
    const Plan &p = kPlans[state.range(0)];
    FFTSeqDomain &seq = planned(p);
    const ostrel::FFTDirective &d = seq.directive();
    const int steps = d.steps(), length = d.windowLength();
    const std::vector<double> x = record(length);
    ostrel::AcqChunk &chunk = seq.recycler().chunkA();
    ostrel::ChunkProc &proc = seq.chunkProc();
    ostrel::ProgressVector &trace = seq.progress();
    ostrel::AcqInfo info{};
    for (auto _ : state) {
        proc.reset();
        trace.reset();
        for (int s = 1; s <= steps; ++s) {
            // As the sequencer deposits: the records become the transform input at once.
            ostrel::Placement place;
            const bool placed = proc.placement(place);
            chunk.deposit(x.data(), &info, nullptr, length, placed ? &place : nullptr);
            chunk.setTimeAxis(d.sampleRate());
            chunk.stepNumber = s;
            proc.process(chunk, trace);
        }
        benchmark::DoNotOptimize(trace.data());
    }
    state.SetLabel(p.name);
    const double acquired = static_cast<double>(steps) * d.windowDuration();
    state.counters["acq"] = benchmark::Counter(
        steps, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["rtf"] = benchmark::Counter(
        acquired, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["samples"] = length;
    state.counters["duration_us"] = d.windowDuration() * 1e6;
}
BENCHMARK(BM_acquisition)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One iteration: a whole sweep through the exports, from request 1 to the complete trace.
void BM_sweep_exports(benchmark::State &state)
{
    const Plan &p = kPlans[state.range(0)];
    FFTSeqDomain &seq = planned(p);
    const int steps = seq.directive().steps();
    const std::vector<double> x = record(seq.directive().windowLength());
    std::vector<float> trace(137);
    AcqInfo info{};
    auto sweep = [&] {
        for (;;) {
            int id = 0;
            if (clickSeqMo(-1, nullptr) != OSTREL_CLICK_REQUEST)
                return;
            const int code = todoSeqMo(&id, nullptr, nullptr, nullptr, nullptr);
            if (code == OSTREL_REQUEST_DEPOSIT)
                depositAcquisition(x.data(), &info, nullptr);
            else if (code == OSTREL_REQUEST_TRACE)
                getNewTraceData(trace.data());
            if (clickSeqMo(id, nullptr) == OSTREL_CLICK_COMPLETE)
                return;
        }
    };
    sweep();  // the first sweep obtains its storage
    long calls = 0;
    for (auto _ : state) {
        g_heap_calls = 0;
        g_counting = true;
        sweep();
        g_counting = false;
        calls += g_heap_calls;
    }
    state.SetLabel(p.name);
    state.counters["acq"] = benchmark::Counter(
        steps, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["heap_calls_per_sweep"] =
        static_cast<double>(calls) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_sweep_exports)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Seconds per acquisition of the numpy formulation for plan p, or a negative value.
double numpy_seconds(const Plan &p)
{
#if defined(RF_PYTHON) && defined(RF_BENCH_DIR)
    const ostrel::FFTDirective &d = planned(p).directive();
    const double perBucket = d.bucketSpacing() / d.binWidth();
    const double perStep = d.stepWidth() / d.bucketSpacing();
    char args[160];
    std::snprintf(args, sizeof args, " %d %d %d %.6f %.6f", d.windowLength(), d.fftLength(),
                  d.binsKept(), perBucket, perStep);
    return benchutil::first_seconds(benchutil::command_output(
        std::string(RF_PYTHON) + " " + RF_BENCH_DIR + "/numpy_sweep.py" + args));
#else
    (void)p;
    return -1.0;
#endif
}

void BM_numpy_acquisition(benchmark::State &state)
{
    const Plan &p = kPlans[state.range(0)];
    const double seconds = numpy_seconds(p);
    if (seconds <= 0.0) {
        state.SkipWithError("numpy not available");
        return;
    }
    for (auto _ : state)
        state.SetIterationTime(seconds);
    state.SetLabel(p.name);
    state.counters["rtf"] = seconds / planned(p).directive().windowDuration();
}
BENCHMARK(BM_numpy_acquisition)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
