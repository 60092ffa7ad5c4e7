// The FIR direct form's kernel with real taps (filter_kernels.cpp): the plain loop is the
// portable twin, dspd_fir and dspd_sfir run the vector form of the process's kernel path.
#pragma once

#include <cstddef>

#include "kernels.h"

namespace dsp {

// One run of direct-form outputs with real taps:
//   y[j] = sum over k = 0 ... m-1 of h[m-1-k] * x[j + k*stride],  j = 0 ... count-1,
// summed from k = 0 (the oldest sample) starting at 0. stride is the distance between
// successive samples of one stream in doubles: 1 for a real signal, 2 for the interleaved
// parts of a complex one (then count is in doubles, two per complex output). The vector forms
// run across j only, so every y[j] is rounded exactly as in the portable twin.
using FirRealTaps = void (*)(const double *x, std::ptrdiff_t stride, const double *h, int m,
                             double *y, std::ptrdiff_t count);

struct FirKernels {
    FirRealTaps real_taps;
    const char *name;  // the vector form: "avx2", "sse2", "neon" or "scalar"
};
DSP_DECLARE_KERNELS(FirKernels, fir_kernels)

namespace DSP_KNS {

// The portable twin.
void fir_real_taps_scalar(const double *x, std::ptrdiff_t stride, const double *h, int m, double *y,
                          std::ptrdiff_t count);

}  // namespace DSP_KNS
}  // namespace dsp
