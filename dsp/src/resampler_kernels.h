// The resampler stages that have vector forms (resampler_kernels.cpp): the half-band filter
// followed by decimation by 2, computing only the kept outputs, and the polyphase stage's dot
// products of real signals. The portable twins are the plain loops; every vector form sums
// each output in the twin's order, so both give identical bits.
#pragma once

#include "kernels.h"

namespace dsp {

struct RsmpKernels {
    // The direct form at every output, as the FIR filters run it:
    //   y[j] = sum over k = 0 ... m-1 of h[m-1-k] * x[j + k stride],  j = 0 ... count-1,
    // summed from k = 0 starting at 0 (stride 2 and count in doubles for the interleaved parts
    // of a complex signal).
    void (*fir_direct)(const double *x, long long stride, const double *h, int m, double *y,
                       long long count);
    // The direct form at every second output of a signal X given as its even and odd samples
    // (X[2i] = even[i], X[2i+1] = odd[i]):
    //   y[c] = sum over k = 0 ... m-1 of h[m-1-k] * X[first + 2c + k],  c = 0 ... count-1,
    // summed from k = 0 starting at 0, as the direct form of the FIR filters does.
    void (*fir_kept)(const double *even, const double *odd, const double *h, int m, long long first,
                     double *y, long long count);
    // count outputs of the polyphase stage on a real signal:
    //   y[n] = sum over j = 0 ... k-1 of c_n[j] * x[start[n] + j],
    // summed from j = 0 starting at 0, with the taps c_n[j] = taps[n][j], or
    // taps[n][j] + diffs[n][j] * frac[n] when diffs is not null (interpolated between phases).
    void (*dot_taps)(const double *const *taps, const double *const *diffs, const double *frac,
                     const double *x, const long long *start, int k, double *y, int count);
    // reps repetitions of a cycle of e outputs of the polyphase stage on a real signal, whose
    // taps and window starts repeat (a fixed polyphase filter):
    //   y[r e + n] = sum over j = 0 ... k-1 of taps[n k + j] * x[r step + off[n] + j],
    // summed from j = 0 starting at 0. work: room for e k doubles (the taps as the vector form
    // lays them out).
    void (*cycle_taps)(const double *taps, const long long *off, int e, long long step, int k,
                       const double *x, double *y, long long reps, double *work);
};
DSP_DECLARE_KERNELS(RsmpKernels, rsmp_kernels)

namespace DSP_KNS {

// The portable twins.
void fir_direct_scalar(const double *x, long long stride, const double *h, int m, double *y,
                       long long count);
void fir_kept_scalar(const double *even, const double *odd, const double *h, int m, long long first,
                     double *y, long long count);
void dot_taps_scalar(const double *const *taps, const double *const *diffs, const double *frac,
                     const double *x, const long long *start, int k, double *y, int count);
void cycle_taps_scalar(const double *taps, const long long *off, int e, long long step, int k,
                       const double *x, double *y, long long reps, double *work);

}  // namespace DSP_KNS
}  // namespace dsp
