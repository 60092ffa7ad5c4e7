// The transform kernels (transform_kernels.cpp) and the plans they run: the vector forms of the
// process's kernel path (fft_kernels) and their portable twins (fft_twins), which compute the
// same operations in the same order on one complex number at a time and so give the same bits.
#ifndef DSP_TRANSFORM_KERNELS_H
#define DSP_TRANSFORM_KERNELS_H

#include "kernels.h"

namespace dsp {
namespace fft {

// One pass of a mixed-radix DFT of n = radix * l1 * ido points: for every k < l1 and i < ido,
// the DFT of the radix points (i, m, k) of its input, times the twiddles w^(m i) with
// w = e^(-2 pi j / (radix ido)), goes to the points (i, k, m) of its output (the layout
// (i, m, k) has index i + ido (m + radix k)). The first pass has l1 = 1, the last ido = 1, and
// the output of the last is in natural order.
//
// Twiddles of a pass with ido > 1, in two streams: for the pairs of i (2b, 2b + 1) and, when
// ido is even, (2b + 1, 2b + 2), and m = 1 ... radix - 1 in turn, w^(m i), w^(m (i + 1)) as
// (cos, sin, cos, sin): one block of 4 (radix - 1) doubles per pair (past the end of an odd ido
// the second half is zero). The kernels take the pairs at the alignment of the data.
struct Pass {
    int radix;
    int l1;
    int ido;
    int wide;      // the streams of the pass share sets of the L1 cache: whole lines at a time
    int prefetch;  // wide passes beyond the L1 cache: points ahead to fetch each stream, or 0
    long long tw;  // offsets of the pass's two twiddle streams in the plan's, in doubles
    long long tw_odd;
};

constexpr int kMaxPasses = 32;

// A plan of the complex DFT of n points: its passes, first pass first, ping-ponging between the
// data and the work vector. The twiddle stream ends with one double of padding.
struct Plan {
    int n;
    int passes;  // 0 for one point
    Pass pass[kMaxPasses];
    const double *tw;  // 64-byte aligned
    long long work;    // complex points of work vector the plan needs
};

}  // namespace fft

struct FftKernels {
    // In-place DFT of p->n points at x (interleaved, natural order in and out) by the plan,
    // forward or (inverse) with the conjugate twiddles; the last pass multiplies by scale unless
    // it is 1. work holds p->work complex points, 64-byte aligned; x and work do not overlap.
    // Any alignment of x to 16 bytes is a fast path: the passes line their vectors up with it.
    void (*dft)(const fft::Plan *p, double *x, double *work, int inverse, double scale);
    // Real forward split: x holds the unscaled complex DFT Z of the 2h real samples seen as h
    // complex ones, with room for h + 1 points; it receives the bins X[0 ... h],
    // X[k] = a ((Z[k] + conj Z[h - k]) + r_k (Z[k] - conj Z[h - k])) (Z[h] = Z[0]), the
    // imaginary parts of X[0] and X[h] 0; a = 0.5 / (2h) gives the library's 1/N. split is the
    // table of r_k (see fft::split).
    void (*real_forward)(double *x, int h, const double *split, double a);
    // Real inverse split: the bins X[0 ... h] at x (imaginary parts of X[0] and X[h] ignored)
    // become Z[k] = (X[k] + conj X[h - k]) + conj(r_k) (X[k] - conj X[h - k]), k < h, whose
    // unscaled inverse DFT of h points is the 2h real samples.
    void (*real_inverse)(double *x, int h, const double *split);
    // The element-wise products read one double past c[n - 1] (and the split passes one past
    // their last root): their arrays end with padding.
    // x[i] *= c[i] for i < n, x[i] = 0 for n <= i < m.
    void (*chirp_in)(double *x, const double *c, int n, long long m);
    // x[i] *= c[i] for i < n.
    void (*cmul)(double *x, const double *c, long long n);
    // x[i] = (x[i] * c[i]) * s for i < n (no product by s when s is 1).
    void (*chirp_out)(double *x, const double *c, int n, double s);
    // out[i] = (re^2 + im^2) * s of x[(start + i) mod n], i < count (0 <= start < n, count <= n).
    void (*power)(const double *x, int n, int start, int count, double s, double *out);
};
DSP_DECLARE_KERNELS(FftKernels, fft_kernels)
DSP_DECLARE_KERNELS(FftKernels, fft_twins)

// Name of the vector form the kernels of this path use: "avx2", "sse2", "neon" or "portable".
namespace base {
extern const char *const fft_vector_name;
}
#if defined(RF_DISPATCH_AVX2)
namespace avx2 {
extern const char *const fft_vector_name;
}
#endif

}  // namespace dsp

#endif
