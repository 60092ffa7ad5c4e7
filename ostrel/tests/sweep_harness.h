// Test harness: runs whole sweeps through the sequencer's exports on simulated acquisitions
// (complex tones at chosen offsets plus Gaussian noise, optionally shaped by IF responses).
#ifndef OSTREL_TEST_SWEEP_HARNESS_H
#define OSTREL_TEST_SWEEP_HARNESS_H

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "ostrel.h"

namespace sweeptest {

constexpr double kTwoPi = 6.283185307179586;

struct Tone {
    double offset;     // Hz from the span centre
    double amplitude;  // complex amplitude: the tone reads 20 log10 amplitude dB
};

// What one acquisition is: the request's LO and repetition, and the info it is handed in with.
struct Acquisition {
    int index = 0;    // acquisitions handed in so far this sweep
    double lo = 0.0;  // LO of this record, Hz from the span centre
    int part = 1;     // 1 record A, 2 record B
};

struct Generator {
    std::vector<Tone> tones;
    double noiseRms = 0.0;  // complex noise, rms per sample (0: none)
    unsigned seed = 1;
    // Gain in dB applied to a tone at baseband frequency d (Hz, tone - LO) of a record; the
    // generator's model of the IF path. Null: none.
    std::function<double(double d, const Acquisition &)> gainDb;
    // Tone present in this acquisition? Null: always.
    std::function<bool(const Tone &, const Acquisition &)> present;
    // The AcqInfo of each acquisition (hasB is set by the runner).
    AcqInfo info{};

    // Fills n complex samples (interleaved) at rate fs for a record at lo.
    void fill(std::vector<double> &out, int n, double fs, const Acquisition &acq,
              std::mt19937 &rng) const
    {
        out.assign(2 * static_cast<size_t>(n), 0.0);
        for (const Tone &t : tones) {
            if (present && !present(t, acq))
                continue;
            const double d = t.offset - acq.lo;
            if (!(std::fabs(d) < 0.5 * fs))
                continue;  // outside the anti-alias band
            double a = t.amplitude;
            if (gainDb)
                a *= std::pow(10.0, gainDb(d, acq) / 20.0);
            const double w = kTwoPi * d / fs;
            for (int i = 0; i < n; ++i) {
                out[2 * i] += a * std::cos(w * i);
                out[2 * i + 1] += a * std::sin(w * i);
            }
        }
        if (noiseRms > 0.0) {
            std::normal_distribution<double> normal(0.0, noiseRms / std::sqrt(2.0));
            for (double &v : out)
                v += normal(rng);
        }
        if (info.inverted)
            for (int i = 0; i < n; ++i)
                out[2 * i + 1] = -out[2 * i + 1];
    }
};

struct SweepResult {
    std::vector<float> trace;
    int requests = 0;
    int deposits = 0;
    int steps = 0;
    bool adjusted = false;
    bool complete = false;    // the last acknowledgement reported the trace complete
    bool ended = false;       // an advance ended the sweep without a request
    std::vector<double> los;  // every LO handed out, in order
    int recordLength = 0;
    double sampleRate = 0.0;
};

// Runs one sweep (from request 1 to the acknowledgement that returns 3). points: the trace
// length the caller expects; the trace gets `guard` extra floats filled with a canary that
// must stay untouched.
inline SweepResult runSweep(const Generator &gen, int points, int guard = 0,
                            int maxRequests = 1000000)
{
    SweepResult r;
    r.trace.assign(static_cast<size_t>(points + guard), -12345.0f);
    std::mt19937 rng(gen.seed);
    std::vector<double> a, b;
    double lo1 = 0.0, lo2 = 0.0;
    char two = 0;
    int length = 0;
    double fs = 0.0;
    int acquisitions = 0;
    bool begun = false;
    char adjusted = 0;
    diagCheckConfig(&r.steps);
    for (int advances = 0; advances < maxRequests; ++advances) {
        const int c = clickSeqMo(-1, &adjusted);
        if (c != OSTREL_CLICK_REQUEST) {
            if (begun) {
                r.ended = c == OSTREL_CLICK_DONE;
                break;
            }
            continue;
        }
        int id = 0;
        double v1 = 0.0, v2 = 0.0;
        intptr_t v3 = 0;
        char flag = 0;
        const int code = todoSeqMo(&id, &v1, &v2, &v3, &flag);
        ++r.requests;
        if (code == OSTREL_REQUEST_SWEEP) {
            if (begun)
                break;  // the next sweep began without the previous one completing
            begun = true;
        } else if (code == OSTREL_REQUEST_TUNE) {
            lo1 = v1;
            lo2 = v2;
            two = flag;
            r.los.push_back(lo1);
            if (two)
                r.los.push_back(lo2);
        } else if (code == OSTREL_REQUEST_ACQUIRE) {
            fs = v1;
            length = static_cast<int>(v3);
            r.sampleRate = fs;
            r.recordLength = length;
        } else if (code == OSTREL_REQUEST_DEPOSIT) {
            Acquisition acq;
            acq.index = acquisitions++;
            acq.lo = lo1;
            gen.fill(a, length, fs, acq, rng);
            AcqInfo info = gen.info;
            info.hasB = two ? 1 : 0;
            if (two) {
                acq.lo = lo2;
                acq.part = 2;
                gen.fill(b, length, fs, acq, rng);
            }
            if (depositAcquisition(a.data(), &info, two ? b.data() : nullptr))
                ++r.deposits;
        } else if (code == OSTREL_REQUEST_TRACE) {
            getNewTraceData(r.trace.data());
        }
        const int ack = clickSeqMo(id, &adjusted);
        if (ack == OSTREL_CLICK_COMPLETE) {
            r.complete = true;
            break;
        }
    }
    r.adjusted = adjusted != 0;
    return r;
}

// Trace index of an offset from the span centre.
inline int bucketOf(double offset, int points, double span)
{
    const double spacing = span / (points - 1);
    return static_cast<int>(std::lround(offset / spacing)) + (points - 1) / 2;
}

// Largest trace value within +-reach indices of k, and where.
inline float peakNear(const std::vector<float> &trace, int k, int reach, int *at = nullptr)
{
    float best = -1e30f;
    for (int i = k - reach; i <= k + reach; ++i)
        if (i >= 0 && i < static_cast<int>(trace.size()) && trace[i] > best) {
            best = trace[i];
            if (at)
                *at = i;
        }
    return best;
}

}  // namespace sweeptest

#endif
