// The vector layer of the transform kernels: complex numbers interleaved (re, im) in lanes of
// a vector type, with the operations the codelets (transform_codelets.h) and the passes use.
// Included only by transform_kernels.cpp, once per kernel path.
//
// Types: CS, one complex number in two doubles (the portable twin of every vector form); on
// x86-64 C1 (SSE2, one complex number) and with AVX2 C2 (two complex numbers) with C1 as its
// half; on 64-bit ARM C1 (NEON, one complex number). Each operation rounds like its CS form:
// with fused multiply-add (AVX2, 64-bit ARM) a product a*b + c is rounded once on every type,
// without it twice, and the factors 1 and -1 that the vector forms use to form a + jb are
// exact.
#ifndef DSP_TRANSFORM_VEC_H
#define DSP_TRANSFORM_VEC_H

#include "kernels.h"

#if defined(__AVX2__) || defined(__SSE2__)
#include <immintrin.h>
#endif
#if defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#define DSP_FFT_NEON 1
#endif
#if defined(__FMA__) || defined(__ARM_FEATURE_FMA)
#define DSP_FFT_FMA 1
#endif

#define DSP_FFT_INLINE __attribute__((always_inline)) inline
#define DSP_FFT_LAMBDA __attribute__((always_inline))

namespace dsp {
namespace DSP_KNS {
namespace {

// a * b + c, rounded once where the path fuses.
DSP_FFT_INLINE double fmadd(double a, double b, double c)
{
#if defined(DSP_FFT_FMA)
    return k_fma(a, b, c);
#else
    return a * b + c;
#endif
}

// ---- CS: one complex number, the portable twin ----------------------------------------------

struct CS {
    double re, im;
    static constexpr int lanes = 1;
};

DSP_FFT_INLINE CS load(const CS *, const double *p) { return {p[0], p[1]}; }
DSP_FFT_INLINE CS load2(const CS *, const double *p, const double *) { return {p[0], p[1]}; }
DSP_FFT_INLINE void store(double *p, CS a)
{
    p[0] = a.re;
    p[1] = a.im;
}
DSP_FFT_INLINE CS add(CS a, CS b) { return {a.re + b.re, a.im + b.im}; }
DSP_FFT_INLINE CS sub(CS a, CS b) { return {a.re - b.re, a.im - b.im}; }
DSP_FFT_INLINE CS mulr(CS a, double k) { return {a.re * k, a.im * k}; }
// a * k + b
DSP_FFT_INLINE CS madd(CS a, double k, CS b)
{
    return {fmadd(a.re, k, b.re), fmadd(a.im, k, b.im)};
}
DSP_FFT_INLINE CS conj(CS a) { return {a.re, -a.im}; }
// a + jb and a - jb.
DSP_FFT_INLINE CS addj_(CS a, CS b) { return {a.re - b.im, a.im + b.re}; }
DSP_FFT_INLINE CS subj_(CS a, CS b) { return {a.re + b.im, a.im - b.re}; }
DSP_FFT_INLINE CS neg(CS a) { return {-a.re, -a.im}; }
// -ja and ja.
DSP_FFT_INLINE CS mulmj_(CS a) { return {a.im, -a.re}; }
DSP_FFT_INLINE CS mulj_(CS a) { return {-a.im, a.re}; }
// a * (c + js) and a * (c - js).
DSP_FFT_INLINE CS cmul_(CS a, double c, double s)
{
    return {fmadd(a.re, c, -(a.im * s)), fmadd(a.im, c, a.re * s)};
}
DSP_FFT_INLINE CS cmulconj_(CS a, double c, double s)
{
    return {fmadd(a.re, c, a.im * s), fmadd(a.im, c, -(a.re * s))};
}
// a times the complex number (c, s) stored at w, or its conjugate.
DSP_FFT_INLINE CS wmul(CS a, const double *w) { return cmul_(a, w[0], w[1]); }
DSP_FFT_INLINE CS wmulconj(CS a, const double *w) { return cmulconj_(a, w[0], w[1]); }
// Lane order reversed (a no-op for one lane).
DSP_FFT_INLINE CS reverse(CS a) { return a; }
// re^2 + im^2 of each lane, times k, into p.
DSP_FFT_INLINE void store_power(double *p, CS a, double k)
{
    p[0] = (a.re * a.re + a.im * a.im) * k;
}

// ---- C1: one complex number in an SSE2 or NEON register --------------------------------------

#if defined(__SSE2__)
struct C1 {
    __m128d v;
    static constexpr int lanes = 1;
};

DSP_FFT_INLINE C1 load(const C1 *, const double *p) { return {_mm_loadu_pd(p)}; }
DSP_FFT_INLINE C1 load2(const C1 *, const double *p, const double *) { return {_mm_loadu_pd(p)}; }
DSP_FFT_INLINE void store(double *p, C1 a) { _mm_storeu_pd(p, a.v); }
DSP_FFT_INLINE C1 add(C1 a, C1 b) { return {_mm_add_pd(a.v, b.v)}; }
DSP_FFT_INLINE C1 sub(C1 a, C1 b) { return {_mm_sub_pd(a.v, b.v)}; }
DSP_FFT_INLINE C1 mulr(C1 a, double k) { return {_mm_mul_pd(a.v, _mm_set1_pd(k))}; }
DSP_FFT_INLINE C1 madd(C1 a, double k, C1 b)
{
#if defined(DSP_FFT_FMA)
    return {_mm_fmadd_pd(a.v, _mm_set1_pd(k), b.v)};
#else
    return {_mm_add_pd(_mm_mul_pd(a.v, _mm_set1_pd(k)), b.v)};
#endif
}
DSP_FFT_INLINE __m128d swap1(__m128d a) { return _mm_shuffle_pd(a, a, 1); }
DSP_FFT_INLINE __m128d negate_re(__m128d a) { return _mm_xor_pd(a, _mm_set_pd(0.0, -0.0)); }
DSP_FFT_INLINE __m128d negate_im(__m128d a) { return _mm_xor_pd(a, _mm_set_pd(-0.0, 0.0)); }
DSP_FFT_INLINE C1 conj(C1 a) { return {negate_im(a.v)}; }
DSP_FFT_INLINE C1 addj_(C1 a, C1 b) { return {_mm_add_pd(a.v, negate_re(swap1(b.v)))}; }
DSP_FFT_INLINE C1 subj_(C1 a, C1 b) { return {_mm_add_pd(a.v, negate_im(swap1(b.v)))}; }
DSP_FFT_INLINE C1 neg(C1 a) { return {_mm_xor_pd(a.v, _mm_set1_pd(-0.0))}; }
DSP_FFT_INLINE C1 mulmj_(C1 a) { return {negate_im(swap1(a.v))}; }
DSP_FFT_INLINE C1 mulj_(C1 a) { return {negate_re(swap1(a.v))}; }
// a * (cc + j ss) with cc = (c, c), ss = (s, s): re = a.re c - a.im s, im = a.im c + a.re s.
DSP_FFT_INLINE C1 cmul_v(C1 a, __m128d cc, __m128d ss)
{
    const __m128d t = _mm_mul_pd(swap1(a.v), ss);
#if defined(DSP_FFT_FMA)
    return {_mm_fmaddsub_pd(a.v, cc, t)};
#else
    return {_mm_add_pd(_mm_mul_pd(a.v, cc), negate_re(t))};
#endif
}
DSP_FFT_INLINE C1 cmulconj_v(C1 a, __m128d cc, __m128d ss)
{
    const __m128d t = _mm_mul_pd(swap1(a.v), ss);
#if defined(DSP_FFT_FMA)
    return {_mm_fmsubadd_pd(a.v, cc, t)};
#else
    return {_mm_add_pd(_mm_mul_pd(a.v, cc), negate_im(t))};
#endif
}
DSP_FFT_INLINE C1 cmul_(C1 a, double c, double s)
{
    return cmul_v(a, _mm_set1_pd(c), _mm_set1_pd(s));
}
DSP_FFT_INLINE C1 cmulconj_(C1 a, double c, double s)
{
    return cmulconj_v(a, _mm_set1_pd(c), _mm_set1_pd(s));
}
DSP_FFT_INLINE C1 wmul(C1 a, const double *w)
{
    return cmul_v(a, _mm_set1_pd(w[0]), _mm_set1_pd(w[1]));
}
DSP_FFT_INLINE C1 wmulconj(C1 a, const double *w)
{
    return cmulconj_v(a, _mm_set1_pd(w[0]), _mm_set1_pd(w[1]));
}
DSP_FFT_INLINE C1 reverse(C1 a) { return a; }
DSP_FFT_INLINE void store_power(double *p, C1 a, double k)
{
    const __m128d q = _mm_mul_pd(a.v, a.v);
    _mm_store_sd(p, _mm_mul_sd(_mm_add_sd(q, _mm_unpackhi_pd(q, q)), _mm_set_sd(k)));
}
#elif defined(DSP_FFT_NEON)
struct C1 {
    float64x2_t v;
    static constexpr int lanes = 1;
};

DSP_FFT_INLINE C1 load(const C1 *, const double *p) { return {vld1q_f64(p)}; }
DSP_FFT_INLINE C1 load2(const C1 *, const double *p, const double *) { return {vld1q_f64(p)}; }
DSP_FFT_INLINE void store(double *p, C1 a) { vst1q_f64(p, a.v); }
DSP_FFT_INLINE C1 add(C1 a, C1 b) { return {vaddq_f64(a.v, b.v)}; }
DSP_FFT_INLINE C1 sub(C1 a, C1 b) { return {vsubq_f64(a.v, b.v)}; }
DSP_FFT_INLINE C1 mulr(C1 a, double k) { return {vmulq_n_f64(a.v, k)}; }
DSP_FFT_INLINE C1 madd(C1 a, double k, C1 b) { return {vfmaq_n_f64(b.v, a.v, k)}; }
DSP_FFT_INLINE float64x2_t swap1(float64x2_t a) { return vextq_f64(a, a, 1); }
// (-1, 1) and (1, -1): products by them are exact, so a fused a + b * sign adds or subtracts.
DSP_FFT_INLINE float64x2_t sign_re() { return float64x2_t{-1.0, 1.0}; }
DSP_FFT_INLINE float64x2_t sign_im() { return float64x2_t{1.0, -1.0}; }
DSP_FFT_INLINE C1 conj(C1 a) { return {vmulq_f64(a.v, sign_im())}; }
DSP_FFT_INLINE C1 addj_(C1 a, C1 b) { return {vfmaq_f64(a.v, swap1(b.v), sign_re())}; }
DSP_FFT_INLINE C1 subj_(C1 a, C1 b) { return {vfmaq_f64(a.v, swap1(b.v), sign_im())}; }
DSP_FFT_INLINE C1 neg(C1 a) { return {vnegq_f64(a.v)}; }
DSP_FFT_INLINE C1 mulmj_(C1 a) { return {vmulq_f64(swap1(a.v), sign_im())}; }
DSP_FFT_INLINE C1 mulj_(C1 a) { return {vmulq_f64(swap1(a.v), sign_re())}; }
DSP_FFT_INLINE C1 cmul_(C1 a, double c, double s)
{
    const float64x2_t t = vmulq_f64(vmulq_n_f64(swap1(a.v), s), sign_re());
    return {vfmaq_n_f64(t, a.v, c)};
}
DSP_FFT_INLINE C1 cmulconj_(C1 a, double c, double s)
{
    const float64x2_t t = vmulq_f64(vmulq_n_f64(swap1(a.v), s), sign_im());
    return {vfmaq_n_f64(t, a.v, c)};
}
DSP_FFT_INLINE C1 wmul(C1 a, const double *w) { return cmul_(a, w[0], w[1]); }
DSP_FFT_INLINE C1 wmulconj(C1 a, const double *w) { return cmulconj_(a, w[0], w[1]); }
DSP_FFT_INLINE C1 reverse(C1 a) { return a; }
DSP_FFT_INLINE void store_power(double *p, C1 a, double k)
{
    const float64x2_t q = vmulq_f64(a.v, a.v);
    p[0] = (vgetq_lane_f64(q, 0) + vgetq_lane_f64(q, 1)) * k;
}
#endif

// ---- C2: two complex numbers in an AVX2 register ---------------------------------------------

#if defined(__AVX2__)
struct C2 {
    __m256d v;
    static constexpr int lanes = 2;
};

DSP_FFT_INLINE C2 load(const C2 *, const double *p) { return {_mm256_loadu_pd(p)}; }
// Lane 0 from p, lane 1 from q.
DSP_FFT_INLINE C2 load2(const C2 *, const double *p, const double *q)
{
    return {_mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p)), _mm_loadu_pd(q), 1)};
}
DSP_FFT_INLINE void store(double *p, C2 a) { _mm256_storeu_pd(p, a.v); }
DSP_FFT_INLINE C2 add(C2 a, C2 b) { return {_mm256_add_pd(a.v, b.v)}; }
DSP_FFT_INLINE C2 sub(C2 a, C2 b) { return {_mm256_sub_pd(a.v, b.v)}; }
DSP_FFT_INLINE C2 mulr(C2 a, double k) { return {_mm256_mul_pd(a.v, _mm256_set1_pd(k))}; }
DSP_FFT_INLINE C2 madd(C2 a, double k, C2 b)
{
    return {_mm256_fmadd_pd(a.v, _mm256_set1_pd(k), b.v)};
}
DSP_FFT_INLINE __m256d swap2(__m256d a) { return _mm256_permute_pd(a, 5); }
DSP_FFT_INLINE C2 conj(C2 a) { return {_mm256_xor_pd(a.v, _mm256_set_pd(-0.0, 0.0, -0.0, 0.0))}; }
// a + jb = (a.re - b.im, a.im + b.re): addsub of a and b swapped.
DSP_FFT_INLINE C2 addj_(C2 a, C2 b) { return {_mm256_addsub_pd(a.v, swap2(b.v))}; }
// a - jb = (a.re + b.im, a.im - b.re): 1 * a -/+ (b swapped), the product exact.
DSP_FFT_INLINE C2 subj_(C2 a, C2 b)
{
    return {_mm256_fmsubadd_pd(_mm256_set1_pd(1.0), a.v, swap2(b.v))};
}
DSP_FFT_INLINE C2 neg(C2 a) { return {_mm256_xor_pd(a.v, _mm256_set1_pd(-0.0))}; }
DSP_FFT_INLINE C2 mulmj_(C2 a)
{
    return {_mm256_xor_pd(swap2(a.v), _mm256_set_pd(-0.0, 0.0, -0.0, 0.0))};
}
DSP_FFT_INLINE C2 mulj_(C2 a)
{
    return {_mm256_xor_pd(swap2(a.v), _mm256_set_pd(0.0, -0.0, 0.0, -0.0))};
}
DSP_FFT_INLINE C2 cmul_v(C2 a, __m256d cc, __m256d ss)
{
    return {_mm256_fmaddsub_pd(a.v, cc, _mm256_mul_pd(swap2(a.v), ss))};
}
DSP_FFT_INLINE C2 cmulconj_v(C2 a, __m256d cc, __m256d ss)
{
    return {_mm256_fmsubadd_pd(a.v, cc, _mm256_mul_pd(swap2(a.v), ss))};
}
DSP_FFT_INLINE C2 cmul_(C2 a, double c, double s)
{
    return cmul_v(a, _mm256_set1_pd(c), _mm256_set1_pd(s));
}
DSP_FFT_INLINE C2 cmulconj_(C2 a, double c, double s)
{
    return cmulconj_v(a, _mm256_set1_pd(c), _mm256_set1_pd(s));
}
// Two twiddles (c0, s0, c1, s1) at w: (c0, c0, c1, c1) and, from one double on, (s0, s0, s1, s1).
DSP_FFT_INLINE C2 wmul(C2 a, const double *w)
{
    return cmul_v(a, _mm256_movedup_pd(_mm256_loadu_pd(w)),
                  _mm256_movedup_pd(_mm256_loadu_pd(w + 1)));
}
DSP_FFT_INLINE C2 wmulconj(C2 a, const double *w)
{
    return cmulconj_v(a, _mm256_movedup_pd(_mm256_loadu_pd(w)),
                      _mm256_movedup_pd(_mm256_loadu_pd(w + 1)));
}
DSP_FFT_INLINE C2 reverse(C2 a) { return {_mm256_permute2f128_pd(a.v, a.v, 1)}; }
DSP_FFT_INLINE void store_power(double *p, C2 a, double k)
{
    const __m256d q = _mm256_mul_pd(a.v, a.v);
    // (re0^2, im0^2, re1^2, im1^2): the sums of the pairs, lane by lane.
    const __m128d lo = _mm256_castpd256_pd128(q), hi = _mm256_extractf128_pd(q, 1);
    const __m128d sums = _mm_add_pd(_mm_unpacklo_pd(lo, hi), _mm_unpackhi_pd(lo, hi));
    _mm_storeu_pd(p, _mm_mul_pd(sums, _mm_set1_pd(k)));
}
#endif

