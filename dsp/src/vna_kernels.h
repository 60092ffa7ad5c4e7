// The network-analyzer corrections that have vector forms (vna_kernels.cpp): the 1-port
// correction and the whole per-point 2-port correction, several points per register. The
// portable twins are the point-by-point forms; every vector form gives their bits.
#pragma once

#include "dsp.h"
#include "kernels.h"

namespace dsp {

// The sixteen term and measurement arrays of the 2-port correction (element order 11, 12, 21,
// 22; none null) and the four outputs (each may be null: skipped).
struct TwoPortArrays {
    const dsp_complex *t[4];
    const dsp_complex *e[4];
    const dsp_complex *x[4];
    const dsp_complex *m[4];
    dsp_complex *s[4];
};

struct VnaKernels {
    // out[i] = d / (d * es[i] + er[i]), d = m[i] - e00[i], for start <= i < end.
    void (*correct1)(const dsp_complex *e00, const dsp_complex *es, const dsp_complex *er,
                     const dsp_complex *m, dsp_complex *out, int start, int end);
    // Per point: N = (M - X) / T, A = N o E + I, Gauss-Jordan inversion of A with row pivoting
    // (ties keep the first row, a pivot magnitude below kSingularPivot gives NaN in all four
    // outputs), S = N * inverse(A) with every sum started at 0 + 0i.
    void (*correct2)(const TwoPortArrays &a, int start, int end);
};
DSP_DECLARE_KERNELS(VnaKernels, vna_kernels)

namespace DSP_KNS {

// The portable twins.
void correct1_scalar(const dsp_complex *e00, const dsp_complex *es, const dsp_complex *er,
                     const dsp_complex *m, dsp_complex *out, int start, int end);
void correct2_scalar(const TwoPortArrays &a, int start, int end);

}  // namespace DSP_KNS
}  // namespace dsp
