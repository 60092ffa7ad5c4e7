// Vector forms of the scaling trace kernels, each below its portable twin: the same operations
// in the same order per element, so both give identical results on every path. Compiled once
// per kernel path (kernels.h).
#include "vfp_kernels.h"

#if defined(__AVX2__) || defined(__SSE2__)
#include <immintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace dsp {
namespace DSP_KNS {
namespace {

// ---- Vector layer ----------------------------------------------------------------------------

#if defined(__AVX2__)
#define DSP_VFP_SIMD 1
using VF = __m256;
using VD = __m256d;
constexpr int kLanesF = 8;
constexpr int kLanesD = 4;
inline VF set1(float x) { return _mm256_set1_ps(x); }
inline VD set1(double x) { return _mm256_set1_pd(x); }
inline VF load(const float *p) { return _mm256_loadu_ps(p); }
inline VD load(const double *p) { return _mm256_loadu_pd(p); }
inline void store(float *p, VF x) { _mm256_storeu_ps(p, x); }
inline void store(double *p, VD x) { _mm256_storeu_pd(p, x); }
inline VF mul(VF a, VF b) { return _mm256_mul_ps(a, b); }
inline VD mul(VD a, VD b) { return _mm256_mul_pd(a, b); }
inline VF add(VF a, VF b) { return _mm256_add_ps(a, b); }
inline VD add(VD a, VD b) { return _mm256_add_pd(a, b); }
inline VF sub(VF a, VF b) { return _mm256_sub_ps(a, b); }
inline VD sub(VD a, VD b) { return _mm256_sub_pd(a, b); }

// cvtt gives 0x80000000 for NaN and out-of-range lanes: flip it to INT_MAX where x >= 2^31 and
// clear NaN lanes.
inline void store_trunc(int *d, VF x)
{
    __m256i r = _mm256_cvttps_epi32(x);
    const __m256 big = _mm256_cmp_ps(x, _mm256_set1_ps(2147483648.0f), _CMP_GE_OQ);
    const __m256 nan = _mm256_cmp_ps(x, x, _CMP_UNORD_Q);
    r = _mm256_xor_si256(r, _mm256_castps_si256(big));
    r = _mm256_andnot_si256(_mm256_castps_si256(nan), r);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(d), r);
}

// NaN lanes become 0, the rest are clamped into the int range before truncation.
inline void store_trunc(int *d, VD x)
{
    const __m256d nan = _mm256_cmp_pd(x, x, _CMP_UNORD_Q);
    x = _mm256_andnot_pd(nan, x);
    x = _mm256_min_pd(x, _mm256_set1_pd(2147483647.0));
    x = _mm256_max_pd(x, _mm256_set1_pd(-2147483648.0));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm256_cvttpd_epi32(x));
}
#elif defined(__SSE2__)
#define DSP_VFP_SIMD 1
using VF = __m128;
using VD = __m128d;
constexpr int kLanesF = 4;
constexpr int kLanesD = 2;
inline VF set1(float x) { return _mm_set1_ps(x); }
inline VD set1(double x) { return _mm_set1_pd(x); }
inline VF load(const float *p) { return _mm_loadu_ps(p); }
inline VD load(const double *p) { return _mm_loadu_pd(p); }
inline void store(float *p, VF x) { _mm_storeu_ps(p, x); }
inline void store(double *p, VD x) { _mm_storeu_pd(p, x); }
inline VF mul(VF a, VF b) { return _mm_mul_ps(a, b); }
inline VD mul(VD a, VD b) { return _mm_mul_pd(a, b); }
inline VF add(VF a, VF b) { return _mm_add_ps(a, b); }
inline VD add(VD a, VD b) { return _mm_add_pd(a, b); }
inline VF sub(VF a, VF b) { return _mm_sub_ps(a, b); }
inline VD sub(VD a, VD b) { return _mm_sub_pd(a, b); }

inline void store_trunc(int *d, VF x)
{
    __m128i r = _mm_cvttps_epi32(x);
    const __m128 big = _mm_cmpge_ps(x, _mm_set1_ps(2147483648.0f));
    const __m128 nan = _mm_cmpunord_ps(x, x);
    r = _mm_xor_si128(r, _mm_castps_si128(big));
    r = _mm_andnot_si128(_mm_castps_si128(nan), r);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d), r);
}

