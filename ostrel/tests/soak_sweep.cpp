// Soak: thousands of sweeps through the sequencer's exports, re-planned between settings
// every sweep, with the standalone exports called beside them. The heap in use must stay flat
// after the warm-up, and every sweep of one setting on one record must give the same trace.
//   ostrel_soak [SWEEPS]   (default 3000)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ostrel.h"
#include "soak.h"

namespace {

// One row of the settings table. The rows below are written positionally, so a new or moved field
// must be matched in each of them; main passes the fields to updateSeqMo by name and adds the
// common sample rate itself.
struct Setting {
    const char *what;
    double span, rbw;
    int points, detector, scale;
    int dwell, averages;
    char ifCompensate, oddSteps, twoLo;
};

// Neighbouring rows differ in span, detector and number of points (137, 601, 401, 201, 5), so
// stepping through the table re-plans the sequencer and changes the trace length on each sweep.
const Setting kSettings[] = {
    {"start-up", 5e6, 50e3, 137, OSTREL_DETECTOR_PEAK, OSTREL_SCALE_POWER, 1, 1, 0, 0, 0},
    {"narrow, normal, odd steps", 2e6, 10e3, 601, OSTREL_DETECTOR_NORMAL, OSTREL_SCALE_DB, 3, 1, 0,
     1, 0},
    {"two LO, average", 8e6, 30e3, 401, OSTREL_DETECTOR_AVERAGE, OSTREL_SCALE_VOLTAGE, 2, 2, 0, 0,
     1},
    {"IF compensation, sample", 5e6, 50e3, 201, OSTREL_DETECTOR_SAMPLE, OSTREL_SCALE_POWER, 1, 1, 1,
     0, 0},
    {"five points, negative peak", 1e6, 100e3, 5, OSTREL_DETECTOR_NEGATIVE_PEAK, OSTREL_SCALE_DB, 1,
     1, 0, 0, 0},
};
constexpr int kSettingCount = sizeof kSettings / sizeof kSettings[0];
constexpr double kRate = 2.5e6;

// The record every acquisition of a setting hands in: a tone and a little noise.
std::vector<double> record(int length)
{
    // Two doubles per complex sample. The noise is a fixed function of the index, not a random
    // draw, so the same length gives the same samples and traces can be compared exactly.
    std::vector<double> r(2 * static_cast<size_t>(length));
    for (int i = 0; i < length; ++i) {
        r[2 * i] = 0.1 * std::cos(0.37 * i) + 1e-4 * std::sin(1.7 * i * i);
        r[2 * i + 1] = 0.1 * std::sin(0.37 * i) + 1e-4 * std::cos(2.3 * i * i);
    }
    return r;
}

// One sweep from request 1 to the complete trace; false when it does not complete.
bool sweep(std::vector<double> &rec, std::vector<float> &trace, std::vector<double> &sim)
{
    AcqInfo info{};
    info.band = 1;
    // The bound turns a sequencer that keeps requesting without completing into a failed sweep
    // instead of a hang.
    for (int n = 0; n < 1000000; ++n) {
        int id = 0;
        double v1 = 0.0, v2 = 0.0;
        intptr_t v3 = 0;
        char flag = 0;
        // An advance with -1 moves to the next request, and the call with the request's id further
        // down acknowledges it. Any other answer to the advance means the sweep stopped short of
        // its trace.
        if (clickSeqMo(-1, nullptr) != OSTREL_CLICK_REQUEST)
            return false;
        const int code = todoSeqMo(&id, &v1, &v2, &v3, &flag);
        if (code == OSTREL_REQUEST_TUNE)
            info.hasB = flag;
        if (code == OSTREL_REQUEST_ACQUIRE) {
            const int length = static_cast<int>(v3);
            // The caller keeps one record per setting, so it is built on the first acquisition and
            // again only if the requested length changes. A length of 1000 needs 2000 doubles.
            if (rec.size() != 2 * static_cast<size_t>(length))
                rec = record(length);
            sim.resize(rec.size());
            // The simulated signal goes into sim, which is not deposited; the call is there to run
            // beside the sweep.
            genSimSignal(sim.data(), 0.1 * v1, v1, true, length, 0.5, false, 1e3, nullptr, 16);
        }
        // hasB still holds the flag of the last tune request, because info outlives the loop pass.
        // The same samples serve as both records.
        if (code == OSTREL_REQUEST_DEPOSIT && !depositAcquisition(rec.data(), &info, rec.data()))
            return false;
        if (code == OSTREL_REQUEST_TRACE)
            getNewTraceData(trace.data());
        if (clickSeqMo(id, nullptr) == OSTREL_CLICK_COMPLETE)
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char **argv)
{
    const int sweeps = argc > 1 ? std::atoi(argv[1]) : 3000;
    if (!startupSA(0))
        return 1;
    std::vector<double> dif(101, 0.5), aif(201, -0.25);
    plantDifFRV(1, dif.data(), 101, 25e3);
    plantAifFRV(1, 1, 11, aif.data(), 201, 25e3);

    std::vector<std::vector<double>> records(kSettingCount);
    std::vector<std::vector<float>> first(kSettingCount);
    std::vector<double> bins(1000), buckets(100), sim, x(40), y(40);
    // With five settings this is 20 sweeps, four of each, before the baseline is taken.
    const int warmup = 4 * kSettingCount;
    soak::Mark base;
    int vectorKb = 0, failures = 0;
    for (int s = 0; s < warmup + sweeps; ++s) {
        // By now each setting has stored its record and first trace, so these vectors are part of
        // the baseline and don't count as growth.
        if (s == warmup) {
            base = soak::Mark();
            vectorKb = dumpDspVectorAllocInfo();
        }
        const int k = s % kSettingCount;
        const Setting &t = kSettings[k];
        stopSeqMo();
        if (updateSeqMo(t.span, t.rbw, t.points, t.detector, t.scale, kRate, t.dwell, t.averages,
                        OSTREL_DEFAULT_USABLE_PERCENT, t.ifCompensate, t.oddSteps, t.twoLo,
                        nullptr) != 0) {
            std::printf("%s: the settings were not applied\n", t.what);
            return 1;
        }
        // Sized after updateSeqMo, since the number of points belongs to the plan just made.
        std::vector<float> trace(static_cast<size_t>(planPointsSA()), -999.0f);
        if (!sweep(records[k], trace, sim)) {
            std::printf("%s: sweep %d did not complete\n", t.what, s);
            return 1;
        }
        // Later traces must match the first float for float. Each mismatch is counted, but the
        // first five alone are printed.
        if (first[k].empty()) {
            first[k] = trace;
        } else if (trace != first[k] && ++failures <= 5) {
            std::printf("%s: sweep %d differs from the first of its setting\n", t.what, s);
        }
        // The standalone exports beside the sweeps.
        for (size_t i = 0; i < bins.size(); ++i)
            bins[i] = -80.0 + 10.0 * std::sin(0.01 * static_cast<double>(i + s));
        // Ten bins per bucket. The detector cycles with the same period as the settings, so each
        // setting is paired with one detector.
        processBinsToBuckets(1000, bins.data(), 100, buckets.data(), 1e3, 1e4, s % 5, 0);
        for (size_t i = 0; i < x.size(); ++i) {
            x[i] = static_cast<double>(i);
            y[i] = 0.5 * x[i] * x[i] - 3.0 * x[i] + (s % 7);
        }
        performCurveFit(40, x.data(), y.data(), 2);
        // Purging on every tenth sweep exercises the fit both with resources left from earlier
        // calls and from a fresh start.
        if (s % 10 == 0)
            purgeCurveFitResources();
    }
    // Both end figures are read before the purge and the shutdown, so they describe the same
    // running state as the baseline.
    const soak::Mark end;
    const int endKb = dumpDspVectorAllocInfo();
    purgeCurveFitResources();
    terminateSA();

    std::printf("%d sweeps over %d settings after %d to warm up; vector storage %d -> %d KB\n",
                sweeps, kSettingCount, warmup, vectorKb, endKb);
    const bool ok = soak::flat("sweeps", base, end, 64 * 1024, 4 * 1024 * 1024);
    if (failures)
        std::printf("%d sweeps gave a trace other than the first of their setting\n", failures);
    // The heap is given an allowance, while the vector storage must return to exactly the baseline
    // figure.
    return ok && failures == 0 && endKb == vectorKb ? 0 : 1;
}
