// Vector forms of the scaling trace kernels, each below its portable twin: the same operations
// in the same order per element, so both give identical results on every path. Compiled once
// per kernel path (kernels.h).
#include "vfp_kernels.h"

#if defined(__AVX2__) || defined(__SSE2__)
#include <immintrin.h>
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
