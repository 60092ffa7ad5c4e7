// Entry points for the cross-checks of whole sweeps: the figures of the live sequencer's plan
// and its time window. Linking this file also puts the sequencer's exports into the probe
// library, so a peer script drives the same sequencer it inspects.
#include <algorithm>
#include <cstring>

#include "sequencer.h"

#define PROBE extern "C" __attribute__((visibility("default")))

using ostrel::FFTSeqDomain;

// fig receives: windowLength, fftLength, binsKept, binWidth, bucketSpacing, stepWidth,
// firstStepOffset, steps, points, sampleRate, coherent gain, noise bandwidth (bins).
// window (when not null) receives the windowLength samples of the time window.
// Returns the number of steps, or -1 without a sequencer.
PROBE int probe_plan(double *fig, double *window)
{
    FFTSeqDomain *seq = FFTSeqDomain::instance();
    if (!seq)
        return -1;
    ostrel::FFTDirective &d = seq->directive();
    d.ensure();
    const ostrel::WindowVec *w = d.windowSlot().window();
    const double f[12] = {double(d.windowLength()),    double(d.fftLength()),
                          double(d.binsKept()),        d.binWidth(),
                          d.bucketSpacing(),           d.stepWidth(),
                          d.firstStepOffset(),         double(d.steps()),
                          double(d.points()),          d.sampleRate(),
                          w ? w->coherentGain() : 0.0, w ? w->noiseBandwidth() : 0.0};
    std::memcpy(fig, f, sizeof f);
    if (window && w && w->points() > 0)
        std::memcpy(window, w->data(), static_cast<size_t>(w->points()) * sizeof(double));
    return d.steps();
}
