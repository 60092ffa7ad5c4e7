// Vector forms of the FIR direct form with real taps, below the portable twin: every output
// keeps its own sum over the taps, taken in the twin's order with the product and the sum
// rounded separately, so all forms give identical results. Compiled once per kernel path
// (kernels.h).
#include "filter_kernels.h"

#if defined(__AVX2__) || defined(__SSE2__)
#include <immintrin.h>
#elif defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace dsp {
namespace DSP_KNS {

void fir_real_taps_scalar(const double *x, std::ptrdiff_t stride, const double *h, int m, double *y,
                          std::ptrdiff_t count)
{
    for (std::ptrdiff_t j = 0; j < count; ++j) {
        const double *p = x + j;
        double acc = 0.0;
        for (int k = 0; k < m; ++k, p += stride)
            acc += h[m - 1 - k] * *p;
        y[j] = acc;
    }
}

namespace {

// ---- Vector layer: consecutive outputs per register ------------------------------------------

#if defined(__AVX2__)
#define DSP_FIR_SIMD "avx2"
struct Lanes {
    using V = __m256d;
    static constexpr int kWidth = 4;
    static V zero() { return _mm256_setzero_pd(); }
    static V splat(const double *p) { return _mm256_broadcast_sd(p); }
    static V load(const double *p) { return _mm256_loadu_pd(p); }
    static void store(double *p, V v) { _mm256_storeu_pd(p, v); }
    // acc + c * x, rounded after the product and after the sum like the twin.
    static V add_product(V acc, V c, V x) { return _mm256_add_pd(acc, _mm256_mul_pd(c, x)); }
};
// Passes of 8, 2 and 1 registers before the twin takes the last outputs.
#define DSP_FIR_SMALL_PASSES 1
#elif defined(__SSE2__)
#define DSP_FIR_SIMD "sse2"
struct Lanes {
    using V = __m128d;
    static constexpr int kWidth = 2;
    static V zero() { return _mm_setzero_pd(); }
    static V splat(const double *p) { return _mm_set1_pd(*p); }
    static V load(const double *p) { return _mm_loadu_pd(p); }
    static void store(double *p, V v) { _mm_storeu_pd(p, v); }
    static V add_product(V acc, V c, V x) { return _mm_add_pd(acc, _mm_mul_pd(c, x)); }
};
#elif defined(__aarch64__) && defined(__ARM_NEON)
// ASIMD (aarch64). The 32-bit NEON unit has no double-precision lanes: armhf runs the twin.
#define DSP_FIR_SIMD         "neon"
struct Lanes {
    using V = float64x2_t;
    static constexpr int kWidth = 2;
    static V zero() { return vdupq_n_f64(0.0); }
    static V splat(const double *p) { return vld1q_dup_f64(p); }
    static V load(const double *p) { return vld1q_f64(p); }
    static void store(double *p, V v) { vst1q_f64(p, v); }
    // Separate vmul and vadd: -ffp-contract=off keeps them from becoming one fmla.
    static V add_product(V acc, V c, V x) { return vaddq_f64(acc, vmulq_f64(c, x)); }
};
#define DSP_FIR_SMALL_PASSES 1
#endif

#if defined(DSP_FIR_SIMD)

// Outputs j, j+1, ... in passes of A registers while a whole pass fits before count; returns
// the first output left. Each register keeps its own sum over the taps.
template <int A>
std::ptrdiff_t run_passes(const double *x, std::ptrdiff_t stride, const double *h, int m, double *y,
                          std::ptrdiff_t j, std::ptrdiff_t count)
{
    constexpr int w = Lanes::kWidth;
    for (; j + A * w <= count; j += A * w) {
        Lanes::V a[A];
#pragma GCC unroll 8
        for (int i = 0; i < A; ++i)
            a[i] = Lanes::zero();
        const double *p = x + j;
        for (int k = 0; k < m; ++k, p += stride) {
            const Lanes::V c = Lanes::splat(h + (m - 1 - k));
#pragma GCC unroll 8
            for (int i = 0; i < A; ++i)
                a[i] = Lanes::add_product(a[i], c, Lanes::load(p + i * w));
        }
#pragma GCC unroll 8
        for (int i = 0; i < A; ++i)
            Lanes::store(y + j + i * w, a[i]);
    }
    return j;
}

void fir_real_taps_simd(const double *x, std::ptrdiff_t stride, const double *h, int m, double *y,
                        std::ptrdiff_t count)
{
    // Eight accumulators: enough independent additions to cover their latency.
    std::ptrdiff_t j = run_passes<8>(x, stride, h, m, y, 0, count);
#if defined(DSP_FIR_SMALL_PASSES)
    j = run_passes<2>(x, stride, h, m, y, j, count);
    j = run_passes<1>(x, stride, h, m, y, j, count);
#endif
#if defined(__AVX2__)
    _mm256_zeroupper();  // see CONTRIBUTING: no vzeroupper is emitted before this call
#endif
    fir_real_taps_scalar(x + j, stride, h, m, y + j, count - j);
}

#endif

}  // namespace

#if defined(DSP_FIR_SIMD)
extern const FirKernels fir_kernels = {fir_real_taps_simd, DSP_FIR_SIMD};
#else
extern const FirKernels fir_kernels = {fir_real_taps_scalar, "scalar"};
#endif

}  // namespace DSP_KNS
}  // namespace dsp
