// Vector forms of the 1-port and 2-port corrections, each below its portable twin. Real and
// imaginary parts of several points sit in separate registers, and every lane performs exactly
// the operations of the point-by-point twin (products and sums rounded apart, Smith's quotient,
// the pivot magnitude without overflow), so both give identical bits. Compiled once per kernel
// path (kernels.h).
#include "vna_kernels.h"

#include "complex_scalar.h"

#if defined(__AVX2__) || defined(__SSE2__)
#include <immintrin.h>
#endif

namespace dsp {
namespace DSP_KNS {
namespace {

// ---- Scalar complex arithmetic (complex_scalar.h) ---------------------------------------------

const dsp_complex kNaN = {__builtin_nan(""), __builtin_nan("")};

// The 2x2 Gauss-Jordan inversion of a (row-major) in place, with the row permutation undone on
// the columns; false when a pivot magnitude is below kSingularPivot.
bool invert2(dsp_complex *a)
{
    constexpr int n = 2;
    int p[n] = {0, 1};
    for (int k = 0; k < n; ++k) {
        int piv = k;
        double best = cx_abs(a[k * n + k]);
        for (int r = k + 1; r < n; ++r) {
            const double m = cx_abs(a[r * n + k]);
            if (m > best) {
                best = m;
                piv = r;
            }
        }
        if (best < kSingularPivot)
            return false;
        if (piv != k) {
            for (int j = 0; j < n; ++j) {
                const dsp_complex t = a[k * n + j];
                a[k * n + j] = a[piv * n + j];
                a[piv * n + j] = t;
            }
            const int t = p[k];
            p[k] = p[piv];
            p[piv] = t;
        }
        const dsp_complex inv = cx_div({1.0, 0.0}, a[k * n + k]);
        a[k * n + k] = {1.0, 0.0};
        for (int j = 0; j < n; ++j)
            a[k * n + j] = cx_mul(a[k * n + j], inv);
        for (int i = 0; i < n; ++i) {
            if (i == k)
                continue;
            const dsp_complex f = a[i * n + k];
            a[i * n + k] = {0.0, 0.0};
            for (int j = 0; j < n; ++j)
                a[i * n + j] = cx_sub(a[i * n + j], cx_mul(f, a[k * n + j]));
        }
    }
    if (p[0] != 0)
        for (int r = 0; r < n; ++r) {
            const dsp_complex t = a[r * n];
            a[r * n] = a[r * n + 1];
            a[r * n + 1] = t;
        }
    return true;
}

void correct2_point(const TwoPortArrays &a, int i)
{
    dsp_complex nm[4];
    dsp_complex am[4];
    for (int k = 0; k < 4; ++k) {
        nm[k] = cx_div(cx_sub(a.m[k][i], a.x[k][i]), a.t[k][i]);
        am[k] = cx_mul(nm[k], a.e[k][i]);
    }
    am[0].re += 1.0;
    am[3].re += 1.0;
    dsp_complex r[4] = {kNaN, kNaN, kNaN, kNaN};
    if (invert2(am))
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 2; ++col) {
                dsp_complex sum = {0.0, 0.0};
                for (int t = 0; t < 2; ++t)
                    sum = cx_add(sum, cx_mul(nm[row * 2 + t], am[t * 2 + col]));
                r[row * 2 + col] = sum;
            }
    for (int k = 0; k < 4; ++k)
        if (a.s[k] != nullptr)
            a.s[k][i] = r[k];
}

// ---- Vector layer: W points per register, parts apart ----------------------------------------
//
// A mask is a register of all-one or all-zero lanes. A NEON form would add a branch here with
// float64x2_t (vbslq_f64 for sel, vmaxvq_u32 for any).

#if defined(__AVX2__)
#define DSP_VNA_SIMD 1
using VD = __m256d;
constexpr int W = 4;
inline VD set1(double x) { return _mm256_set1_pd(x); }
// Clears the upper register halves before the scalar code that follows a vector loop (a tail
// call to the twin gets no vzeroupper from the compiler; the SSE code of the library would then
// pay for the dirty state).
inline void vector_done() { _mm256_zeroupper(); }
inline VD add(VD a, VD b) { return _mm256_add_pd(a, b); }
inline VD sub(VD a, VD b) { return _mm256_sub_pd(a, b); }
inline VD mul(VD a, VD b) { return _mm256_mul_pd(a, b); }
inline VD div(VD a, VD b) { return _mm256_div_pd(a, b); }
inline VD vsqrt(VD a) { return _mm256_sqrt_pd(a); }
inline VD vand(VD a, VD b) { return _mm256_and_pd(a, b); }
inline VD vor(VD a, VD b) { return _mm256_or_pd(a, b); }
inline VD vmax(VD a, VD b) { return _mm256_max_pd(a, b); }
inline VD vmin(VD a, VD b) { return _mm256_min_pd(a, b); }
inline VD lt(VD a, VD b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
inline VD gt(VD a, VD b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
inline VD ge(VD a, VD b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
inline VD eq(VD a, VD b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
inline VD eq_or_nan(VD a, VD b) { return _mm256_cmp_pd(a, b, _CMP_EQ_UQ); }
inline VD unord(VD a, VD b) { return _mm256_cmp_pd(a, b, _CMP_UNORD_Q); }
inline VD ord(VD a, VD b) { return _mm256_cmp_pd(a, b, _CMP_ORD_Q); }
// m ? a : b
inline VD sel(VD m, VD a, VD b) { return _mm256_blendv_pd(b, a, m); }
inline bool all(VD m) { return _mm256_movemask_pd(m) == 0xf; }
inline VD abs_mask() { return _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL)); }

struct CV {
    VD re;
    VD im;
};

// Four points; the lanes hold points 0 2 1 3, which store() puts back.
inline CV load(const dsp_complex *p)
{
    const double *d = reinterpret_cast<const double *>(p);
    const VD a = _mm256_loadu_pd(d);
    const VD b = _mm256_loadu_pd(d + 4);
    return {_mm256_unpacklo_pd(a, b), _mm256_unpackhi_pd(a, b)};
}

inline void store(dsp_complex *p, CV z)
{
    double *d = reinterpret_cast<double *>(p);
    _mm256_storeu_pd(d, _mm256_unpacklo_pd(z.re, z.im));
    _mm256_storeu_pd(d + 4, _mm256_unpackhi_pd(z.re, z.im));
}
#elif defined(__SSE2__)
#define DSP_VNA_SIMD 1
using VD = __m128d;
constexpr int W = 2;
inline VD set1(double x) { return _mm_set1_pd(x); }
inline void vector_done() {}
inline VD add(VD a, VD b) { return _mm_add_pd(a, b); }
inline VD sub(VD a, VD b) { return _mm_sub_pd(a, b); }
inline VD mul(VD a, VD b) { return _mm_mul_pd(a, b); }
inline VD div(VD a, VD b) { return _mm_div_pd(a, b); }
inline VD vsqrt(VD a) { return _mm_sqrt_pd(a); }
inline VD vand(VD a, VD b) { return _mm_and_pd(a, b); }
inline VD vor(VD a, VD b) { return _mm_or_pd(a, b); }
inline VD vmax(VD a, VD b) { return _mm_max_pd(a, b); }
inline VD vmin(VD a, VD b) { return _mm_min_pd(a, b); }
inline VD lt(VD a, VD b) { return _mm_cmplt_pd(a, b); }
inline VD gt(VD a, VD b) { return _mm_cmpgt_pd(a, b); }
inline VD ge(VD a, VD b) { return _mm_cmpge_pd(a, b); }
inline VD eq(VD a, VD b) { return _mm_cmpeq_pd(a, b); }
inline VD eq_or_nan(VD a, VD b) { return _mm_or_pd(_mm_cmpeq_pd(a, b), _mm_cmpunord_pd(a, b)); }
inline VD unord(VD a, VD b) { return _mm_cmpunord_pd(a, b); }
inline VD ord(VD a, VD b) { return _mm_cmpord_pd(a, b); }
inline VD sel(VD m, VD a, VD b) { return _mm_or_pd(_mm_and_pd(m, a), _mm_andnot_pd(m, b)); }
inline bool all(VD m) { return _mm_movemask_pd(m) == 0x3; }
inline VD abs_mask() { return _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL)); }

struct CV {
    VD re;
    VD im;
};

inline CV load(const dsp_complex *p)
{
    const double *d = reinterpret_cast<const double *>(p);
    const VD a = _mm_loadu_pd(d);
    const VD b = _mm_loadu_pd(d + 2);
    return {_mm_unpacklo_pd(a, b), _mm_unpackhi_pd(a, b)};
}

inline void store(dsp_complex *p, CV z)
{
    double *d = reinterpret_cast<double *>(p);
    _mm_storeu_pd(d, _mm_unpacklo_pd(z.re, z.im));
    _mm_storeu_pd(d + 2, _mm_unpackhi_pd(z.re, z.im));
}
#endif

#if defined(DSP_VNA_SIMD)
inline CV cadd(CV a, CV b) { return {add(a.re, b.re), add(a.im, b.im)}; }
inline CV csub(CV a, CV b) { return {sub(a.re, b.re), sub(a.im, b.im)}; }
inline CV cmul(CV a, CV b)
{
    return {sub(mul(a.re, b.re), mul(a.im, b.im)), add(mul(a.im, b.re), mul(a.re, b.im))};
}
inline CV csel(VD m, CV a, CV b) { return {sel(m, a.re, b.re), sel(m, a.im, b.im)}; }
inline CV cset(double re, double im) { return {set1(re), set1(im)}; }

// Smith's quotient, lane by lane as c_div.
inline CV cdiv(CV a, CV b)
{
    const VD c = b.re;
    const VD d = b.im;
    const VD dmaj = ge(vand(d, abs_mask()), vand(c, abs_mask()));
    const VD big = sel(dmaj, d, c);
    const VD small = sel(dmaj, c, d);
    const VD r = div(small, big);
    const VD den = add(mul(r, small), big);
    const VD s = div(set1(1.0), den);
    const VD rr = mul(a.re, r);
    const VD ir = mul(a.im, r);
    const VD re_d = mul(add(rr, a.im), s);
    const VD im_d = mul(sub(ir, a.re), s);
    const VD re_c = mul(add(a.re, ir), s);
    const VD im_c = mul(sub(a.im, rr), s);
    const VD zero = set1(0.0);
    const VD bad = vor(vor(unord(c, d), eq_or_nan(den, zero)), vand(eq(c, zero), eq(d, zero)));
    const VD nan = set1(__builtin_nan(""));
    return {sel(bad, nan, sel(dmaj, re_d, re_c)), sel(bad, nan, sel(dmaj, im_d, im_c))};
}

// c_abs where it takes its direct form: both parts finite, the larger below 1e150 and the
// smaller above 1e-150 or zero. Lanes outside that range are cleared in fast.
inline VD cabs_fast(CV z, VD &fast)
{
    const VD a = vand(z.re, abs_mask());
    const VD b = vand(z.im, abs_mask());
    const VD hi = vmax(a, b);
    const VD lo = vmin(a, b);
    const VD zero = set1(0.0);
    const VD direct = vand(lt(hi, set1(1e150)), vor(gt(lo, set1(1e-150)), eq(lo, zero)));
    fast = vand(fast, vand(direct, ord(a, b)));
    return sel(eq(lo, zero), hi, vsqrt(add(mul(hi, hi), mul(lo, lo))));
}
#endif

}  // namespace

// ---- 1-port correction -----------------------------------------------------------------------

void correct1_scalar(const dsp_complex *e00, const dsp_complex *es, const dsp_complex *er,
                     const dsp_complex *m, dsp_complex *out, int start, int end)
{
    for (int i = start; i < end; ++i) {
        const dsp_complex d = cx_sub(m[i], e00[i]);
        out[i] = cx_div(d, cx_add(cx_mul(d, es[i]), er[i]));
    }
}

#if defined(DSP_VNA_SIMD)
namespace {

void correct1_simd(const dsp_complex *e00, const dsp_complex *es, const dsp_complex *er,
                   const dsp_complex *m, dsp_complex *out, int start, int end)
{
    int i = start;
    for (; i < end && end - i >= W; i += W) {
        const CV d = csub(load(m + i), load(e00 + i));
        store(out + i, cdiv(d, cadd(cmul(d, load(es + i)), load(er + i))));
    }
    vector_done();
    correct1_scalar(e00, es, er, m, out, i, end);
}

}  // namespace
#endif

// ---- 2-port correction -----------------------------------------------------------------------

void correct2_scalar(const TwoPortArrays &a, int start, int end)
{
    for (int i = start; i < end; ++i)
        correct2_point(a, i);
}

#if defined(DSP_VNA_SIMD)
namespace {

// W points of correct2_point side by side. The row swap of the first column's pivot is a
// per-lane blend, and so is the column swap that undoes it; a singular lane is marked and
// written as NaN. False, with nothing written, when a pivot magnitude of some lane lies outside
// cabs_fast's range (NaN, infinite, huge or tiny parts): the caller takes those points one by
// one.
bool correct2_block(const TwoPortArrays &a, int i)
{
    CV nm[4];
    CV am[4];
    for (int k = 0; k < 4; ++k) {
        nm[k] = cdiv(csub(load(a.m[k] + i), load(a.x[k] + i)), load(a.t[k] + i));
        am[k] = cmul(nm[k], load(a.e[k] + i));
    }
    const VD one = set1(1.0);
    am[0].re = add(am[0].re, one);
    am[3].re = add(am[3].re, one);
    const CV c_one = cset(1.0, 0.0);
    const CV c_zero = cset(0.0, 0.0);
    const VD floor = set1(kSingularPivot);
    VD fast = eq(floor, floor);

    // Column 0: the second row is the pivot only when strictly larger.
    const VD m0 = cabs_fast(am[0], fast);
    const VD m1 = cabs_fast(am[2], fast);
    const VD swap = gt(m1, m0);
    VD singular = lt(sel(swap, m1, m0), floor);
    CV a00 = csel(swap, am[2], am[0]);
    CV a01 = csel(swap, am[3], am[1]);
    CV a10 = csel(swap, am[0], am[2]);
    CV a11 = csel(swap, am[1], am[3]);
    const CV inv0 = cdiv(c_one, a00);
    a00 = cmul(c_one, inv0);
    a01 = cmul(a01, inv0);
    const CV f1 = a10;
    a10 = csub(c_zero, cmul(f1, a00));
    a11 = csub(a11, cmul(f1, a01));

    // Column 1.
    singular = vor(singular, lt(cabs_fast(a11, fast), floor));
    if (!all(fast))
        return false;
    const CV inv1 = cdiv(c_one, a11);
    a10 = cmul(a10, inv1);
    a11 = cmul(c_one, inv1);
    const CV f0 = a01;
    a00 = csub(a00, cmul(f0, a10));
    a01 = csub(c_zero, cmul(f0, a11));

    // The row swap becomes a column swap of the inverse.
    const CV b00 = csel(swap, a01, a00), b01 = csel(swap, a00, a01);
    const CV b10 = csel(swap, a11, a10), b11 = csel(swap, a10, a11);

    const CV r[4] = {cadd(cadd(c_zero, cmul(nm[0], b00)), cmul(nm[1], b10)),
                     cadd(cadd(c_zero, cmul(nm[0], b01)), cmul(nm[1], b11)),
                     cadd(cadd(c_zero, cmul(nm[2], b00)), cmul(nm[3], b10)),
                     cadd(cadd(c_zero, cmul(nm[2], b01)), cmul(nm[3], b11))};
    const CV nan = cset(__builtin_nan(""), __builtin_nan(""));
    for (int k = 0; k < 4; ++k)
        if (a.s[k] != nullptr)
            store(a.s[k] + i, csel(singular, nan, r[k]));
    return true;
}

void correct2_simd(const TwoPortArrays &a, int start, int end)
{
    int i = start;
    for (; i < end && end - i >= W; i += W)
        if (!correct2_block(a, i)) {
            vector_done();
            correct2_scalar(a, i, i + W);
        }
    vector_done();
    correct2_scalar(a, i, end);
}

}  // namespace

extern const VnaKernels vna_kernels = {correct1_simd, correct2_simd};
#else
// No vector unit: the portable twins are the vector forms.
extern const VnaKernels vna_kernels = {correct1_scalar, correct2_scalar};
#endif

}  // namespace DSP_KNS
}  // namespace dsp
