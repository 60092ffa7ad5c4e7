// The table caches of the Fourier transforms (transform_tables.cpp): the plans of the
// mixed-radix DFTs with their twiddle streams, the real split tables, the work vector, the
// chirp-z slot, the bit-reversal lists and the DCT slot. Every block is obtained through
// dsp_alloc, registered with its cache slot and released by dsp_free_internal. Never installed.
#ifndef DSP_TRANSFORM_TABLES_H
#define DSP_TRANSFORM_TABLES_H

#include "dsp.h"
#include "transform_kernels.h"

namespace dsp {
namespace fft {

constexpr int kMaxLog2 = 30;  // 2^30 complex points is the most a vector can hold

inline bool is_pow2(long long n) { return n > 0 && (n & (n - 1)) == 0; }

// Whether every prime factor of n >= 1 is one of the plans' radices (2, 3, 5, 7, 11, 13).
bool smooth(long long n);

// The passes a plan of n points runs, first pass first; 0 when n is not smooth.
int plan_radices(int n, int radices[kMaxPasses]);

// The plan of the complex DFT of smooth n >= 1 points (cached; a list searched linearly, at most
// 32 n bytes of twiddles each); null when its storage cannot be obtained.
[[nodiscard]] const Plan *plan(int n);

// The real split table of N = 2h >= 4 points: r_k = -j e^(-2 pi j k / N) as (cos, sin) for
// k = 0 ... h / 2, then two of padding (cached per N, 16 (h / 2 + 3) bytes); null when its
// storage cannot be obtained.
[[nodiscard]] const double *split(int n_real);

// Room for points complex values that no vector shares: one work vector for all lengths, grown
// to the longest; 64-byte aligned. Null when it cannot grow.
[[nodiscard]] double *work(long long points);

// The length M of the chirp-z method for n points: the smallest length >= 2n - 2 among
// 2^a, 3 2^a and 5 2^a; 0 when above 2^30.
long long chirp_length(int n);

// The chirp-z slot: for the last n and direction, chirp[k] = e^(-/+ j pi k^2 / n), k < n, and
// the kernel, the DFT of M points of conj(chirp) laid out symmetrically (b[k] = b[M - k]),
// divided by M. Alternating directions of one n only turns the kernel around (conjugate,
// reverse 1 ... M - 1), which is exact. Null when storage fails (the slot is then empty).
struct Chirp {
    const double *chirp;
    const double *kernel;
    long long m;
};
[[nodiscard]] const Chirp *chirp(int n, bool inverse);

// Bit-reversal lists of m bits: the unordered pairs (i, r(i)) ended by 0 and the fixed points
// ended by 0x12345678; false when they cannot be built.
[[nodiscard]] bool bitrev_tables(int m, bool with_fixed, const int **pairs, const int **fixed);

// The permutation of dspi_bitrev / dspi_bitrev_scale on v (real or complex) with the lists of
// its length; scale multiplies every sample by s.
void permute(dsp_vector *v, const int *pairs, const int *fixed, bool scale, double s);

// The DCT slot for n points: (cos(pi k / 2n), sin(pi k / 2n)), k = 1 ... (n - 1) / 2, and a work
// vector with room for n complex points; null when storage fails.
struct DctSlot {
    dsp_vector cosines;
    dsp_vector work;
    int n;
};
[[nodiscard]] DctSlot *dct(int n);

// e^(-2 pi j q / n) as (cos, sin), reduced to the first octant before the long-double sine and
// cosine, so exact values stay exact and the rest is correctly rounded in practice.
void unit_root(long long q, long long n, double *c, double *s);

}  // namespace fft
}  // namespace dsp

#endif