// ---- P2<V>: two vectors side by side ----------------------------------------------------------
// A codelet on P2<C2> handles four consecutive complex numbers of every stream, a whole 64-byte
// line: passes whose streams share a set of the L1 cache then fetch each line once.

template <class V>
struct P2 {
    V a, b;
    static constexpr int lanes = 2 * V::lanes;
};

template <class V>
DSP_FFT_INLINE P2<V> load(const P2<V> *, const double *p)
{
    return {load(static_cast<const V *>(nullptr), p),
            load(static_cast<const V *>(nullptr), p + 2 * V::lanes)};
}
template <class V>
DSP_FFT_INLINE void store(double *p, P2<V> x)
{
    store(p, x.a);
    store(p + 2 * V::lanes, x.b);
}
template <class V>
DSP_FFT_INLINE P2<V> add(P2<V> x, P2<V> y)
{
    return {add(x.a, y.a), add(x.b, y.b)};
}
template <class V>
DSP_FFT_INLINE P2<V> sub(P2<V> x, P2<V> y)
{
    return {sub(x.a, y.a), sub(x.b, y.b)};
}
template <class V>
DSP_FFT_INLINE P2<V> mulr(P2<V> x, double k)
{
    return {mulr(x.a, k), mulr(x.b, k)};
}
template <class V>
DSP_FFT_INLINE P2<V> madd(P2<V> x, double k, P2<V> y)
{
    return {madd(x.a, k, y.a), madd(x.b, k, y.b)};
}
template <class V>
DSP_FFT_INLINE P2<V> neg(P2<V> x)
{
    return {neg(x.a), neg(x.b)};
}
template <class V>
DSP_FFT_INLINE P2<V> mulmj_(P2<V> x)
{
    return {mulmj_(x.a), mulmj_(x.b)};
}
template <class V>
DSP_FFT_INLINE P2<V> mulj_(P2<V> x)
{
    return {mulj_(x.a), mulj_(x.b)};
}
template <class V>
DSP_FFT_INLINE P2<V> addj_(P2<V> x, P2<V> y)
{
    return {addj_(x.a, y.a), addj_(x.b, y.b)};
}
template <class V>
DSP_FFT_INLINE P2<V> subj_(P2<V> x, P2<V> y)
{
    return {subj_(x.a, y.a), subj_(x.b, y.b)};
}
template <class V>
DSP_FFT_INLINE P2<V> cmul_(P2<V> x, double c, double s)
{
    return {cmul_(x.a, c, s), cmul_(x.b, c, s)};
}
template <class V>
DSP_FFT_INLINE P2<V> cmulconj_(P2<V> x, double c, double s)
{
    return {cmulconj_(x.a, c, s), cmulconj_(x.b, c, s)};
}