inline void store_trunc(int *d, VD x)
{
    const __m128d nan = _mm_cmpunord_pd(x, x);
    x = _mm_andnot_pd(nan, x);
    x = _mm_min_pd(x, _mm_set1_pd(2147483647.0));
    x = _mm_max_pd(x, _mm_set1_pd(-2147483648.0));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(d), _mm_cvttpd_epi32(x));
}
#elif defined(__ARM_NEON)
#define DSP_VFP_SIMD 1
using VF = float32x4_t;
constexpr int kLanesF = 4;
inline VF set1(float x) { return vdupq_n_f32(x); }
inline VF load(const float *p) { return vld1q_f32(p); }
inline void store(float *p, VF x) { vst1q_f32(p, x); }
inline VF mul(VF a, VF b) { return vmulq_f32(a, b); }
inline VF add(VF a, VF b) { return vaddq_f32(a, b); }
inline VF sub(VF a, VF b) { return vsubq_f32(a, b); }
// The conversion truncates toward zero and saturates, NaN giving 0: trunc_sat exactly.
inline void store_trunc(int *d, VF x) { vst1q_s32(d, vcvtq_s32_f32(x)); }

#if defined(__aarch64__)
#define DSP_VFP_SIMD_DOUBLE 1
using VD = float64x2_t;
constexpr int kLanesD = 2;
inline VD set1(double x) { return vdupq_n_f64(x); }
inline VD load(const double *p) { return vld1q_f64(p); }
inline void store(double *p, VD x) { vst1q_f64(p, x); }
inline VD mul(VD a, VD b) { return vmulq_f64(a, b); }
inline VD add(VD a, VD b) { return vaddq_f64(a, b); }
inline VD sub(VD a, VD b) { return vsubq_f64(a, b); }
// To 64 bits truncating (NaN 0), then narrowed with saturation to the int range.
inline void store_trunc(int *d, VD x) { vst1_s32(d, vqmovn_s64(vcvtq_s64_f64(x))); }
#endif
#endif

#if defined(DSP_VFP_SIMD) && !defined(__ARM_NEON)
#define DSP_VFP_SIMD_DOUBLE 1
#endif

#if defined(__ARM_NEON) && !defined(__aarch64__)
// 32-bit NEON always flushes denormals to zero, gives the default NaN and rounds to nearest,
// whatever FPSCR says, while the VFP arithmetic of the twins follows FPSCR. The vector forms
// therefore run only while FPSCR asks the same of the VFP (run-fast, round to nearest), and the
// twins otherwise.
inline bool vector_form_exact()
{
    unsigned r;
    __asm__ volatile("vmrs %0, fpscr" : "=r"(r));
    return (r & 0x03c00000u) == 0x03000000u;
}
#else
inline bool vector_form_exact() { return true; }
#endif

// Block sizes of the vector forms: a leading n mod block elements one by one, then whole blocks.
constexpr int kBlockF = 16;
constexpr int kBlockD = 8;

}  // namespace

// ---- v *= k ----------------------------------------------------------------------------------

void mul_f_scalar(float k, float *v, int n)
{
    for (int i = 0; i < n; ++i)
        v[i] = v[i] * k;
}

void mul_d_scalar(double k, double *v, int n)
{
    for (int i = 0; i < n; ++i)
        v[i] = v[i] * k;
}

