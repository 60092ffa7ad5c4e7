// Internals of the Fourier transforms, shared with the tests and benchmarks. Never installed.
#ifndef DSP_TRANSFORM_INTERNAL_H
#define DSP_TRANSFORM_INTERNAL_H

#include "dsp.h"

namespace dsp::fft {

// Which butterfly kernels run: the portable scalar code, or the SIMD path compiled for the
// target (AVX2 or SSE2; the scalar code again when neither is available).
enum class Kernels { Scalar, Simd };

// Name of the SIMD path compiled in: "avx2", "sse2" or "scalar".
const char *simd_name();

// The twiddle table of length n = 2^m (m >= 2): 3n/2 doubles, for k = 0 ... n/4 - 1 the
// triples (cos t, -(cos t + sin t), sin t - cos t) of t = 2 pi k / n and of 3t, followed in
// the same block by the copy in register layout that the SIMD kernels read. Built on first
// use; nullptr when its storage cannot be obtained.
[[nodiscard]] const double *twiddles(int m);

// Split-radix decimation-in-frequency butterflies of the complex FFT of n = 2^m points
// (n >= 2) at x (interleaved), without the final reordering: the result is in bit-reversed
// order and unscaled. tw is twiddles(m) (unused for n = 2).
void complex_butterflies(double *x, int n, const double *tw, bool inverse, Kernels k);

// Real-valued split-radix decimation-in-time butterflies on n = 2^m reals (n >= 4) in
// bit-reversed order. The result is the unscaled spectrum in half-complex order:
// Re X[0], ..., Re X[n/2], Im X[n/2 - 1], ..., Im X[1].
void real_butterflies(double *x, int n, const double *tw, Kernels k);

}  // namespace dsp::fft

#endif