// ---- Direction-dependent forms of the codelets ------------------------------------------------
// The codelets are written for the forward transform (roots e^(-2 pi j k / R)); the inverse (I)
// uses the conjugate roots, which turns every j into -j.

template <bool I, class V>
DSP_FFT_INLINE V addj(V a, V b)
{
    return I ? subj_(a, b) : addj_(a, b);
}
template <bool I, class V>
DSP_FFT_INLINE V subj(V a, V b)
{
    return I ? addj_(a, b) : subj_(a, b);
}
template <bool I, class V>
DSP_FFT_INLINE V cmul(V a, double c, double s)
{
    return I ? cmulconj_(a, c, s) : cmul_(a, c, s);
}
// a (-j)^r: -ja, -a, ja in the forward sense.
template <bool I, class V>
DSP_FFT_INLINE V rot1(V a)
{
    return I ? mulj_(a) : mulmj_(a);
}
template <bool I, class V>
DSP_FFT_INLINE V rot2(V a)
{
    return neg(a);
}
template <bool I, class V>
DSP_FFT_INLINE V rot3(V a)
{
    return I ? mulmj_(a) : mulj_(a);
}
// The twiddle (c, s) at w, conjugated for the inverse.
template <bool I, class V>
DSP_FFT_INLINE V twiddle(V a, const double *w)
{
    return I ? wmulconj(a, w) : wmul(a, w);
}

}  // namespace
}  // namespace DSP_KNS
}  // namespace dsp

#endif
