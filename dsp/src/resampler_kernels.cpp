// Vector forms of the resampler stages, each below its portable twin. They vectorise across
// outputs only: every output keeps its own sum, taken over the taps in the twin's order with
// products and sums rounded apart, so both give identical bits. Compiled once per kernel path
// (kernels.h).
#include "resampler_kernels.h"

#if defined(__AVX2__) || defined(__SSE2__)
#include <immintrin.h>
#endif

namespace dsp {
namespace DSP_KNS {
namespace {

// ---- Vector layer ----------------------------------------------------------------------------
//
// A NEON form would add a branch with float64x2_t and the two-lane transpose (vzip1q_f64,
// vzip2q_f64) of the SSE2 one.

#if defined(__AVX2__)
#define DSP_RSMP_SIMD 1
using VD = __m256d;
using SpreadIndex = __m256i;
constexpr int W = 4;
inline VD zero() { return _mm256_setzero_pd(); }
inline VD set1(double x) { return _mm256_set1_pd(x); }
// Clears the upper register halves before the scalar code that follows a vector loop (a tail
// call to the twin gets no vzeroupper from the compiler; the SSE code of the library would then
// pay for the dirty state).
inline void vector_done() { _mm256_zeroupper(); }
inline VD load(const double *p) { return _mm256_loadu_pd(p); }
inline void store(double *p, VD v) { _mm256_storeu_pd(p, v); }
inline VD add(VD a, VD b) { return _mm256_add_pd(a, b); }
inline VD mul(VD a, VD b) { return _mm256_mul_pd(a, b); }
// The lanes of four outputs' values at one tap: v[g] for g = 0 ... 3.
inline VD lanes(const double v[4]) { return _mm256_set_pd(v[3], v[2], v[1], v[0]); }
// x[o[0]], ..., x[o[3]]
inline VD gather(const double *x, const long long *o)
{
    return _mm256_i64gather_pd(x, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(o)), 8);
}
constexpr bool kHasPermute = true;
// The lane selection x[o[l]] = x[o[0] + d[l]] with 0 <= d[l] < 4, as a permutation of 32-bit
// halves.
inline __m256i spread_index(const long long *o)
{
    int idx[8];
    for (int l = 0; l < 4; ++l) {
        idx[2 * l] = static_cast<int>(2 * (o[l] - o[0]));
        idx[2 * l + 1] = static_cast<int>(2 * (o[l] - o[0]) + 1);
    }
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(idx));
}
inline VD spread(const double *x, __m256i idx)
{
    return _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(load(x)), idx));
}

// p[g] holds output g's values at taps j ... j+3; adds to acc the values tap by tap, in order
// (acc lane g gets p[g][0], then p[g][1], ...).
inline VD add_transposed(VD acc, const VD p[4])
{
    const VD t0 = _mm256_unpacklo_pd(p[0], p[1]);
    const VD t1 = _mm256_unpackhi_pd(p[0], p[1]);
    const VD t2 = _mm256_unpacklo_pd(p[2], p[3]);
    const VD t3 = _mm256_unpackhi_pd(p[2], p[3]);
    acc = add(acc, _mm256_permute2f128_pd(t0, t2, 0x20));
    acc = add(acc, _mm256_permute2f128_pd(t1, t3, 0x20));
    acc = add(acc, _mm256_permute2f128_pd(t0, t2, 0x31));
    return add(acc, _mm256_permute2f128_pd(t1, t3, 0x31));
}
#elif defined(__SSE2__)
#define DSP_RSMP_SIMD 1
using VD = __m128d;
constexpr int W = 2;
inline VD zero() { return _mm_setzero_pd(); }
inline VD set1(double x) { return _mm_set1_pd(x); }
inline void vector_done() {}
inline VD load(const double *p) { return _mm_loadu_pd(p); }
inline void store(double *p, VD v) { _mm_storeu_pd(p, v); }
inline VD add(VD a, VD b) { return _mm_add_pd(a, b); }
inline VD mul(VD a, VD b) { return _mm_mul_pd(a, b); }
inline VD lanes(const double v[2]) { return _mm_set_pd(v[1], v[0]); }
inline VD gather(const double *x, const long long *o) { return _mm_set_pd(x[o[1]], x[o[0]]); }
constexpr bool kHasPermute = false;
using SpreadIndex = int;
inline SpreadIndex spread_index(const long long *) { return 0; }
inline VD spread(const double *x, SpreadIndex) { return load(x); }

