// Vector forms of the sweep's per-record passes, each below its portable twin; every lane takes
// the twin's operations (no fused multiply-add), so both give identical bits on every path.
// Compiled once per kernel path (kernels.h).
#include "sweep_kernels.h"

#include <cstdint>

#if defined(__AVX2__) || defined(__SSE2__)
#include <immintrin.h>
#endif

namespace ostrel {
namespace OST_KNS {
namespace {

// ---- The logarithm ---------------------------------------------------------------------------
//
// x = 2^k (1 + f) with 1 + f in [sqrt(2)/2, sqrt(2)); with s = f / (2 + f),
// ln(1 + f) = 2s + 2s^3/3 + 2s^5/5 + ... = f - s (f - R) = f - (f^2/2 - s (f^2/2 + R)), R the
// tail of the series in s^2 as a minimax polynomial; k ln 2 joins in two parts. The classic
// formulation for double precision, under 1 ulp.

constexpr double kLn2Hi = 6.93147180369123816490e-01;  // 0x3fe62e42fee00000
constexpr double kLn2Lo = 1.90821492927058770002e-10;  // 0x3dea39ef35793c76
constexpr double kLg1 = 6.666666666666735130e-01;
constexpr double kLg2 = 3.999999999940941908e-01;
constexpr double kLg3 = 2.857142874366239149e-01;
constexpr double kLg4 = 2.222219843214978396e-01;
constexpr double kLg5 = 1.818357216161805012e-01;
constexpr double kLg6 = 1.531383769920937332e-01;
constexpr double kLg7 = 1.479819860511658591e-01;

inline std::uint64_t bits_of(double x)
{
    std::uint64_t u;
    __builtin_memcpy(&u, &x, sizeof u);
    return u;
}

inline double from_bits(std::uint64_t u)
{
    double x;
    __builtin_memcpy(&x, &u, sizeof x);
    return x;
}

}  // namespace

double log_scalar(double x)
{
    if (!(x < __builtin_inf()))
        return x;  // +infinity and NaN
    const std::uint64_t u = bits_of(x);
    const std::int64_t hx = static_cast<std::int64_t>(u >> 32) & 0xfffff;
    const std::int64_t i = (hx + 0x95f64) & 0x100000;
    const std::int64_t k = static_cast<std::int64_t>(u >> 52) - 1023 + (i >> 20);
    // 1 + f, halved when the mantissa is above sqrt(2).
    const double m =
        from_bits((static_cast<std::uint64_t>(hx | (i ^ 0x3ff00000)) << 32) | (u & 0xffffffffu));
    const double f = m - 1.0;
    const double s = f / (2.0 + f);
    const double dk = static_cast<double>(k);
    const double z = s * s;
    const double w = z * z;
    const double t1 = w * (kLg2 + w * (kLg4 + w * kLg6));
    const double t2 = z * (kLg1 + w * (kLg3 + w * (kLg5 + w * kLg7)));
    const double r = t2 + t1;
    const double hfsq = 0.5 * f * f;
    // Mantissas near 1.4 and 0.7 take the f^2/2 form, the others the shorter one.
    const bool mid = ((hx - 0x6147a) | (0x6b851 - hx)) > 0;
    return mid ? dk * kLn2Hi - ((hfsq - (s * (hfsq + r) + dk * kLn2Lo)) - f)
               : dk * kLn2Hi - ((s * (f - r) - dk * kLn2Lo) - f);
}

namespace {

// ---- Vector layer ----------------------------------------------------------------------------
//
// A NEON form would add a branch with float64x2_t and int64x2_t (vcvtq_f64_s64 converts k
// directly) and the place loop of the SSE2 one.

#if defined(__AVX2__)
#define OST_SWEEP_SIMD 1
using VD = __m256d;
using VI = __m256i;
constexpr int W = 4;
inline VD set1(double x) { return _mm256_set1_pd(x); }
inline VD load(const double *p) { return _mm256_loadu_pd(p); }
inline void store(double *p, VD v) { _mm256_storeu_pd(p, v); }
inline VD add(VD a, VD b) { return _mm256_add_pd(a, b); }
inline VD sub(VD a, VD b) { return _mm256_sub_pd(a, b); }
inline VD mul(VD a, VD b) { return _mm256_mul_pd(a, b); }
inline VD div(VD a, VD b) { return _mm256_div_pd(a, b); }
// The twin's max(x, floor): x unless x < floor (NaN stays).
inline VD at_least(VD x, VD floor)
{
    return _mm256_blendv_pd(x, floor, _mm256_cmp_pd(x, floor, _CMP_LT_OQ));
}
// m ? a : b
inline VD sel(VD m, VD a, VD b) { return _mm256_blendv_pd(b, a, m); }
inline VD below_inf(VD x) { return _mm256_cmp_pd(x, set1(__builtin_inf()), _CMP_LT_OQ); }
inline VI ibits(VD x) { return _mm256_castpd_si256(x); }
inline VD dbits(VI x) { return _mm256_castsi256_pd(x); }
inline VI iset1(long long v) { return _mm256_set1_epi64x(v); }
inline VI iadd(VI a, VI b) { return _mm256_add_epi64(a, b); }
inline VI isub(VI a, VI b) { return _mm256_sub_epi64(a, b); }
inline VI iand(VI a, VI b) { return _mm256_and_si256(a, b); }
inline VI ior(VI a, VI b) { return _mm256_or_si256(a, b); }
inline VI ixor(VI a, VI b) { return _mm256_xor_si256(a, b); }
inline VI ishr(VI a, int n) { return _mm256_srli_epi64(a, n); }
inline VI ishl(VI a, int n) { return _mm256_slli_epi64(a, n); }
// Lanes holding a positive 32-bit value in their low half (the high half a sign extension).
inline VD positive(VI a)
{
    return _mm256_castsi256_pd(_mm256_cmpgt_epi64(a, _mm256_setzero_si256()));
}
// The low 32 bits of each lane as a double.
inline VD to_double(VI a)
{
    const VI low = _mm256_permutevar8x32_epi32(a, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
    return _mm256_cvtepi32_pd(_mm256_castsi256_si128(low));
}
// Clears the upper register halves before the scalar code that follows a vector loop.
inline void vector_done() { _mm256_zeroupper(); }
// The sign bits of the imaginary parts of interleaved complex values.
inline VD imag_signs() { return _mm256_setr_pd(0.0, -0.0, 0.0, -0.0); }
#elif defined(__SSE2__)
#define OST_SWEEP_SIMD 1
using VD = __m128d;
using VI = __m128i;
constexpr int W = 2;
inline VD set1(double x) { return _mm_set1_pd(x); }
inline VD load(const double *p) { return _mm_loadu_pd(p); }
inline void store(double *p, VD v) { _mm_storeu_pd(p, v); }
inline VD add(VD a, VD b) { return _mm_add_pd(a, b); }
inline VD sub(VD a, VD b) { return _mm_sub_pd(a, b); }
inline VD mul(VD a, VD b) { return _mm_mul_pd(a, b); }
inline VD div(VD a, VD b) { return _mm_div_pd(a, b); }
inline VD sel(VD m, VD a, VD b) { return _mm_or_pd(_mm_and_pd(m, a), _mm_andnot_pd(m, b)); }
inline VD at_least(VD x, VD floor) { return sel(_mm_cmplt_pd(x, floor), floor, x); }
inline VD below_inf(VD x) { return _mm_cmplt_pd(x, set1(__builtin_inf())); }
inline VI ibits(VD x) { return _mm_castpd_si128(x); }
inline VD dbits(VI x) { return _mm_castsi128_pd(x); }
inline VI iset1(long long v) { return _mm_set1_epi64x(v); }
inline VI iadd(VI a, VI b) { return _mm_add_epi64(a, b); }
inline VI isub(VI a, VI b) { return _mm_sub_epi64(a, b); }
inline VI iand(VI a, VI b) { return _mm_and_si128(a, b); }
inline VI ior(VI a, VI b) { return _mm_or_si128(a, b); }
inline VI ixor(VI a, VI b) { return _mm_xor_si128(a, b); }
inline VI ishr(VI a, int n) { return _mm_srli_epi64(a, n); }
inline VI ishl(VI a, int n) { return _mm_slli_epi64(a, n); }
inline VD positive(VI a)
{
    // The values fit 32 bits: compare the low halves and spread the result over the lane.
    const VI gt = _mm_cmpgt_epi32(a, _mm_setzero_si128());
    return _mm_castsi128_pd(_mm_shuffle_epi32(gt, _MM_SHUFFLE(2, 2, 0, 0)));
}
inline VD to_double(VI a) { return _mm_cvtepi32_pd(_mm_shuffle_epi32(a, _MM_SHUFFLE(3, 1, 2, 0))); }
inline void vector_done() {}
inline VD imag_signs() { return _mm_setr_pd(0.0, -0.0); }
#endif

#if defined(OST_SWEEP_SIMD)
// log_scalar lane by lane.
inline VD log_simd(VD x)
{
    const VI u = ibits(x);
    const VI hx = iand(ishr(u, 32), iset1(0xfffff));
    const VI i = iand(iadd(hx, iset1(0x95f64)), iset1(0x100000));
    const VI k = iadd(isub(ishr(u, 52), iset1(1023)), ishr(i, 20));
    const VI high = ishl(ior(hx, ixor(i, iset1(0x3ff00000))), 32);
    const VD m = dbits(ior(high, iand(u, iset1(0xffffffffLL))));
    const VD one = set1(1.0);
    const VD f = sub(m, one);
    const VD s = div(f, add(set1(2.0), f));
    const VD dk = to_double(k);
    const VD z = mul(s, s);
    const VD w = mul(z, z);
    const VD t1 = mul(w, add(set1(kLg2), mul(w, add(set1(kLg4), mul(w, set1(kLg6))))));
    const VD t2 = mul(
        z, add(set1(kLg1), mul(w, add(set1(kLg3), mul(w, add(set1(kLg5), mul(w, set1(kLg7))))))));
    const VD r = add(t2, t1);
    const VD hfsq = mul(mul(set1(0.5), f), f);
    const VD hi = mul(dk, set1(kLn2Hi));
    const VD lo = mul(dk, set1(kLn2Lo));
    const VD mid_form = sub(hi, sub(sub(hfsq, add(mul(s, add(hfsq, r)), lo)), f));
    const VD short_form = sub(hi, sub(sub(mul(s, sub(f, r)), lo), f));
    const VD mid = positive(ior(isub(hx, iset1(0x6147a)), isub(iset1(0x6b851), hx)));
    return sel(below_inf(x), sel(mid, mid_form, short_form), x);
}
#endif

}  // namespace

// ---- Window product and centred placement ----------------------------------------------------

void place_scalar(const double *a, const double *w, int length, int front, int n, bool conj,
                  double *out)
{
    for (long i = 0; i < 2L * front; ++i)
        out[i] = 0.0;
    double *o = out + 2L * front;
    for (long i = 0; i < length; ++i) {
        const double re = a[2 * i];
        const double im = conj ? -a[2 * i + 1] : a[2 * i + 1];
        if (w != nullptr) {
            o[2 * i] = re * w[i];
            o[2 * i + 1] = im * w[i];
        } else {
            o[2 * i] = re;
            o[2 * i + 1] = im;
        }
    }
    for (long i = 2L * (front + length); i < 2L * n; ++i)
        out[i] = 0.0;
}

#if defined(OST_SWEEP_SIMD)
namespace {

void place_simd(const double *a, const double *w, int length, int front, int n, bool conj,
                double *out)
{
    if (w == nullptr) {
        place_scalar(a, w, length, front, n, conj, out);
        return;
    }
    const VD zero = set1(0.0);
    long i = 0;
    for (; i + W <= 2L * front; i += W)
        store(out + i, zero);
    for (; i < 2L * front; ++i)
        out[i] = 0.0;
    double *o = out + 2L * front;
    // Negating the imaginary part flips its sign bit, as the twin's negation does.
    const VD sign = conj ? imag_signs() : zero;
    long j = 0;
#if defined(__AVX2__)
    for (; j + 2 <= length; j += 2) {
        const VD ww = _mm256_permute4x64_pd(_mm256_castpd128_pd256(_mm_loadu_pd(w + j)), 0x50);
        store(o + 2 * j, mul(_mm256_xor_pd(load(a + 2 * j), sign), ww));
    }
#else
    for (; j < length; ++j)
        store(o + 2 * j, mul(_mm_xor_pd(load(a + 2 * j), sign), set1(w[j])));
#endif
    vector_done();
    for (; j < length; ++j) {
        const double im = conj ? -a[2 * j + 1] : a[2 * j + 1];
        o[2 * j] = a[2 * j] * w[j];
        o[2 * j + 1] = im * w[j];
    }
    for (long q = 2L * (front + length); q < 2L * n; ++q)
        out[q] = 0.0;
}

}  // namespace
#endif

// ---- Decibels --------------------------------------------------------------------------------

void to_db_scalar(const double *x, int n, double perLn, double offset, double floor, double *y)
{
    for (int i = 0; i < n; ++i) {
        const double v = x[i] < floor ? floor : x[i];
        y[i] = perLn * log_scalar(v) + offset;
    }
}

#if defined(OST_SWEEP_SIMD)
namespace {

void to_db_simd(const double *x, int n, double perLn, double offset, double floor, double *y)
{
    const VD f = set1(floor), p = set1(perLn), o = set1(offset);
    int i = 0;
    for (; i + W <= n; i += W)
        store(y + i, add(mul(p, log_simd(at_least(load(x + i), f))), o));
    vector_done();
    to_db_scalar(x + i, n - i, perLn, offset, floor, y + i);
}

}  // namespace

extern const SweepKernels sweep_kernels = {place_simd, to_db_simd};
#else
// No vector unit: the portable twins are the vector forms.
extern const SweepKernels sweep_kernels = {place_scalar, to_db_scalar};
#endif

}  // namespace OST_KNS
}  // namespace ostrel