#if defined(DSP_VFP_SIMD)
namespace {

void mul_f_simd(float k, float *v, int n)
{
    if (!vector_form_exact())
        return mul_f_scalar(k, v, n);
    if (n <= 0)
        return;
    const int lead = n % kBlockF;
    for (int i = 0; i < lead; ++i)
        v[i] = v[i] * k;
    const VF kk = set1(k);
    for (int i = lead; i < n; i += kBlockF)
        for (int j = 0; j < kBlockF; j += kLanesF)
            store(v + i + j, mul(load(v + i + j), kk));
}

#if defined(DSP_VFP_SIMD_DOUBLE)
void mul_d_simd(double k, double *v, int n)
{
    if (n <= 0)
        return;
    const int lead = n % kBlockD;
    for (int i = 0; i < lead; ++i)
        v[i] = v[i] * k;
    const VD kk = set1(k);
    for (int i = lead; i < n; i += kBlockD)
        for (int j = 0; j < kBlockD; j += kLanesD)
            store(v + i + j, mul(load(v + i + j), kk));
}
#else
// No double-precision lanes: the twin.
void mul_d_simd(double k, double *v, int n) { mul_d_scalar(k, v, n); }
#endif

}  // namespace
#endif

// ---- Scaling to display integers -------------------------------------------------------------

void scale_to_int_f_scalar(const float *src, int n, float lo, float hi, int *dst, int ilo, int ihi)
{
    if (n <= 0)
        return;
    const float s = static_cast<float>(static_cast<long long>(ihi) - ilo) / (hi - lo);
    const float fl = static_cast<float>(ilo);
    for (int i = 0; i < n; ++i)
        dst[i] = trunc_sat((src[i] - lo) * s + fl);
}

void scale_to_int_d_scalar(const double *src, int n, double lo, double hi, int *dst, int ilo,
                           int ihi)
{
    if (n <= 0)
        return;
    const double s = static_cast<double>(static_cast<long long>(ihi) - ilo) / (hi - lo);
    const double dl = static_cast<double>(ilo);
    for (int i = 0; i < n; ++i)
        dst[i] = trunc_sat((src[i] - lo) * s + dl);
}

#if defined(DSP_VFP_SIMD)
namespace {

void scale_to_int_f_simd(const float *src, int n, float lo, float hi, int *dst, int ilo, int ihi)
{
    if (!vector_form_exact())
        return scale_to_int_f_scalar(src, n, lo, hi, dst, ilo, ihi);
    if (n <= 0)
        return;
    const float s = static_cast<float>(static_cast<long long>(ihi) - ilo) / (hi - lo);
    const float fl = static_cast<float>(ilo);
    const int lead = n % kBlockF;
    for (int i = 0; i < lead; ++i)
        dst[i] = trunc_sat((src[i] - lo) * s + fl);
    const VF vlo = set1(lo), vs = set1(s), vfl = set1(fl);
    for (int i = lead; i < n; i += kBlockF)
        for (int j = 0; j < kBlockF; j += kLanesF)
            store_trunc(dst + i + j, add(mul(sub(load(src + i + j), vlo), vs), vfl));
}

#if defined(DSP_VFP_SIMD_DOUBLE)
void scale_to_int_d_simd(const double *src, int n, double lo, double hi, int *dst, int ilo, int ihi)
{
    if (n <= 0)
        return;
    const double s = static_cast<double>(static_cast<long long>(ihi) - ilo) / (hi - lo);
    const double dl = static_cast<double>(ilo);
    const int lead = n % kBlockD;
    for (int i = 0; i < lead; ++i)
        dst[i] = trunc_sat((src[i] - lo) * s + dl);
    const VD vlo = set1(lo), vs = set1(s), vdl = set1(dl);
    for (int i = lead; i < n; i += kBlockD)
        for (int j = 0; j < kBlockD; j += kLanesD)
            store_trunc(dst + i + j, add(mul(sub(load(src + i + j), vlo), vs), vdl));
}
#else
void scale_to_int_d_simd(const double *src, int n, double lo, double hi, int *dst, int ilo, int ihi)
{
    scale_to_int_d_scalar(src, n, lo, hi, dst, ilo, ihi);
}
#endif

}  // namespace

extern const VfpKernels vfp_kernels = {mul_f_simd, mul_d_simd, scale_to_int_f_simd,
                                       scale_to_int_d_simd};
#else
// No vector unit: the portable twins are the vector forms.
extern const VfpKernels vfp_kernels = {mul_f_scalar, mul_d_scalar, scale_to_int_f_scalar,
                                       scale_to_int_d_scalar};
#endif

}  // namespace DSP_KNS
}  // namespace dsp