inline VD add_transposed(VD acc, const VD p[2])
{
    acc = add(acc, _mm_unpacklo_pd(p[0], p[1]));
    return add(acc, _mm_unpackhi_pd(p[0], p[1]));
}
#endif

}  // namespace

// ---- Direct form at every output ---------------------------------------------------------------

void fir_direct_scalar(const double *x, long long stride, const double *h, int m, double *y,
                       long long count)
{
    for (long long j = 0; j < count; ++j) {
        const double *p = x + j;
        double acc = 0.0;
        for (int k = 0; k < m; ++k, p += stride)
            acc += h[m - 1 - k] * *p;
        y[j] = acc;
    }
}

#if defined(DSP_RSMP_SIMD)
namespace {

// Outputs j, j+1, ... in passes of A registers while a whole pass fits before count.
template <int A>
long long direct_passes(const double *x, long long stride, const double *h, int m, double *y,
                        long long j, long long count)
{
    for (; j + A * W <= count; j += A * W) {
        VD acc[A];
#pragma GCC unroll 8
        for (int a = 0; a < A; ++a)
            acc[a] = zero();
        const double *p = x + j;
        for (int k = 0; k < m; ++k, p += stride) {
            const VD coef = set1(h[m - 1 - k]);
#pragma GCC unroll 8
            for (int a = 0; a < A; ++a)
                acc[a] = add(acc[a], mul(coef, load(p + a * W)));
        }
#pragma GCC unroll 8
        for (int a = 0; a < A; ++a)
            store(y + j + a * W, acc[a]);
    }
    return j;
}

void fir_direct_simd(const double *x, long long stride, const double *h, int m, double *y,
                     long long count)
{
    long long j = direct_passes<8>(x, stride, h, m, y, 0, count);
    j = direct_passes<1>(x, stride, h, m, y, j, count);
    vector_done();
    fir_direct_scalar(x + j, stride, h, m, y + j, count - j);
}

}  // namespace
#endif

// ---- Half-band filter and decimation by 2 ----------------------------------------------------

void fir_kept_scalar(const double *even, const double *odd, const double *h, int m, long long first,
                     double *y, long long count)
{
    for (long long c = 0; c < count; ++c) {
        double acc = 0.0;
        for (int k = 0; k < m; ++k) {
            const long long q = first + 2 * c + k;
            acc += h[m - 1 - k] * ((q & 1) != 0 ? odd[q >> 1] : even[q >> 1]);
        }
        y[c] = acc;
    }
}

#if defined(DSP_RSMP_SIMD)
namespace {

// Outputs c, c+1, ... in passes of A registers while a whole pass fits before count; returns
// the first output left. Tap k of output c reads stream (first + k) mod 2 at index
// (first + k) / 2 + c, so the lanes of one register read neighbouring samples of one stream.
template <int A>
long long kept_passes(const double *even, const double *odd, const double *h, int m,
                      long long first, double *y, long long c, long long count)
{
    for (; c + A * W <= count; c += A * W) {
        VD acc[A];
#pragma GCC unroll 8
        for (int a = 0; a < A; ++a)
            acc[a] = zero();
        for (int k = 0; k < m; ++k) {
            const long long q = first + k;
            const double *s = ((q & 1) != 0 ? odd : even) + (q >> 1) + c;
            const VD coef = set1(h[m - 1 - k]);
#pragma GCC unroll 8
            for (int a = 0; a < A; ++a)
                acc[a] = add(acc[a], mul(coef, load(s + a * W)));
        }
#pragma GCC unroll 8
        for (int a = 0; a < A; ++a)
            store(y + c + a * W, acc[a]);
    }
    return c;
}

void fir_kept_simd(const double *even, const double *odd, const double *h, int m, long long first,
                   double *y, long long count)
{
    // Eight registers of sums cover the latency of the additions.
    long long c = kept_passes<8>(even, odd, h, m, first, y, 0, count);
    c = kept_passes<1>(even, odd, h, m, first, y, c, count);
    vector_done();
    // first + 2c keeps the parity of first: the tail reads the same streams.
    fir_kept_scalar(even, odd, h, m, first + 2 * c, y + c, count - c);
}

}  // namespace
#endif

