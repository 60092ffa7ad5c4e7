// Entry points for the numpy cross-checks of the signal-lock finder (ctypes): the finder is
// an internal class, configured here as the sequencer does, from the 256-point shape of a
// parametric window.
#include <memory>
#include <vector>

#include "siglock.h"
#include "window.h"

#define PROBE extern "C" __attribute__((visibility("default")))

using namespace ostrel;

// Every signal in bins[0 ... n-1] (dB when decibels is set, else linear power), searched
// one after another as the step converter does. The finder is configured with the shape of
// a 256-point window of the given kind and parameter and x = fft / length bins per window
// bin. Each record fills 5 doubles of out: peakBin, peakOffset, firstBin, lastBin, level.
// Returns the number of records (at most max), or -1 when the finder is not configured.
PROBE int probe_siglock(const double *bins, int n, int decibels, int kind, double parameter,
                        int length, int fft, double *out, int max)
{
    std::unique_ptr<WindowVec> w(WindowVec::parametric(256, kind, parameter));
    DspVector shape(257, false);
    double width = 0.0, step = 0.0;
    w->measureWidth(3.01, 16384, &width, &step, &shape);
    SiglockFactory f;
    f.configure(&shape, static_cast<double>(fft) / length);
    if (!f.configured() || max < 1)
        return -1;
    DspVector v(const_cast<double *>(bins), n, false, false);
    v.setYAxis(decibels ? yunit::kDecibels : yunit::kLinearPower, 0.0, 1.0);
    std::vector<SignalRecord> records(static_cast<size_t>(max));
    const int count = findSignals(f, v, 0, n - 1, 0.0, n - 1.0, records.data(), max);
    for (int i = 0; i < count; ++i) {
        double *o = out + 5 * i;
        o[0] = records[i].peakBin;
        o[1] = records[i].peakOffset;
        o[2] = records[i].firstBin;
        o[3] = records[i].lastBin;
        o[4] = records[i].level;
    }
    return count;
}
