// Entry points for the numpy/scipy cross-checks: the managed vectors and window vectors are
// internal classes, so the peer scripts reach them through these C functions (ctypes).
#include <algorithm>
#include <cstring>

#include "object.h"
#include "window.h"

#define PROBE extern "C" __attribute__((visibility("default")))

using ostrel::DspVector;
using ostrel::WindowVec;

namespace {
// Copies the samples of v (2 doubles per complex point) to out; returns the points.
int hand_out(const DspVector &v, double *out, int *complex, double *xStep, double *xStart)
{
    const long n = v.isComplex() ? 2L * v.points() : v.points();
    if (n > 0)
        std::memcpy(out, v.data(), static_cast<size_t>(n) * sizeof(double));
    if (complex)
        *complex = v.isComplex();
    if (xStep)
        *xStep = v.xStep();
    if (xStart)
        *xStart = v.meta().xStart;
    return v.points();
}

// One figure block: coherent gain, noise bandwidth, peak.
void figures(const WindowVec &w, double *f)
{
    if (!f)
        return;
    f[0] = w.coherentGain();
    f[1] = w.noiseBandwidth();
    f[2] = w.peak();
}
}  // namespace

// Transform slot `slot` (1 fft, 2 rfft keeping the last bin, 3 ifft, 4 irfft) of a vector of
// points samples with axis step xStep and unit xUnit. out must hold 2 * points + 2 doubles.
// Returns the result's points, or -1 when the slot failed.
PROBE int probe_transform(const double *in, int points, int complex, double xStep, int xUnit,
                          int slot, double *out, int *outComplex, double *outStep, int *outUnit)
{
    DspVector v(const_cast<double *>(in), points, complex != 0, false);
    v.setXAxis(xUnit, 5.0, xStep);
    int rc = -1;
    switch (slot) {
    case 1:
        rc = v.fft();
        break;
    case 2:
        rc = v.rfft(true);
        break;
    case 3:
        rc = v.ifft();
        break;
    case 4:
        rc = v.irfft(true);
        break;
    default:
        break;
    }
    if (outUnit)
        *outUnit = v.meta().xUnit;
    const int n = hand_out(v, out, outComplex, outStep, nullptr);
    return rc == 0 ? n : -1;
}

// A parametric window; out receives length samples, f the three figures.
PROBE int probe_window(int length, int kind, double parameter, double *out, double *f)
{
    WindowVec *w = WindowVec::parametric(length, kind, parameter);
    const int n = hand_out(*w, out, nullptr, nullptr, nullptr);
    figures(*w, f);
    delete w;
    return n;
}

// A catalogue window of the dsp library in natural order, flags as given.
PROBE int probe_catalogue(int length, int id, int flags, double *out, double *f)
{
    WindowVec *w = WindowVec::catalogue(length, id, 2.5, flags);
    const int n = hand_out(*w, out, nullptr, nullptr, nullptr);
    figures(*w, f);
    delete w;
    return n;
}

// measureWidth of a parametric window at the given levels (dB); widths receive one width per
// level, shape (when not null) shapeLength samples of the power response at the first level.
PROBE double probe_measure_width(int length, int kind, double parameter, const double *levels,
                                 int count, int transformLength, double *widths, double *shape,
                                 int shapeLength)
{
    WindowVec *w = WindowVec::parametric(length, kind, parameter);
    DspVector s(shapeLength, false);
    double step = 0.0;
    for (int i = 0; i < count; ++i)
        w->measureWidth(levels[i], transformLength, &widths[i], &step,
                        i == 0 && shape ? &s : nullptr);
    if (shape)
        std::memcpy(shape, s.data(),
                    static_cast<size_t>(std::max(shapeLength, 0)) * sizeof(double));
    delete w;
    return step;
}