// ---- Polyphase dot products ------------------------------------------------------------------

void dot_taps_scalar(const double *const *taps, const double *const *diffs, const double *frac,
                     const double *x, const long long *start, int k, double *y, int count)
{
    for (int n = 0; n < count; ++n) {
        const double *c = taps[n];
        const double *s = x + start[n];
        double acc = 0.0;
        if (diffs != nullptr) {
            const double *d = diffs[n];
            const double f = frac[n];
            for (int j = 0; j < k; ++j)
                acc += (c[j] + d[j] * f) * s[j];
        } else {
            for (int j = 0; j < k; ++j)
                acc += c[j] * s[j];
        }
        y[n] = acc;
    }
}

#if defined(DSP_RSMP_SIMD)
namespace {

// W outputs per register: each output's taps (interpolated when Interpolate) and products
// are formed W taps at a time along its own row, then transposed so that the sums, one per
// lane, take the taps in order.
template <bool Interpolate>
void dot_group(const double *const *taps, const double *const *diffs, const double *frac,
               const double *x, const long long *start, int k, double *y)
{
    const double *c[W];
    const double *d[W];
    const double *s[W];
    VD f[W];
#pragma GCC unroll 4
    for (int g = 0; g < W; ++g) {
        c[g] = taps[g];
        s[g] = x + start[g];
        if (Interpolate) {
            d[g] = diffs[g];
            f[g] = set1(frac[g]);
        }
    }
    VD acc = zero();
    int j = 0;
    for (; j + W <= k; j += W) {
        VD p[W];
#pragma GCC unroll 4
        for (int g = 0; g < W; ++g) {
            VD cg = load(c[g] + j);
            if (Interpolate)
                cg = add(cg, mul(load(d[g] + j), f[g]));
            p[g] = mul(cg, load(s[g] + j));
        }
        acc = add_transposed(acc, p);
    }
    for (; j < k; ++j) {
        double p[W];
#pragma GCC unroll 4
        for (int g = 0; g < W; ++g) {
            const double cg = Interpolate ? c[g][j] + d[g][j] * frac[g] : c[g][j];
            p[g] = cg * s[g][j];
        }
        acc = add(acc, lanes(p));
    }
    store(y, acc);
}

void dot_taps_simd(const double *const *taps, const double *const *diffs, const double *frac,
                   const double *x, const long long *start, int k, double *y, int count)
{
    int n = 0;
    for (; n + W <= count; n += W) {
        if (diffs != nullptr)
            dot_group<true>(taps + n, diffs + n, frac + n, x, start + n, k, y + n);
        else
            dot_group<false>(taps + n, nullptr, nullptr, x, start + n, k, y + n);
    }
    vector_done();
    dot_taps_scalar(taps + n, diffs != nullptr ? diffs + n : nullptr,
                    frac != nullptr ? frac + n : nullptr, x, start + n, k, y + n, count - n);
}

}  // namespace
#endif

// ---- Fixed polyphase filter ------------------------------------------------------------------

void cycle_taps_scalar(const double *taps, const long long *off, int e, long long step, int k,
                       const double *x, double *y, long long reps, double *work)
{
    (void)work;
    for (long long r = 0; r < reps; ++r)
        for (int n = 0; n < e; ++n) {
            const double *c = taps + static_cast<long long>(n) * k;
            const double *s = x + r * step + off[n];
            double acc = 0.0;
            for (int j = 0; j < k; ++j)
                acc += c[j] * s[j];
            y[r * e + n] = acc;
        }
}

#if defined(DSP_RSMP_SIMD)
namespace {

// One register of W outputs of the cycle (group g), R repetitions side by side so that their
// sums overlap; lane l takes the taps of output g W + l, laid out tap by tap in lt.
// How the lanes of a group read their samples: neighbouring ones, a permutation of a window of
// W samples, or a gather.
enum class Lanes { consecutive, spread, gather };

template <int R, Lanes L>
long long cycle_group(const double *lt, const long long *off, SpreadIndex idx, int e,
                      long long step, int k, const double *x, double *y, long long r,
                      long long reps)
{
    for (; r + R <= reps; r += R) {
        VD acc[R];
#pragma GCC unroll 4
        for (int a = 0; a < R; ++a)
            acc[a] = zero();
        for (int j = 0; j < k; ++j) {
            const VD c = load(lt + static_cast<long long>(j) * W);
#pragma GCC unroll 4
            for (int a = 0; a < R; ++a) {
                const double *s = x + (r + a) * step + j;
                const VD xs = L == Lanes::consecutive ? load(s + off[0])
                              : L == Lanes::spread    ? spread(s + off[0], idx)
                                                      : gather(s, off);
                acc[a] = add(acc[a], mul(c, xs));
            }
        }
#pragma GCC unroll 4
        for (int a = 0; a < R; ++a)
            store(y + (r + a) * e, acc[a]);
    }
    return r;
}

void cycle_taps_simd(const double *taps, const long long *off, int e, long long step, int k,
                     const double *x, double *y, long long reps, double *work)
{
    if (e % W != 0) {
        vector_done();
        cycle_taps_scalar(taps, off, e, step, k, x, y, reps, work);
        return;
    }
    for (int g = 0; g < e; g += W) {
        double *lt = work + static_cast<long long>(g) * k;
        bool consecutive = true;
        for (int l = 0; l < W; ++l) {
            consecutive = consecutive && off[g + l] == off[g] + l;
            for (int j = 0; j < k; ++j)
                lt[static_cast<long long>(j) * W + l] = taps[static_cast<long long>(g + l) * k + j];
        }
        const bool window = kHasPermute && off[g + W - 1] - off[g] < W;
        const SpreadIndex idx = spread_index(off + g);
        const long long *o = off + g;
        if (consecutive) {
            const long long r =
                cycle_group<4, Lanes::consecutive>(lt, o, idx, e, step, k, x, y + g, 0, reps);
            cycle_group<1, Lanes::consecutive>(lt, o, idx, e, step, k, x, y + g, r, reps);
        } else if (window) {
            // A window reads up to W - 1 samples beyond the group's last lane: only where the
            // cycle's last output still reads them.
            long long max_off = 0;
            for (int n = 0; n < e; ++n)
                max_off = off[n] > max_off ? off[n] : max_off;
            const long long spare = (reps - 1) * step + max_off - (off[g] + W - 1);
            const long long safe = spare < 0 ? 0 : step > 0 ? spare / step + 1 : reps;
            const long long ends = safe < reps ? safe : reps;
            long long r = cycle_group<4, Lanes::spread>(lt, o, idx, e, step, k, x, y + g, 0, ends);
            r = cycle_group<1, Lanes::spread>(lt, o, idx, e, step, k, x, y + g, r, ends);
            cycle_group<1, Lanes::gather>(lt, o, idx, e, step, k, x, y + g, r, reps);
        } else {
            const long long r =
                cycle_group<4, Lanes::gather>(lt, o, idx, e, step, k, x, y + g, 0, reps);
            cycle_group<1, Lanes::gather>(lt, o, idx, e, step, k, x, y + g, r, reps);
        }
    }
}

}  // namespace

extern const RsmpKernels rsmp_kernels = {fir_direct_simd, fir_kept_simd, dot_taps_simd,
                                         cycle_taps_simd};
#else
// No vector unit: the portable twins are the vector forms.
extern const RsmpKernels rsmp_kernels = {fir_direct_scalar, fir_kept_scalar, dot_taps_scalar,
                                         cycle_taps_scalar};
#endif

}  // namespace DSP_KNS
}  // namespace dsp
