// Fourier transforms: the split-radix complex FFT, the real-input FFT, any-length DFTs by the
// chirp-z method, spectrum reconstruction, the DCT, the Hilbert and analytic-signal
// transforms, and their cached tables.
#include "dsp_internal.h"
#include "transform_internal.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstdint>
#include <cstring>

#if defined(__AVX2__) || defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

using dsp::fft::Kernels;

constexpr int kMaxLog2 = 30;  // 2^30 complex points is the most a vector can hold
constexpr double kSqrtHalf = 0.7071067811865476;
constexpr double kSqrt2 = 1.4142135623730951;
constexpr int kFixedEnd = 0x12345678;

bool is_pow2(long long n) { return n > 0 && (n & (n - 1)) == 0; }

int log2_exact(long long n)
{
    int m = 0;
    while ((1LL << m) < n)
        ++m;
    return m;
}

// The spacing of a transform's result: 1/(n * delta), or the huge value for delta 0.
double transform_spacing(long long n, double delta)
{
    return delta == 0.0 ? dsp::kHuge : 1.0 / (static_cast<double>(n) * delta);
}

double *cplx(dsp_vector *v, long long i) { return v->data + 2 * i; }

// ---------------------------------------------------------------------------------------
// Twiddle tables: one per length 2^m, indexed by m (a lookup costs nothing; the list never
// shrinks until dsp_free_internal). 3N/2 doubles each, obtained through dsp_alloc.
// ---------------------------------------------------------------------------------------

dsp_vector g_twiddles[kMaxLog2 + 1];

int release_twiddles()
{
    for (dsp_vector &t : g_twiddles)
        dsp_destroy(&t);
    return 0;
}

void set_triple(double *e, long double c, long double s)
{
    e[0] = static_cast<double>(c);
    e[1] = static_cast<double>(-(c + s));
    e[2] = static_cast<double>(s - c);
}

void fill_twiddles(double *t, long long n)
{
    const long long n4 = n / 4, n8 = n / 8;
    // The rotation runs in extended precision and is re-seeded every 256 steps, so that its
    // accumulated rounding stays far below one unit of the stored doubles. Where long double
    // is no wider than double (32-bit ARM) every entry is computed directly instead.
    using ext = long double;
    constexpr long long reseed = LDBL_MANT_DIG > DBL_MANT_DIG ? 256 : 1;
    const ext two_pi = 6.283185307179586476925286766559L;
    const ext d = two_pi / static_cast<ext>(n);
    const ext cd = std::cos(d), sd = std::sin(d);
    set_triple(t, 1.0, 0.0);
    ext c = 0.0, s = 0.0;
    for (long long k = 1; k < n8; ++k) {
        if ((k - 1) % reseed == 0) {
            const ext a = two_pi * static_cast<ext>(k) / static_cast<ext>(n);
            c = std::cos(a);
            s = std::sin(a);
        } else {
            const ext cn = c * cd - s * sd;
            s = s * cd + c * sd;
            c = cn;
        }
        set_triple(t + 6 * k, c, s);
        set_triple(t + 6 * (n4 - k), s, c);
    }
    if (n > 4) {
        double *e = t + 6 * n8;
        e[0] = kSqrtHalf;
        e[1] = -kSqrt2;
        e[2] = 0.0;
    }
    // Triples of 3t by symmetry from the first triples.
    for (long long k = 0; k < n4; ++k) {
        double *dst = t + 6 * k + 3;
        const long long k3 = 3 * k;
        if (k3 < n4) {
            const double *src = t + 6 * k3;
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
        } else if (k3 < n / 2) {
            const double *src = t + 6 * (n / 2 - k3);
            dst[0] = -src[0];
            dst[1] = -src[2];
            dst[2] = -src[1];
        } else {
            const double *src = t + 6 * (k3 - n / 2);
            dst[0] = -src[0];
            dst[1] = -src[1];
            dst[2] = -src[2];
        }
    }
}

// The AVX2 kernels read the twiddles of the stages b = 8 ... min(N, kLayoutTop) from a copy
// in register layout that follows the triples in the same block, 32-byte aligned. Stage b
// takes 2b doubles at offset 2b - 16, four streams of 2 doubles per j (j = 0 ... b/4 - 1):
// (t0, t0), then the other two factors swapped, (t2, t1), and the same two for 3t. Entry j
// of stage b is table entry j N / b. Two values of j are one load from any j, even or odd.
// Larger stages stream their data from memory anyway and read the triples directly.
constexpr long long kLayoutTop = 1LL << 16;

// The real transforms read their stages b = 64 ... min(N, kLayoutTop) from a second copy
// right after the first: six streams by j of b/8 + 4 doubles each (the last four are
// padding that a vector reaching j = b/8 may read): t0, t1, t2 of t, then of 3t.
long long complex_layout_doubles(long long n)
{
    return n >= 8 ? 4 * std::min(n, kLayoutTop) - 16 : 0;
}

long long real_stage_stream(long long b) { return b / 8 + 4; }

// Offset of real stage b from the start of the real layout; of the end for b = 2 top.
long long real_stage_offset(long long b)
{
    long long o = 0;
    for (long long c = 64; c < b; c *= 2)
        o += 6 * real_stage_stream(c);
    return o;
}

long long layout_doubles(long long n)
{
#if defined(__AVX2__)
    const long long real = n >= 64 ? real_stage_offset(2 * std::min(n, kLayoutTop)) : 0;
    return n >= 8 ? complex_layout_doubles(n) + real + 3 : 0;  // 3 for the alignment
#else
    (void)n;
    return 0;
#endif
}

// Offset of the register layout from the start of the table of n points.
long long layout_offset(const double *tw, long long n)
{
    const auto end = reinterpret_cast<std::uintptr_t>(tw + 3 * n / 2);
    return 3 * n / 2 + static_cast<long long>((32 - end % 32) % 32 / sizeof(double));
}

// The four streams of stage b.
struct StageTwiddles {
    const double *t0, *tn, *u0, *un;
};

[[maybe_unused]] StageTwiddles layout_stage(const double *layout, long long b)
{
    const double *d = layout + 2 * b - 16;
    return {d, d + b / 2, d + b, d + 3 * b / 2};
}

// The real layout of a table of n points; stage b of it, or null above kLayoutTop.
[[maybe_unused]] const double *real_layout_of(const double *layout, long long n)
{
    return layout + complex_layout_doubles(n);
}

[[maybe_unused]] const double *real_layout_stage(const double *rlayout, long long b)
{
    return b <= kLayoutTop ? rlayout + real_stage_offset(b) : nullptr;
}

void fill_layout(const double *tw, double *layout, long long n)
{
    double *real = layout + complex_layout_doubles(n);
    for (long long b = 64; b <= std::min(n, kLayoutTop); b *= 2) {
        double *d = real + real_stage_offset(b);
        const long long stride = n / b, n8 = b / 8, len = real_stage_stream(b);
        for (long long j = 0; j < len; ++j)
            for (int f = 0; f < 6; ++f)
                d[f * len + j] = j < n8 ? tw[6 * j * stride + f] : 0.0;
    }
    for (long long b = 8; b <= std::min(n, kLayoutTop); b *= 2) {
        double *d = layout + 2 * b - 16;
        const long long stride = n / b;
        for (long long j = 0; j < b / 4; ++j) {
            const double *e = tw + 6 * j * stride;
            for (int three = 0; three <= 1; ++three) {
                const double *t = e + 3 * three;
                double *o = d + b * three + 2 * j;
                o[0] = o[1] = t[0];
                o[b / 2] = t[2];
                o[b / 2 + 1] = t[1];
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// Bit-reversal lists: per m, the unordered index pairs (i, r(i)) ended by 0 and the fixed
// points ended by kFixedEnd. Stored as ints inside blocks obtained through dsp_alloc, so the
// allocator hooks see them like every other cache.
// ---------------------------------------------------------------------------------------

struct BitrevTables {
    dsp_vector pairs;
    dsp_vector fixed;
};
BitrevTables g_bitrev[kMaxLog2 + 1];

int release_bitrev()
{
    for (BitrevTables &b : g_bitrev) {
        dsp_destroy(&b.pairs);
        dsp_destroy(&b.fixed);
    }
    return 0;
}

int *ints_of(dsp_vector *v) { return reinterpret_cast<int *>(v->data); }

// An int table of count entries held in a vector's double block.
[[nodiscard]] bool alloc_ints(dsp_vector *v, long long count)
{
    dsp_init(v);
    v->points = static_cast<int>((count + 1) / 2);
    return dsp_alloc(v) == 0;
}

unsigned reverse_bits(unsigned x, int bits)
{
    unsigned r = 0;
    for (int b = 0; b < bits; ++b, x >>= 1)
        r = (r << 1) | (x & 1u);
    return r;
}

// Fetches or builds the lists for m bits; the fixed-point list only when asked for.
[[nodiscard]] bool bitrev_tables(int m, bool with_fixed, const int **pairs, const int **fixed)
{
    BitrevTables &b = g_bitrev[m];
    const int c = m / 2;
    const long long L = 1LL << c;
    const bool odd = (m & 1) != 0;
    if (b.pairs.points == 0) {
        const long long count = (odd ? 2 : 1) * L * (L - 1) / 2;
        dsp_vector t;
        if (!alloc_ints(&t, 2 * count + 1))
            return false;
        int *p = ints_of(&t);
        for (long long h = 0; h < L; ++h) {
            const long long rh = reverse_bits(static_cast<unsigned>(h), c);
            for (long long j = h + 1; j < L; ++j) {
                const long long rj = reverse_bits(static_cast<unsigned>(j), c);
                if (!odd) {
                    *p++ = static_cast<int>(h * L + rj);
                    *p++ = static_cast<int>(j * L + rh);
                } else {
                    const long long a = h * 2 * L + rj, bb = j * 2 * L + rh;
                    *p++ = static_cast<int>(a);
                    *p++ = static_cast<int>(bb);
                    *p++ = static_cast<int>(a + L);
                    *p++ = static_cast<int>(bb + L);
                }
            }
        }
        *p = 0;
        b.pairs = t;
        dsp::register_cache(dsp::CacheSlot::BitReversal, release_bitrev);
    }
    if (with_fixed && b.fixed.points == 0) {
        dsp_vector t;
        if (!alloc_ints(&t, (odd ? 2 : 1) * L + 1))
            return false;
        int *p = ints_of(&t);
        for (long long j = 0; j < L; ++j) {
            const long long rj = reverse_bits(static_cast<unsigned>(j), c);
            if (!odd) {
                *p++ = static_cast<int>(j + rj * L);
            } else {
                *p++ = static_cast<int>(j + rj * 2 * L);
                *p++ = static_cast<int>(j + rj * 2 * L + L);
            }
        }
        *p = kFixedEnd;
        b.fixed = t;
        dsp::register_cache(dsp::CacheSlot::BitReversal, release_bitrev);
    }
    *pairs = ints_of(&b.pairs);
    if (fixed)
        *fixed = with_fixed ? ints_of(&b.fixed) : nullptr;
    return true;
}

// Swaps complex elements i and r, scaling both when Scale.
template <bool Scale>
inline void swap_complex(double *d, int i, int r, double s)
{
#if defined(__SSE2__)
    double *a = d + 2 * static_cast<std::ptrdiff_t>(i);
    double *b = d + 2 * static_cast<std::ptrdiff_t>(r);
    __m128d va = _mm_loadu_pd(a), vb = _mm_loadu_pd(b);
    if (Scale) {
        const __m128d vs = _mm_set1_pd(s);
        va = _mm_mul_pd(va, vs);
        vb = _mm_mul_pd(vb, vs);
    }
    _mm_storeu_pd(a, vb);
    _mm_storeu_pd(b, va);
#else
    double *a = d + 2 * static_cast<std::ptrdiff_t>(i);
    double *b = d + 2 * static_cast<std::ptrdiff_t>(r);
    double ar = a[0], ai = a[1], br = b[0], bi = b[1];
    if (Scale) {
        ar *= s;
        ai *= s;
        br *= s;
        bi *= s;
    }
    a[0] = br;
    a[1] = bi;
    b[0] = ar;
    b[1] = ai;
#endif
}

// Visits every entry of the pair list of m bits, calling f(i, r) for each pair, in an order
// that keeps large transforms in cache. The list holds, for each high part h, the pairs of
// the low parts j > h in order (two pairs per (h, j) for odd m). For large vectors the
// pairs are taken tile by tile: G high parts h0 + k L/G, whose reversals are G consecutive
// values, against G low parts j0 + k' L/G. Both members of the pairs of a tile then lie in
// G rows at G consecutive columns, so each cache line is finished while it is held instead
// of being fetched again for every row. Every pair is independent, so the order is free.
// G = 8 fills a cache line of 4 complex values twice over; for odd m the rows are twice as
// long and G = 4 keeps the lines of a tile within the associativity of the cache. Tiles pay
// from 2^14 complex values (256 KiB); for reals, whose swaps are cheaper than the walk,
// only from 2^16.
constexpr int kTiledBitsComplex = 14;
constexpr int kTiledBitsReal = 16;

template <int G, class F>
void for_each_pair_tiled(const int *pairs, int m, F &f)
{
    const long long L = 1LL << (m / 2), q = L / G;
    const long long per = (m & 1) ? 4 : 2;  // ints per (h, j)
    // Entry (h, j), j > h, starts at row(h) + per * j.
    auto row = [&](long long h) { return per * (h * (L - 1) - h * (h - 1) / 2 - h - 1); };
    auto visit = [&](long long e) {
        f(pairs[e], pairs[e + 1]);
        if (per == 4)
            f(pairs[e + 2], pairs[e + 3]);
    };
    for (long long h0 = 0; h0 < q; ++h0) {
        long long rh[G];
        for (int k = 0; k < G; ++k)
            rh[k] = row(h0 + k * q);
        for (long long j0 = h0; j0 < q; ++j0) {
            long long rj[G];
            for (int k = 0; k < G; ++k)
                rj[k] = row(j0 + k * q);
            const int diag = j0 == h0 ? 1 : 0;
            for (int k = 0; k < G; ++k) {
                for (int kk = k + diag; kk < G; ++kk)  // j > h: in row h
                    visit(rh[k] + per * (j0 + kk * q));
                if (!diag)
                    for (int kk = 0; kk < k; ++kk)  // j < h: in row j
                        visit(rj[kk] + per * (h0 + k * q));
            }
        }
    }
}

template <class F>
void for_each_pair(const int *pairs, int m, bool complex, F &&f)
{
    if (m < (complex ? kTiledBitsComplex : kTiledBitsReal)) {
        for (const int *p = pairs; p[0] != 0; p += 2)
            f(p[0], p[1]);
    } else if (m % 2 == 0) {
        for_each_pair_tiled<8>(pairs, m, f);
    } else {
        for_each_pair_tiled<4>(pairs, m, f);
    }
}

template <bool Scale>
void permute(dsp_vector *v, int m, const int *pairs, const int *fixed, double s)
{
    double *d = v->data;
    if (v->complex) {
        for_each_pair(pairs, m, true, [d, s](int i, int r) { swap_complex<Scale>(d, i, r, s); });
        if (Scale)
            for (const int *f = fixed; *f != kFixedEnd; ++f) {
                d[2 * *f] *= s;
                d[2 * *f + 1] *= s;
            }
    } else {
        for_each_pair(pairs, m, false, [d, s](int i, int r) {
            const double a = d[i], b = d[r];
            d[i] = Scale ? b * s : b;
            d[r] = Scale ? a * s : a;
        });
        if (Scale)
            for (const int *f = fixed; *f != kFixedEnd; ++f)
                d[*f] *= s;
    }
}

// Bit-reversed copy of 2^m reals from src to dst (distinct blocks), scaled by s.
void permute_copy_real(const double *src, double *dst, int m, const int *pairs, const int *fixed,
                       double s)
{
    for_each_pair(pairs, m, false, [src, dst, s](int i, int r) {
        dst[i] = src[r] * s;
        dst[r] = src[i] * s;
    });
    for (const int *f = fixed; *f != kFixedEnd; ++f)
        dst[*f] = src[*f] * s;
}

// ---------------------------------------------------------------------------------------
// Complex split-radix butterflies. The recursion visits exactly the blocks that the
// split-radix index rule selects (an L-shaped butterfly on a block of b points, then the
// first half and the two last quarters as blocks of their own), depth first so that each
// block is finished while it is in cache. The twiddles of a block of b points are the table
// entries j * (N / b).
// ---------------------------------------------------------------------------------------

// a * b + c, fused where the target has fused multiply-add. The SIMD kernels fuse the same
// products, so they round exactly as this code does.
inline double mul_add(double a, double b, double c)
{
#if defined(__FMA__)
    return std::fma(a, b, c);
#else
    return a * b + c;
#endif
}

// (x + jy) times the triple t: e^(-j phi) forward, e^(+j phi) inverse, with three
// multiplications.
template <bool Inv>
inline void twiddle_mul(double &x, double &y, const double *t)
{
    const double s = t[0] * (x + y);
    const double re = mul_add(Inv ? t[1] : t[2], y, s);
    const double im = mul_add(Inv ? t[2] : t[1], x, s);
    x = re;
    y = im;
}

// L-shaped butterfly on the four quarters of a block of n points, for j in [j0, j1).
template <bool Inv>
void lbutterfly_scalar(double *x, long long n, const double *tw, long long stride, long long j0,
                       long long j1)
{
    const long long q = n / 2;  // doubles per quarter
    double *x0 = x, *x1 = x + q, *x2 = x + 2 * q, *x3 = x + 3 * q;
    for (long long j = j0; j < j1; ++j) {
        const long long o = 2 * j;
        const double r0 = x0[o], i0 = x0[o + 1], r1 = x1[o], i1 = x1[o + 1];
        const double r2 = x2[o], i2 = x2[o + 1], r3 = x3[o], i3 = x3[o + 1];
        x0[o] = r0 + r2;
        x0[o + 1] = i0 + i2;
        x1[o] = r1 + r3;
        x1[o + 1] = i1 + i3;
        const double dr02 = r0 - r2, di02 = i0 - i2, dr13 = r1 - r3, di13 = i1 - i3;
        // (x0 - x2) -/+ j (x1 - x3)
        double ar, ai, br, bi;
        if (!Inv) {
            ar = dr02 + di13;
            ai = di02 - dr13;
            br = dr02 - di13;
            bi = di02 + dr13;
        } else {
            ar = dr02 - di13;
            ai = di02 + dr13;
            br = dr02 + di13;
            bi = di02 - dr13;
        }
        if (j != 0) {
            const double *e = tw + 6 * j * stride;
            twiddle_mul<Inv>(ar, ai, e);
            twiddle_mul<Inv>(br, bi, e + 3);
        }
        x2[o] = ar;
        x2[o + 1] = ai;
        x3[o] = br;
        x3[o + 1] = bi;
    }
}

inline void butterfly2_scalar(double *x)
{
    const double r0 = x[0], i0 = x[1], r1 = x[2], i1 = x[3];
    x[0] = r0 + r1;
    x[1] = i0 + i1;
    x[2] = r0 - r1;
    x[3] = i0 - i1;
}

template <bool Inv>
void split_radix_scalar(double *x, long long n, const double *tw, long long stride)
{
    if (n >= 4) {
        lbutterfly_scalar<Inv>(x, n, tw, stride, 0, n / 4);
        split_radix_scalar<Inv>(x, n / 2, tw, 2 * stride);
        split_radix_scalar<Inv>(x + n, n / 4, tw, 4 * stride);
        split_radix_scalar<Inv>(x + 3 * n / 2, n / 4, tw, 4 * stride);
    } else if (n == 2) {
        butterfly2_scalar(x);
    }
}

#if defined(__AVX2__)

const char *const kSimdName = "avx2";

inline __m256d mul_add4(__m256d a, __m256d b, __m256d c)
{
#if defined(__FMA__)
    return _mm256_fmadd_pd(a, b, c);
#else
    return _mm256_add_pd(_mm256_mul_pd(a, b), c);
#endif
}

// The twiddles of two values of j: t0 holds (t0, t0) per value, tn the other two factors per
// value, in table order (t1, t2) or swapped (t2, t1) as in the register layout; u0 and un
// the same for 3t.
struct Twiddles2 {
    __m256d t0, tn, u0, un;
};

// Of j and j + 1 from the register layout of a stage.
inline Twiddles2 layout_twiddles2(const StageTwiddles &st, long long j)
{
    return {_mm256_loadu_pd(st.t0 + 2 * j), _mm256_loadu_pd(st.tn + 2 * j),
            _mm256_loadu_pd(st.u0 + 2 * j), _mm256_loadu_pd(st.un + 2 * j)};
}

inline __m256d blend_pair(const double *a, const double *b)
{
    return _mm256_blend_pd(_mm256_broadcast_sd(a), _mm256_broadcast_sd(b), 0xC);
}

inline __m256d blend_two(const double *a, const double *b)
{
    return _mm256_blend_pd(_mm256_castpd128_pd256(_mm_loadu_pd(a)),
                           _mm256_broadcast_pd(reinterpret_cast<const __m128d *>(b)), 0xC);
}

// From the triples of the table entries e0 and e1 (table order), by broadcast loads and
// blends, which need no shuffle unit.
inline Twiddles2 table_twiddles2(const double *e0, const double *e1)
{
    Twiddles2 w;
    w.t0 = blend_pair(e0, e1);
    w.tn = blend_two(e0 + 1, e1 + 1);
    w.u0 = blend_pair(e0 + 3, e1 + 3);
    w.un = blend_two(e0 + 4, e1 + 4);
    return w;
}

// Two complex values v = (x, y) times two twiddles: s = t0 (x + y) in both lanes of a value,
// then forward (s + t2 y, s + t1 x), inverse (s + t1 y, s + t2 x).
template <bool Inv, bool Swapped>
inline __m256d twiddle_mul2(__m256d v, __m256d t0, __m256d tn)
{
    const __m256d sw = _mm256_permute_pd(v, 0x5);
    const __m256d s = _mm256_mul_pd(t0, _mm256_add_pd(v, sw));
    if (Inv != Swapped)  // the factors line up with (y, x)
        return mul_add4(tn, sw, s);
    return _mm256_permute_pd(mul_add4(tn, v, s), 0x5);
}

// The L-shaped butterfly on two values of j held in a0 ... a3 (one register per quarter).
// first: the lower value is j = 0, which takes no multiplication.
template <bool Inv, bool Swapped>
inline void lbutterfly2(__m256d &a0, __m256d &a1, __m256d &a2, __m256d &a3, const Twiddles2 &w,
                        bool first)
{
    const __m256d d02 = _mm256_sub_pd(a0, a2), d13 = _mm256_sub_pd(a1, a3);
    a0 = _mm256_add_pd(a0, a2);
    a1 = _mm256_add_pd(a1, a3);
    // With p = (di13, dr13): (x0 - x2) - j (x1 - x3) = (dr02 + di13, di02 - dr13) and
    // (x0 - x2) + j (x1 - x3) = (dr02 - di13, di02 + dr13).
    const __m256d p = _mm256_permute_pd(d13, 0x5);
    const __m256d minus_j = _mm256_addsub_pd(d02, p);
#if defined(__FMA__)
    const __m256d plus_j = _mm256_fmsubadd_pd(d02, _mm256_set1_pd(1.0), p);  // exact d02 * 1
#else
    const __m256d plus_j =
        _mm256_add_pd(d02, _mm256_xor_pd(p, _mm256_set_pd(-0.0, 0.0, -0.0, 0.0)));
#endif
    const __m256d third = Inv ? minus_j : plus_j;
    const __m256d fourth = Inv ? plus_j : minus_j;
    a2 = twiddle_mul2<Inv, Swapped>(third, w.t0, w.tn);
    a3 = twiddle_mul2<Inv, Swapped>(fourth, w.u0, w.un);
    if (first) {
        a2 = _mm256_blend_pd(a2, third, 0x3);
        a3 = _mm256_blend_pd(a3, fourth, 0x3);
    }
}

// The 2-point butterfly on the two values of r.
inline __m256d butterfly2_reg(__m256d r)
{
    const __m256d neg_hi = _mm256_set_pd(-0.0, -0.0, 0.0, 0.0);
    return _mm256_add_pd(_mm256_permute2f128_pd(r, r, 0x01), _mm256_xor_pd(r, neg_hi));
}

// A block of 4 points in r0 = (x0, x1), r1 = (x2, x3): its L-shaped butterfly (no twiddles)
// and the 2-point butterfly on its first half.
template <bool Inv>
inline void block4_regs(__m256d &r0, __m256d &r1)
{
    // Forward: (d02 + t, d02 - t); inverse (d02 - t, d02 + t), t = (di13, -dr13).
    const __m256d signs =
        Inv ? _mm256_set_pd(-0.0, 0.0, 0.0, -0.0) : _mm256_set_pd(0.0, -0.0, -0.0, 0.0);
    const __m256d s = _mm256_add_pd(r0, r1), d = _mm256_sub_pd(r0, r1);
    const __m256d d02 = _mm256_permute2f128_pd(d, d, 0x00);
    const __m256d d13 = _mm256_permute2f128_pd(d, d, 0x11);
    r0 = butterfly2_reg(s);
    r1 = _mm256_add_pd(d02, _mm256_xor_pd(_mm256_permute_pd(d13, 0x5), signs));
}

// Four doubles from or to memory. Shifted: 16 bytes past a 32-byte boundary, where every
// other 32-byte access would straddle a cache line; two 16-byte accesses never do.
template <bool Shifted>
inline __m256d load4(const double *p)
{
    return Shifted ? _mm256_loadu2_m128d(p + 2, p) : _mm256_loadu_pd(p);
}

template <bool Shifted>
inline void store4(double *p, __m256d v)
{
    if (Shifted)
        _mm256_storeu2_m128d(p + 2, p, v);
    else
        _mm256_storeu_pd(p, v);
}

// Blocks of 8 and 16 points entirely in registers; l8 and l16 are the register layouts of
// the stages 8 and 16. Shifted: x is 16 bytes past a 32-byte boundary.
template <bool Inv, bool Shifted>
void block8_simd(double *x, const StageTwiddles &l8)
{
    __m256d r0 = load4<Shifted>(x), r1 = load4<Shifted>(x + 4);
    __m256d r2 = load4<Shifted>(x + 8), r3 = load4<Shifted>(x + 12);
    lbutterfly2<Inv, true>(r0, r1, r2, r3, layout_twiddles2(l8, 0), true);
    block4_regs<Inv>(r0, r1);
    store4<Shifted>(x, r0);
    store4<Shifted>(x + 4, r1);
    store4<Shifted>(x + 8, butterfly2_reg(r2));
    store4<Shifted>(x + 12, butterfly2_reg(r3));
}

template <bool Inv, bool Shifted>
void block16_simd(double *x, const StageTwiddles &l16, const StageTwiddles &l8)
{
    // Named registers: an array of vectors filled in a loop may be moved through memory.
    __m256d r0 = load4<Shifted>(x), r1 = load4<Shifted>(x + 4);
    __m256d r2 = load4<Shifted>(x + 8), r3 = load4<Shifted>(x + 12);
    __m256d r4 = load4<Shifted>(x + 16), r5 = load4<Shifted>(x + 20);
    __m256d r6 = load4<Shifted>(x + 24), r7 = load4<Shifted>(x + 28);
    lbutterfly2<Inv, true>(r0, r2, r4, r6, layout_twiddles2(l16, 0), true);
    lbutterfly2<Inv, true>(r1, r3, r5, r7, layout_twiddles2(l16, 2), false);
    lbutterfly2<Inv, true>(r0, r1, r2, r3, layout_twiddles2(l8, 0), true);
    block4_regs<Inv>(r0, r1);
    block4_regs<Inv>(r4, r5);
    block4_regs<Inv>(r6, r7);
    store4<Shifted>(x, r0);
    store4<Shifted>(x + 4, r1);
    store4<Shifted>(x + 8, butterfly2_reg(r2));
    store4<Shifted>(x + 12, butterfly2_reg(r3));
    store4<Shifted>(x + 16, r4);
    store4<Shifted>(x + 20, r5);
    store4<Shifted>(x + 24, r6);
    store4<Shifted>(x + 28, r7);
}

// The L-shaped butterfly on one value of j in 128-bit registers, rounding as lbutterfly2.
// t0, tn, u0, un point at the twiddles of j in the register layout; null for j = 0.
template <bool Inv>
inline void lbutterfly1(double *p, long long q, const double *t0, const double *tn,
                        const double *u0, const double *un)
{
    const __m128d a0 = _mm_loadu_pd(p), a1 = _mm_loadu_pd(p + q);
    const __m128d a2 = _mm_loadu_pd(p + 2 * q), a3 = _mm_loadu_pd(p + 3 * q);
    _mm_storeu_pd(p, _mm_add_pd(a0, a2));
    _mm_storeu_pd(p + q, _mm_add_pd(a1, a3));
    const __m128d d02 = _mm_sub_pd(a0, a2), d13 = _mm_sub_pd(a1, a3);
    const __m128d d31 = _mm_shuffle_pd(d13, d13, 0x1);
    const __m128d minus_j = _mm_addsub_pd(d02, d31);
#if defined(__FMA__)
    const __m128d plus_j = _mm_fmsubadd_pd(d02, _mm_set1_pd(1.0), d31);
#else
    const __m128d plus_j = _mm_add_pd(d02, _mm_xor_pd(d31, _mm_set_pd(-0.0, 0.0)));
#endif
    __m128d third = Inv ? minus_j : plus_j, fourth = Inv ? plus_j : minus_j;
    if (t0 != nullptr) {
        auto mul = [](__m128d v, const double *f0, const double *fn) {
            const __m128d sw = _mm_shuffle_pd(v, v, 0x1);
            const __m128d s = _mm_mul_pd(_mm_loadu_pd(f0), _mm_add_pd(v, sw));
            const __m128d tf = _mm_loadu_pd(fn);  // (t2, t1)
#if defined(__FMA__)
            return Inv ? _mm_shuffle_pd(_mm_fmadd_pd(tf, v, s), _mm_fmadd_pd(tf, v, s), 0x1)
                       : _mm_fmadd_pd(tf, sw, s);
#else
            const __m128d r =
                Inv ? _mm_add_pd(_mm_mul_pd(tf, v), s) : _mm_add_pd(_mm_mul_pd(tf, sw), s);
            return Inv ? _mm_shuffle_pd(r, r, 0x1) : r;
#endif
        };
        third = mul(third, t0, tn);
        fourth = mul(fourth, u0, un);
    }
    _mm_storeu_pd(p + 2 * q, third);
    _mm_storeu_pd(p + 3 * q, fourth);
}

// L-shaped butterfly on a block of n >= 32 points, two values of j at a time, with the
// twiddles of its stage from the register layout st (Swapped), or from the table. Shifted:
// the block starts 16 bytes past a 32-byte boundary; then the pairs are (1, 2), (3, 4), ...
// so that no access straddles a cache line, and j = 0 and j = n/4 - 1 are taken alone.
template <bool Inv, bool Swapped, bool Shifted>
inline void lbutterfly_pass(double *x, long long n, const double *tw, long long stride,
                            const StageTwiddles &st)
{
    const long long q = n / 2, n4 = n / 4;
    if (Shifted)
        lbutterfly1<Inv>(x, q, nullptr, nullptr, nullptr, nullptr);
    for (long long j = Shifted ? 1 : 0; j + 1 < n4; j += 2) {
        double *p = x + 2 * j;
        __m256d a0 = _mm256_loadu_pd(p), a1 = _mm256_loadu_pd(p + q);
        __m256d a2 = _mm256_loadu_pd(p + 2 * q), a3 = _mm256_loadu_pd(p + 3 * q);
        const Twiddles2 w = Swapped
                                ? layout_twiddles2(st, j)
                                : table_twiddles2(tw + 6 * j * stride, tw + 6 * (j + 1) * stride);
        lbutterfly2<Inv, Swapped>(a0, a1, a2, a3, w, !Shifted && j == 0);
        _mm256_storeu_pd(p, a0);
        _mm256_storeu_pd(p + q, a1);
        _mm256_storeu_pd(p + 2 * q, a2);
        _mm256_storeu_pd(p + 3 * q, a3);
    }
    if (Shifted) {
        const long long j = n4 - 1;
        if (Swapped) {
            lbutterfly1<Inv>(x + 2 * j, q, st.t0 + 2 * j, st.tn + 2 * j, st.u0 + 2 * j,
                             st.un + 2 * j);
        } else {
            const double *e = tw + 6 * j * stride;
            const double t[8] = {e[0], e[0], e[2], e[1], e[3], e[3], e[5], e[4]};
            lbutterfly1<Inv>(x + 2 * j, q, t, t + 2, t + 4, t + 6);
        }
    }
}

template <bool Inv>
void lbutterfly_simd(double *x, long long n, const double *tw, long long stride,
                     const double *layout)
{
    const bool shifted = (reinterpret_cast<std::uintptr_t>(x) & 31) == 16;
    const StageTwiddles none{};
    if (n <= kLayoutTop) {
        const StageTwiddles st = layout_stage(layout, n);
        if (shifted)
            lbutterfly_pass<Inv, true, true>(x, n, tw, stride, st);
        else
            lbutterfly_pass<Inv, true, false>(x, n, tw, stride, st);
    } else if (shifted) {
        lbutterfly_pass<Inv, false, true>(x, n, tw, stride, none);
    } else {
        lbutterfly_pass<Inv, false, false>(x, n, tw, stride, none);
    }
}

#elif defined(__SSE2__)

const char *const kSimdName = "sse2";

inline __m128d twiddle_mul1(__m128d v, __m128d t0, __m128d tp)
{
    const __m128d sw = _mm_shuffle_pd(v, v, 0x1);
    const __m128d s = _mm_mul_pd(t0, _mm_add_pd(v, sw));
#if defined(__FMA__)
    return _mm_fmadd_pd(tp, sw, s);
#else
    return _mm_add_pd(s, _mm_mul_pd(tp, sw));
#endif
}

template <bool Inv>
void lbutterfly_simd(double *x, long long n, const double *tw, long long stride, const double *)
{
    const long long q = n / 2, n4 = n / 4;
    const __m128d sign_im = _mm_set_pd(-0.0, 0.0);
    for (long long j = 0; j < n4; ++j) {
        double *p = x + 2 * j;
        const __m128d a0 = _mm_loadu_pd(p), a1 = _mm_loadu_pd(p + q);
        const __m128d a2 = _mm_loadu_pd(p + 2 * q), a3 = _mm_loadu_pd(p + 3 * q);
        _mm_storeu_pd(p, _mm_add_pd(a0, a2));
        _mm_storeu_pd(p + q, _mm_add_pd(a1, a3));
        const __m128d d02 = _mm_sub_pd(a0, a2), d13 = _mm_sub_pd(a1, a3);
        const __m128d t = _mm_xor_pd(_mm_shuffle_pd(d13, d13, 0x1), sign_im);
        __m128d third = Inv ? _mm_sub_pd(d02, t) : _mm_add_pd(d02, t);
        __m128d fourth = Inv ? _mm_add_pd(d02, t) : _mm_sub_pd(d02, t);
        if (j != 0) {
            const double *e = tw + 6 * j * stride;
            third = twiddle_mul1(third, _mm_set1_pd(e[0]),
                                 Inv ? _mm_set_pd(e[2], e[1]) : _mm_set_pd(e[1], e[2]));
            fourth = twiddle_mul1(fourth, _mm_set1_pd(e[3]),
                                  Inv ? _mm_set_pd(e[5], e[4]) : _mm_set_pd(e[4], e[5]));
        }
        _mm_storeu_pd(p + 2 * q, third);
        _mm_storeu_pd(p + 3 * q, fourth);
    }
}

#else

const char *const kSimdName = "scalar";

template <bool Inv>
void lbutterfly_simd(double *x, long long n, const double *tw, long long stride, const double *)
{
    lbutterfly_scalar<Inv>(x, n, tw, stride, 0, n / 4);
}

#endif

#if defined(__SSE2__)
// The block of 4 points: its L-shaped butterfly (no twiddles) and the 2-point butterfly on
// its first half.
template <bool Inv>
inline void block4_simd(double *x)
{
    const __m128d sign_im = _mm_set_pd(-0.0, 0.0);
    const __m128d a0 = _mm_loadu_pd(x), a1 = _mm_loadu_pd(x + 2);
    const __m128d a2 = _mm_loadu_pd(x + 4), a3 = _mm_loadu_pd(x + 6);
    const __m128d s02 = _mm_add_pd(a0, a2), s13 = _mm_add_pd(a1, a3);
    const __m128d d02 = _mm_sub_pd(a0, a2), d13 = _mm_sub_pd(a1, a3);
    const __m128d t = _mm_xor_pd(_mm_shuffle_pd(d13, d13, 0x1), sign_im);
    _mm_storeu_pd(x, _mm_add_pd(s02, s13));
    _mm_storeu_pd(x + 2, _mm_sub_pd(s02, s13));
    _mm_storeu_pd(x + 4, Inv ? _mm_sub_pd(d02, t) : _mm_add_pd(d02, t));
    _mm_storeu_pd(x + 6, Inv ? _mm_add_pd(d02, t) : _mm_sub_pd(d02, t));
}

inline void butterfly2_simd(double *x)
{
    const __m128d a = _mm_loadu_pd(x), b = _mm_loadu_pd(x + 2);
    _mm_storeu_pd(x, _mm_add_pd(a, b));
    _mm_storeu_pd(x + 2, _mm_sub_pd(a, b));
}
#else
template <bool Inv>
inline void block4_simd(double *x)
{
    lbutterfly_scalar<Inv>(x, 4, nullptr, 0, 0, 1);
    butterfly2_scalar(x);
}
inline void butterfly2_simd(double *x) { butterfly2_scalar(x); }
#endif

// layout: the register layout of the twiddles (AVX2 only; unused otherwise).
template <bool Inv>
void split_radix_simd(double *x, long long n, const double *tw, long long stride,
                      const double *layout)
{
#if defined(__AVX2__)
    if (n == 16 || n == 8) {
        const bool shifted = (reinterpret_cast<std::uintptr_t>(x) & 31) == 16;
        const StageTwiddles l8 = layout_stage(layout, 8);
        if (n == 8 && shifted)
            block8_simd<Inv, true>(x, l8);
        else if (n == 8)
            block8_simd<Inv, false>(x, l8);
        else if (shifted)
            block16_simd<Inv, true>(x, layout_stage(layout, 16), l8);
        else
            block16_simd<Inv, false>(x, layout_stage(layout, 16), l8);
        return;
    }
#endif
    if (n >= 8) {
        lbutterfly_simd<Inv>(x, n, tw, stride, layout);
        split_radix_simd<Inv>(x, n / 2, tw, 2 * stride, layout);
        split_radix_simd<Inv>(x + n, n / 4, tw, 4 * stride, layout);
        split_radix_simd<Inv>(x + 3 * n / 2, n / 4, tw, 4 * stride, layout);
    } else if (n == 4) {
        block4_simd<Inv>(x);
    } else if (n == 2) {
        butterfly2_simd(x);
    }
}

// ---------------------------------------------------------------------------------------
// Real-valued split-radix butterflies (decimation in time). Each block of n reals in
// bit-reversed order becomes its spectrum in half-complex order; a block is built from its
// first half and its two last quarters, then combined by the L-shaped butterfly.
// ---------------------------------------------------------------------------------------

// The kernels below are written once for T = double and, for four blocks at a time, for
// T = a vector of four doubles (one lane per block), with the same operations in each lane.
inline double splat(double c, double) { return c; }

// (x + jy) times the forward twiddle triple t (the twiddle_mul of T).
template <class T>
[[gnu::always_inline]] inline void real_twiddle_mul(T &x, T &y, const double *t)
{
    const T s = splat(t[0], T{}) * (x + y);
    const T re = mul_add(splat(t[2], T{}), y, s);
    const T im = mul_add(splat(t[1], T{}), x, s);
    x = re;
    y = im;
}

// The L-shaped butterfly of a block of n >= 4 reals at j = 0 and, for n >= 8, j = n/8.
template <class T>
[[gnu::always_inline]] inline void real_lbutterfly_edges(T *x, long long n)
{
    const long long n4 = n / 4, n8 = n / 8;
    {
        const T a1 = x[0], a3 = x[2 * n4], a4 = x[3 * n4];
        const T t1 = a4 + a3;
        x[3 * n4] = a4 - a3;
        x[2 * n4] = a1 - t1;
        x[0] = a1 + t1;
    }
    if (n4 == 1)
        return;
    T *y = x + n8;
    const T a1 = y[0], a2 = y[n4], a3 = y[2 * n4], a4 = y[3 * n4];
    const T t1 = (a3 + a4) * splat(kSqrtHalf, T{}), t2 = (a3 - a4) * splat(kSqrtHalf, T{});
    y[3 * n4] = a2 - t1;
    y[2 * n4] = -a2 - t1;
    y[n4] = a1 - t2;
    y[0] = a1 + t2;
}

// The L-shaped butterfly at one j, 0 < j < n/8 (n4 = n/4), with the twiddle entry e.
template <class T>
[[gnu::always_inline]] inline void real_lbutterfly_j(T *x, long long n4, long long j,
                                                     const double *e)
{
    T *p1 = x + j, *p2 = p1 + n4, *p3 = p2 + n4, *p4 = p3 + n4;
    T *p5 = x + n4 - j, *p6 = p5 + n4, *p7 = p6 + n4, *p8 = p7 + n4;
    T t1 = *p3, t2 = *p7, t3 = *p4, t4 = *p8;
    real_twiddle_mul(t1, t2, e);
    real_twiddle_mul(t3, t4, e + 3);
    const T t5 = t1 + t3, t6 = t2 + t4;
    const T d3 = t1 - t3, d4 = t2 - t4;
    const T x1 = *p1, x2 = *p2, x5 = *p5, x6 = *p6;
    *p8 = x6 + t6;
    *p3 = t6 - x6;
    *p4 = x2 - d3;
    *p7 = -x2 - d3;
    *p1 = x1 + t5;
    *p6 = x1 - t5;
    *p2 = x5 + d4;
    *p5 = x5 - d4;
}

void real_lbutterfly(double *x, long long n, const double *tw, long long stride)
{
    real_lbutterfly_edges(x, n);
    for (long long j = 1; j < n / 8; ++j)
        real_lbutterfly_j(x, n / 4, j, tw + 6 * j * stride);
}

void real_split_radix(double *x, long long n, const double *tw, long long stride)
{
    if (n >= 4) {
        real_split_radix(x, n / 2, tw, 2 * stride);
        real_split_radix(x + n / 2, n / 4, tw, 4 * stride);
        real_split_radix(x + 3 * n / 4, n / 4, tw, 4 * stride);
        real_lbutterfly(x, n, tw, stride);
    } else if (n == 2) {
        const double a = x[0], b = x[1];
        x[0] = a + b;
        x[1] = a - b;
    }
}

// The same recursion for blocks of up to 32 reals with the length known at compile time,
// which the compiler keeps in registers (the block and the table do not overlap).
template <int N, class T>
[[gnu::always_inline]] inline void real_fixed(T *v, const double *tw, long long stride)
{
    if constexpr (N >= 4) {
        real_fixed<N / 2>(v, tw, 2 * stride);
        real_fixed<N / 4>(v + N / 2, tw, 4 * stride);
        real_fixed<N / 4>(v + 3 * N / 4, tw, 4 * stride);
        real_lbutterfly_edges(v, N);
#pragma GCC unroll 4
        for (int j = 1; j < N / 8; ++j)
            real_lbutterfly_j(v, N / 4, j, tw + 6 * j * stride);
    } else if constexpr (N == 2) {
        const T a = v[0], b = v[1];
        v[0] = a + b;
        v[1] = a - b;
    }
}

template <int N>
void real_block(double *__restrict x, const double *__restrict tw, long long stride)
{
    real_fixed<N>(x, tw, stride);
}

#if defined(__AVX2__)

// Four values of j of the L-shaped butterfly of a block of reals with quarters of n4, from
// j (j + 3 <= n/8), with the twiddles from the six streams at rl. The members p5 ... p8 of
// four values of j are four consecutive reals in descending order.
inline void real_lbutterfly4(double *x, long long n4, long long j, const double *rl, long long len)
{
    const __m256d neg = _mm256_set1_pd(-0.0);
    auto rev = [](__m256d v) { return _mm256_permute4x64_pd(v, 0x1B); };
    auto tw = [rl, len, j](int f) { return _mm256_loadu_pd(rl + f * len + j); };
    double *f = x + j, *r = x + n4 - j - 3;
    const __m256d x1 = _mm256_loadu_pd(f), x2 = _mm256_loadu_pd(f + n4);
    const __m256d x3 = _mm256_loadu_pd(f + 2 * n4), x4 = _mm256_loadu_pd(f + 3 * n4);
    const __m256d x5 = rev(_mm256_loadu_pd(r)), x6 = rev(_mm256_loadu_pd(r + n4));
    const __m256d x7 = rev(_mm256_loadu_pd(r + 2 * n4)), x8 = rev(_mm256_loadu_pd(r + 3 * n4));
    // (x3 + j x7) and (x4 + j x8) times the twiddles of t and 3t.
    const __m256d s = _mm256_mul_pd(tw(0), _mm256_add_pd(x3, x7));
    const __m256d a1 = mul_add4(tw(2), x7, s), a2 = mul_add4(tw(1), x3, s);
    const __m256d s3 = _mm256_mul_pd(tw(3), _mm256_add_pd(x4, x8));
    const __m256d a3 = mul_add4(tw(5), x8, s3), a4 = mul_add4(tw(4), x4, s3);
    const __m256d t5 = _mm256_add_pd(a1, a3), t6 = _mm256_add_pd(a2, a4);
    const __m256d d3 = _mm256_sub_pd(a1, a3), d4 = _mm256_sub_pd(a2, a4);
    _mm256_storeu_pd(r + 3 * n4, rev(_mm256_add_pd(x6, t6)));
    _mm256_storeu_pd(f + 2 * n4, _mm256_sub_pd(t6, x6));
    _mm256_storeu_pd(f + 3 * n4, _mm256_sub_pd(x2, d3));
    _mm256_storeu_pd(r + 2 * n4, rev(_mm256_sub_pd(_mm256_xor_pd(x2, neg), d3)));
    _mm256_storeu_pd(f, _mm256_add_pd(x1, t5));
    _mm256_storeu_pd(r + n4, rev(_mm256_sub_pd(x1, t5)));
    _mm256_storeu_pd(f + n4, _mm256_add_pd(x5, d4));
    _mm256_storeu_pd(r, rev(_mm256_sub_pd(x5, d4)));
}

// The L-shaped butterfly of a block of n >= 64 reals, four values of j at a time with the
// twiddles of its stage in the real register layout, or one at a time from the table when
// rl is null. The values j = 1 ... n/8 - 1 come in vectors from j = 1; the last one reaches
// j = n/8, whose members coincide with their mirrors: it takes the general formula there,
// and the values of j = n/8, computed from their inputs beforehand, overwrite it.
void real_lbutterfly_simd(double *x, long long n, const double *tw, long long stride,
                          const double *rl)
{
    if (rl == nullptr) {
        real_lbutterfly(x, n, tw, stride);
        return;
    }
    const long long n4 = n / 4, n8 = n / 8, len = real_stage_stream(n);
    double *y = x + n8;
    const double a1 = y[0], a2 = y[n4], a3 = y[2 * n4], a4 = y[3 * n4];
    const double t1 = (a3 + a4) * kSqrtHalf, t2 = (a3 - a4) * kSqrtHalf;
    {
        const double b1 = x[0], b3 = x[2 * n4], b4 = x[3 * n4];
        const double u1 = b4 + b3;
        x[3 * n4] = b4 - b3;
        x[2 * n4] = b1 - u1;
        x[0] = b1 + u1;
    }
    for (long long j = 1; j < n8; j += 4)
        real_lbutterfly4(x, n4, j, rl, len);
    y[3 * n4] = a2 - t1;
    y[2 * n4] = -a2 - t1;
    y[n4] = a1 - t2;
    y[0] = a1 + t2;
}

#else

void real_lbutterfly_simd(double *x, long long n, const double *tw, long long stride,
                          const double *)
{
    real_lbutterfly(x, n, tw, stride);
}

#endif

#if defined(__AVX2__)

// One lane per block: four blocks of the same length go through real_fixed at once.
struct V4 {
    __m256d v;
};
inline V4 operator+(V4 a, V4 b) { return {_mm256_add_pd(a.v, b.v)}; }
inline V4 operator-(V4 a, V4 b) { return {_mm256_sub_pd(a.v, b.v)}; }
inline V4 operator*(V4 a, V4 b) { return {_mm256_mul_pd(a.v, b.v)}; }
inline V4 operator-(V4 a) { return {_mm256_xor_pd(a.v, _mm256_set1_pd(-0.0))}; }
inline V4 mul_add(V4 a, V4 b, V4 c) { return {mul_add4(a.v, b.v, c.v)}; }
inline V4 splat(double c, V4) { return {_mm256_set1_pd(c)}; }

// Elements i ... i + 3 of four blocks, transposed: v[k] holds element i + k of every block.
inline void transpose4(__m256d a0, __m256d a1, __m256d a2, __m256d a3, V4 *v)
{
    const __m256d t0 = _mm256_unpacklo_pd(a0, a1), t1 = _mm256_unpackhi_pd(a0, a1);
    const __m256d t2 = _mm256_unpacklo_pd(a2, a3), t3 = _mm256_unpackhi_pd(a2, a3);
    v[0].v = _mm256_permute2f128_pd(t0, t2, 0x20);
    v[1].v = _mm256_permute2f128_pd(t1, t3, 0x20);
    v[2].v = _mm256_permute2f128_pd(t0, t2, 0x31);
    v[3].v = _mm256_permute2f128_pd(t1, t3, 0x31);
}

// Four blocks of N reals read from src[k] and written to dst[k] (the same or distinct).
template <int N>
void real_block4(const double *const *src, double *const *dst, const double *tw, long long stride)
{
    V4 v[N];
#pragma GCC unroll 8
    for (int i = 0; i < N; i += 4)
        transpose4(_mm256_loadu_pd(src[0] + i), _mm256_loadu_pd(src[1] + i),
                   _mm256_loadu_pd(src[2] + i), _mm256_loadu_pd(src[3] + i), v + i);
    real_fixed<N>(v, tw, stride);
#pragma GCC unroll 8
    for (int i = 0; i < N; i += 4) {
        V4 o[4];
        transpose4(v[i].v, v[i + 1].v, v[i + 2].v, v[i + 3].v, o);
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k)
            _mm256_storeu_pd(dst[k] + i, o[k].v);
    }
}

// The blocks of N = 32 or 16 reals below a block of 64 or more (the leaves of the
// recursion) are independent of each other; they are collected and transformed four at a
// time, read from one block and written to another (or the same).
template <int N>
struct LeafBatch {
    const double *src[4];
    double *dst[4];
    int count = 0;
    long long stride = 0;  // the same for every block of N reals

    void add(const double *s, double *d, const double *tw, long long st)
    {
        src[count] = s;
        dst[count] = d;
        stride = st;
        if (++count == 4) {
            real_block4<N>(src, dst, tw, stride);
            count = 0;
        }
    }
    void finish(const double *tw)
    {
        for (int i = 0; i < count; ++i) {
            if (dst[i] != src[i])
                std::memcpy(dst[i], src[i], N * sizeof(double));
            real_block<N>(dst[i], tw, stride);
        }
        count = 0;
    }
};

struct RealLeaves {
    LeafBatch<32> b32;
    LeafBatch<16> b16;
};

void real_collect_leaves(const double *src, double *dst, long long n, const double *tw,
                         long long stride, RealLeaves &l)
{
    if (n == 32) {
        l.b32.add(src, dst, tw, stride);
    } else if (n == 16) {
        l.b16.add(src, dst, tw, stride);
    } else {
        real_collect_leaves(src, dst, n / 2, tw, 2 * stride, l);
        real_collect_leaves(src + n / 2, dst + n / 2, n / 4, tw, 4 * stride, l);
        real_collect_leaves(src + 3 * n / 4, dst + 3 * n / 4, n / 4, tw, 4 * stride, l);
    }
}

// The L-shaped butterflies of the blocks of 64 reals and more, once their leaves are done.
void real_upper_levels(double *x, long long n, const double *tw, long long stride,
                       const double *rlayout)
{
    if (n < 64)
        return;
    real_upper_levels(x, n / 2, tw, 2 * stride, rlayout);
    real_upper_levels(x + n / 2, n / 4, tw, 4 * stride, rlayout);
    real_upper_levels(x + 3 * n / 4, n / 4, tw, 4 * stride, rlayout);
    real_lbutterfly_simd(x, n, tw, stride, real_layout_stage(rlayout, n));
}

// Blocks up to this many reals (16 KiB) have their leaves done first, then their upper
// levels, while the block stays in the first-level cache.
constexpr long long kRealLeafGroup = 2048;

// Every level of a block of n >= 64 reals below its own L-shaped butterfly, and that one
// too when with_own; the leaves read src and write dst, the rest runs in place on dst.
void real_levels(const double *src, double *dst, long long n, const double *tw, long long stride,
                 const double *rlayout, bool with_own)
{
    if (n <= kRealLeafGroup) {
        RealLeaves l;
        real_collect_leaves(src, dst, n, tw, stride, l);
        l.b32.finish(tw);
        l.b16.finish(tw);
        real_upper_levels(dst, n / 2, tw, 2 * stride, rlayout);
        real_upper_levels(dst + n / 2, n / 4, tw, 4 * stride, rlayout);
        real_upper_levels(dst + 3 * n / 4, n / 4, tw, 4 * stride, rlayout);
    } else {
        real_levels(src, dst, n / 2, tw, 2 * stride, rlayout, true);
        real_levels(src + n / 2, dst + n / 2, n / 4, tw, 4 * stride, rlayout, true);
        real_levels(src + 3 * n / 4, dst + 3 * n / 4, n / 4, tw, 4 * stride, rlayout, true);
    }
    if (with_own)
        real_lbutterfly_simd(dst, n, tw, stride, real_layout_stage(rlayout, n));
}

// Two complex values per register from four real and four imaginary parts, stored at o in
// ascending (Desc false) or descending order of the lanes; Split: as 16-byte stores, for an
// o 16 bytes off a 32-byte boundary.
template <bool Desc, bool Split>
inline void store_bins(double *o, __m256d re, __m256d im)
{
    const __m256d lo = _mm256_unpacklo_pd(re, im);  // bins 0 and 2
    const __m256d hi = _mm256_unpackhi_pd(re, im);  // bins 1 and 3
    if (Split) {
        const __m128d b0 = _mm256_castpd256_pd128(lo), b1 = _mm256_castpd256_pd128(hi);
        const __m128d b2 = _mm256_extractf128_pd(lo, 1), b3 = _mm256_extractf128_pd(hi, 1);
        _mm_storeu_pd(o, Desc ? b3 : b0);
        _mm_storeu_pd(o + 2, Desc ? b2 : b1);
        _mm_storeu_pd(o + 4, Desc ? b1 : b2);
        _mm_storeu_pd(o + 6, Desc ? b0 : b3);
    } else if (Desc) {
        _mm256_storeu_pd(o, _mm256_permute2f128_pd(hi, lo, 0x31));
        _mm256_storeu_pd(o + 4, _mm256_permute2f128_pd(hi, lo, 0x20));
    } else {
        _mm256_storeu_pd(o, _mm256_permute2f128_pd(lo, hi, 0x20));
        _mm256_storeu_pd(o + 4, _mm256_permute2f128_pd(lo, hi, 0x31));
    }
}

// The L-shaped butterfly of a whole real transform of n >= 64 points at w (twiddles of the
// stage at rl), writing the bins 0 ... n/2 interleaved to out (not overlapping w) instead
// of the half-complex order. The bins j, n/4 + j (ascending with j) and n/4 - j, n/2 - j
// (descending) of four values of j are stored together; OutShifted: out is 16 bytes off a
// 32-byte boundary, where the descending ones would straddle cache lines, else the
// ascending ones do.
template <bool OutShifted>
void real_top_bins(const double *w, double *out, long long n, const double *rl)
{
    const long long n4 = n / 4, n8 = n / 8, len = real_stage_stream(n);
    {
        const double a1 = w[0], a2 = w[n4], a3 = w[2 * n4], a4 = w[3 * n4];
        const double t1 = a4 + a3;
        out[0] = a1 + t1;
        out[1] = 0.0;
        out[4 * n4] = a1 - t1;  // bin n/2
        out[4 * n4 + 1] = 0.0;
        out[2 * n4] = a2;  // bin n/4
        out[2 * n4 + 1] = a4 - a3;
    }
    const __m256d neg = _mm256_set1_pd(-0.0);
    auto rev = [](__m256d v) { return _mm256_permute4x64_pd(v, 0x1B); };
    for (long long j = 1; j < n8; j += 4) {
        auto tw = [rl, len, j](int f) { return _mm256_loadu_pd(rl + f * len + j); };
        const double *f = w + j, *r = w + n4 - j - 3;
        const __m256d x1 = _mm256_loadu_pd(f), x2 = _mm256_loadu_pd(f + n4);
        const __m256d x3 = _mm256_loadu_pd(f + 2 * n4), x4 = _mm256_loadu_pd(f + 3 * n4);
        const __m256d x5 = rev(_mm256_loadu_pd(r)), x6 = rev(_mm256_loadu_pd(r + n4));
        const __m256d x7 = rev(_mm256_loadu_pd(r + 2 * n4));
        const __m256d x8 = rev(_mm256_loadu_pd(r + 3 * n4));
        const __m256d s = _mm256_mul_pd(tw(0), _mm256_add_pd(x3, x7));
        const __m256d a1 = mul_add4(tw(2), x7, s), a2 = mul_add4(tw(1), x3, s);
        const __m256d s3 = _mm256_mul_pd(tw(3), _mm256_add_pd(x4, x8));
        const __m256d a3 = mul_add4(tw(5), x8, s3), a4 = mul_add4(tw(4), x4, s3);
        const __m256d t5 = _mm256_add_pd(a1, a3), t6 = _mm256_add_pd(a2, a4);
        const __m256d d3 = _mm256_sub_pd(a1, a3), d4 = _mm256_sub_pd(a2, a4);
        store_bins<false, !OutShifted>(out + 2 * j, _mm256_add_pd(x1, t5), _mm256_add_pd(x6, t6));
        store_bins<false, !OutShifted>(out + 2 * (n4 + j), _mm256_add_pd(x5, d4),
                                       _mm256_sub_pd(_mm256_xor_pd(x2, neg), d3));
        store_bins<true, OutShifted>(out + 2 * (n4 - j - 3), _mm256_sub_pd(x5, d4),
                                     _mm256_sub_pd(x2, d3));
        store_bins<true, OutShifted>(out + 2 * (2 * n4 - j - 3), _mm256_sub_pd(x1, t5),
                                     _mm256_sub_pd(t6, x6));
    }
    // j = n/8 last: the vector that reached it wrote bins n/8 and 3n/8 from the general
    // formula.
    const double *y = w + n8;
    const double a1 = y[0], a2 = y[n4], a3 = y[2 * n4], a4 = y[3 * n4];
    const double t1 = (a3 + a4) * kSqrtHalf, t2 = (a3 - a4) * kSqrtHalf;
    out[2 * n8] = a1 + t2;
    out[2 * n8 + 1] = a2 - t1;
    out[6 * n8] = a1 - t2;
    out[6 * n8 + 1] = -a2 - t1;
}

#endif

// rlayout: the real register layout of the twiddles (AVX2 only; unused otherwise).
void real_split_radix_simd(double *x, long long n, const double *tw, long long stride,
                           const double *rlayout)
{
    switch (n) {
    case 32:
        real_block<32>(x, tw, stride);
        return;
    case 16:
        real_block<16>(x, tw, stride);
        return;
    case 8:
        real_block<8>(x, tw, stride);
        return;
    case 4:
        real_block<4>(x, tw, stride);
        return;
    case 2:
        real_block<2>(x, tw, stride);
        return;
    default:
        break;
    }
#if defined(__AVX2__)
    real_levels(x, x, n, tw, stride, rlayout, true);
#else
    real_split_radix_simd(x, n / 2, tw, 2 * stride, rlayout);
    real_split_radix_simd(x + n / 2, n / 4, tw, 4 * stride, rlayout);
    real_split_radix_simd(x + 3 * n / 4, n / 4, tw, 4 * stride, rlayout);
    real_lbutterfly_simd(x, n, tw, stride, real_layout_stage(rlayout, n));
#endif
}

// ---------------------------------------------------------------------------------------
// Transform steps shared by the exports.
// ---------------------------------------------------------------------------------------

// Complex FFT of v (complex, n = 2^m >= 4 points) with its tables already fetched.
void fft_core(dsp_vector *v, int m, const double *tw, const int *pairs, const int *fixed,
              bool inverse)
{
    const long long n = 1LL << m;
    const double *layout = tw + layout_offset(tw, n);
    if (inverse) {
        split_radix_simd<true>(v->data, n, tw, 1, layout);
        permute<false>(v, m, pairs, fixed, 1.0);
    } else {
        split_radix_simd<false>(v->data, n, tw, 1, layout);
        permute<true>(v, m, pairs, fixed, 1.0 / static_cast<double>(n));
    }
}

[[nodiscard]] int fft(dsp_vector *v, int inverse)
{
    const int n = v->points;
    if (!is_pow2(n))
        return -1;
    const double spacing = transform_spacing(n, v->delta);
    if (n == 1) {
        v->delta = spacing;
        return 0;
    }
    if (n == 2) {
        if (dspi_rtoc(v) != 0)
            return -1;
        if (!inverse)
            dspi_scale(v, 0.5);
        butterfly2_scalar(v->data);
        v->delta = spacing;
        return 0;
    }
    const int m = log2_exact(n);
    const double *tw = dsp::fft::twiddles(m);
    const int *pairs = nullptr, *fixed = nullptr;
    if (tw == nullptr || !bitrev_tables(m, !inverse, &pairs, &fixed))
        return -1;
    if (dspi_rtoc(v) != 0)
        return -1;
    fft_core(v, m, tw, pairs, fixed, inverse != 0);
    v->delta = spacing;
    return 0;
}

// ---------------------------------------------------------------------------------------
// Any-length DFT by the chirp-z method: one cached slot holding the chirp of the last length
// and direction and the transformed kernel. Alternating two lengths rebuilds it every call;
// alternating directions of one length only turns the kernel around.
// ---------------------------------------------------------------------------------------

struct ChirpSlot {
    dsp_vector chirp;   // N points: e^(-j pi n^2 / N), conjugated for the inverse
    dsp_vector kernel;  // M points: the unscaled inverse FFT of the conjugated chirp
    int n = 0;          // 0: nothing valid cached
    int inverse = 0;
};
ChirpSlot g_chirp;

int release_chirp()
{
    dsp_destroy(&g_chirp.chirp);
    dsp_destroy(&g_chirp.kernel);
    g_chirp.n = 0;
    g_chirp.inverse = 0;
    return 0;
}

void conj_all(dsp_vector *v)
{
    double *d = v->data;
    for (long long i = 0; i < v->points; ++i)
        d[2 * i + 1] = -d[2 * i + 1];
}

// Brings the slot to length n and direction inverse; false when storage fails (the slot is
// then empty and the next call starts from nothing).
[[nodiscard]] bool prepare_chirp(int n, int inverse, long long M)
{
    ChirpSlot &c = g_chirp;
    if (c.n == n && c.inverse == inverse)
        return true;
    dsp::register_cache(dsp::CacheSlot::Chirp, release_chirp);
    const bool same_n = c.n == n;
    if (c.n != 0 && c.inverse)
        conj_all(&c.chirp);
    c.n = 0;  // invalid until complete
    const int old_points = c.chirp.points, old_complex = c.chirp.complex;
    c.chirp.points = n;
    c.chirp.complex = 1;
    if (dsp_realloc(&c.chirp, old_points, old_complex) != 0)
        return false;
    if (!same_n) {
        long long q = 0;
        const long long two_n = 2LL * n;
        for (long long i = 0; i < n; ++i) {
            if (i > 0)
                q = (q + 2 * i - 1) % two_n;
            const double a = dsp::kPi * static_cast<double>(q) / static_cast<double>(n);
            cplx(&c.chirp, i)[0] = std::cos(a);
            cplx(&c.chirp, i)[1] = -std::sin(a);
        }
    }
    if (inverse)
        conj_all(&c.chirp);
    if (same_n) {
        // Only the direction changed: K_new[l] = conj(K_old[M - l]) scaled by N or 1/N.
        double *k = c.kernel.data;
        conj_all(&c.kernel);
        for (long long lo = 1, hi = M - 1; lo < hi; ++lo, --hi)
            for (int part = 0; part < 2; ++part) {
                const double t = k[2 * lo + part];
                k[2 * lo + part] = k[2 * hi + part];
                k[2 * hi + part] = t;
            }
        dspi_scale(&c.kernel, inverse ? static_cast<double>(n) : 1.0 / static_cast<double>(n));
    } else {
        c.kernel.points = static_cast<int>(M);
        c.kernel.complex = 1;
        if (dsp_alloc(&c.kernel) != 0)
            return false;
        double *k = c.kernel.data;
        std::memset(k, 0, static_cast<size_t>(2 * M) * sizeof(double));
        k[0] = 1.0;
        for (long long i = 1; i < n; ++i) {
            const double re = cplx(&c.chirp, i)[0], im = -cplx(&c.chirp, i)[1];
            k[2 * i] = re;
            k[2 * i + 1] = im;
            k[2 * (M - i)] = re;
            k[2 * (M - i) + 1] = im;
        }
        if (!inverse)
            dspi_scale(&c.kernel, 1.0 / static_cast<double>(n));
        c.kernel.delta = 1.0;
        if (fft(&c.kernel, 1) != 0)
            return false;
    }
    c.n = n;
    c.inverse = inverse;
    return true;
}

// o <- z c for complex values: (x + jy)(u + jv) = (xu - yv, yu + xv), each product rounded,
// as the element-wise product of two vectors. o may be z.
#if defined(__SSE3__)
inline void cmul_to(double *o, __m128d z, const double *c)
{
    const __m128d cc = _mm_loadu_pd(c);
    const __m128d p = _mm_mul_pd(z, _mm_movedup_pd(cc));
    const __m128d q = _mm_mul_pd(_mm_shuffle_pd(z, z, 0x1), _mm_unpackhi_pd(cc, cc));
    _mm_storeu_pd(o, _mm_addsub_pd(p, q));
}
inline __m128d load_complex(const double *p) { return _mm_loadu_pd(p); }
inline __m128d scale_complex(__m128d z, double s) { return _mm_mul_pd(z, _mm_set1_pd(s)); }
#else
struct Complex2 {
    double re, im;
};
inline void cmul_to(double *o, Complex2 z, const double *c)
{
    const double u = c[0], w = c[1];
    const double re = z.re * u - z.im * w, im = z.im * u + z.re * w;
    o[0] = re;
    o[1] = im;
}
inline Complex2 load_complex(const double *p) { return {p[0], p[1]}; }
inline Complex2 scale_complex(Complex2 z, double s) { return {z.re * s, z.im * s}; }
#endif

#if defined(__AVX2__)
// Two such products at once, one per 128-bit lane.
inline __m256d cmul2(__m256d z, __m256d c)
{
    const __m256d p = _mm256_mul_pd(z, _mm256_movedup_pd(c));
    const __m256d q = _mm256_mul_pd(_mm256_permute_pd(z, 0x5), _mm256_permute_pd(c, 0xF));
    return _mm256_addsub_pd(p, q);
}
#endif

// x[k] <- x[k] c[k] for k < n.
void cmul_run(double *x, const double *c, long long n)
{
    long long k = 0;
#if defined(__AVX2__)
    for (; k + 2 <= n; k += 2)
        _mm256_storeu_pd(x + 2 * k, cmul2(_mm256_loadu_pd(x + 2 * k), _mm256_loadu_pd(c + 2 * k)));
#endif
    for (; k < n; ++k)
        cmul_to(x + 2 * k, load_complex(x + 2 * k), c + 2 * k);
}

// v <- v * chirp (element-wise) and the zero padding to M points, in one pass; false when
// v cannot grow.
[[nodiscard]] bool chirp_mul_pad(dsp_vector *v, const double *c, int n, long long M)
{
    const int was_complex = v->complex;
    v->points = static_cast<int>(M);
    v->complex = 1;
    if (dsp_realloc(v, n, was_complex) != 0)
        return false;
    double *d = v->data;
    if (was_complex) {
        cmul_run(d, c, n);
    } else {
        for (long long k = n - 1; k >= 0; --k) {  // from the top: the reals move up
            const double x = d[k];
            d[2 * k] = x * c[2 * k];
            d[2 * k + 1] = x * c[2 * k + 1];
        }
    }
    std::memset(d + 2 * n, 0, static_cast<size_t>(2 * (M - n)) * sizeof(double));
    return true;
}

// The reordering that ends a complex FFT of 2^m points fused with the element-wise product
// that follows it in the chirp-z method: x[k] <- (x[r(k)] s) c[k] (Scale) or x[r(k)] c[k],
// for k < keep. The values from keep on are left undefined: the caller cuts them off.
template <bool Scale>
void permute_mul(double *x, int m, const int *pairs, const int *fixed, double s, const double *c,
                 long long keep)
{
    for_each_pair(pairs, m, true, [x, s, c, keep](int i, int r) {
#if defined(__AVX2__)
        if (r < keep && i < keep) {  // both products in one register: b c_i low, a c_r high
            __m256d z = _mm256_loadu2_m128d(x + 2 * i, x + 2 * r);
            if (Scale)
                z = _mm256_mul_pd(z, _mm256_set1_pd(s));
            const __m256d p = cmul2(z, _mm256_loadu2_m128d(c + 2 * r, c + 2 * i));
            _mm256_storeu2_m128d(x + 2 * r, x + 2 * i, p);
            return;
        }
#endif
        const auto a = load_complex(x + 2 * i), b = load_complex(x + 2 * r);
        if (i < keep)
            cmul_to(x + 2 * i, Scale ? scale_complex(b, s) : b, c + 2 * i);
        if (r < keep)
            cmul_to(x + 2 * r, Scale ? scale_complex(a, s) : a, c + 2 * r);
    });
    for (const int *f = fixed; *f != kFixedEnd; ++f)
        if (*f < keep) {
            const auto z = load_complex(x + 2 * *f);
            cmul_to(x + 2 * *f, Scale ? scale_complex(z, s) : z, c + 2 * *f);
        }
}

constexpr int kSeparateProductBits = 14;  // M = 2^14: 256 KiB each for v and the kernel

[[nodiscard]] int chirp_dft(dsp_vector *v, int inverse)
{
    const int n = v->points;
    // M = the smallest power of two >= 2N - 2.
    long long M = 4;
    while (M < 2LL * n - 2)
        M *= 2;
    if (M > (1LL << kMaxLog2))
        return -1;
    const double delta = v->delta;
    // The tables of length M first, so that a failing cache leaves v untouched.
    const int *pairs = nullptr, *fixed = nullptr;
    const int mm = log2_exact(M);
    const double *tw = dsp::fft::twiddles(mm);
    if (tw == nullptr || !bitrev_tables(mm, true, &pairs, &fixed))
        return -1;
    if (!prepare_chirp(n, inverse != 0 ? 1 : 0, M))
        return -1;
    ChirpSlot &c = g_chirp;
    // v * chirp, padded; the inverse FFT and the product by the kernel; the forward FFT and
    // the product by the chirp of the n points kept. While v and the kernel fit the cache
    // together, each product is fused with the reordering before it; above, the scattered
    // reads of the kernel cost more than a pass of their own.
    if (!chirp_mul_pad(v, c.chirp.data, n, M))
        return -1;
    const double *layout = tw + layout_offset(tw, M);
    const double s = 1.0 / static_cast<double>(M);
    split_radix_simd<true>(v->data, M, tw, 1, layout);
    if (mm < kSeparateProductBits) {
        permute_mul<false>(v->data, mm, pairs, fixed, 1.0, c.kernel.data, M);
        split_radix_simd<false>(v->data, M, tw, 1, layout);
        permute_mul<true>(v->data, mm, pairs, fixed, s, c.chirp.data, n);
    } else {
        permute<false>(v, mm, pairs, fixed, 1.0);
        cmul_run(v->data, c.kernel.data, M);
        split_radix_simd<false>(v->data, M, tw, 1, layout);
        permute<true>(v, mm, pairs, fixed, s);
        cmul_run(v->data, c.chirp.data, n);
    }
    v->points = n;
    v->delta = transform_spacing(n, delta);
    return 0;
}

// ---------------------------------------------------------------------------------------
// DCT: one cached slot with the cosine table of the last length and a real work vector.
// ---------------------------------------------------------------------------------------

struct DctSlot {
    dsp_vector cosines;  // (cos(pi k / 2N), sin(pi k / 2N)) for k = 1 ... (N - 1) / 2
    dsp_vector work;
    int n = 0;
};
DctSlot g_dct;

int release_dct()
{
    dsp_destroy(&g_dct.cosines);
    dsp_destroy(&g_dct.work);
    g_dct.n = 0;
    return 0;
}

[[nodiscard]] bool prepare_dct(int n)
{
    DctSlot &s = g_dct;
    dsp::register_cache(dsp::CacheSlot::DctTables, release_dct);
    if (s.n != n) {
        s.n = 0;
        const int count = (n - 1) / 2;
        s.cosines.points = count;
        s.cosines.complex = 1;
        if (dsp_alloc(&s.cosines) != 0)
            return false;
        for (int k = 1; k <= count; ++k) {
            const double a = dsp::kPi * k / (2.0 * n);
            cplx(&s.cosines, k - 1)[0] = std::cos(a);
            cplx(&s.cosines, k - 1)[1] = std::sin(a);
        }
    }
    // The work vector gets room for the complex spectrum of n points up front.
    s.work.points = n;
    s.work.complex = 1;
    if (dsp_alloc(&s.work) != 0) {
        s.n = 0;
        return false;
    }
    s.n = n;
    return true;
}

}  // namespace

namespace dsp::fft {

const char *simd_name() { return kSimdName; }

const double *twiddles(int m)
{
    if (m < 2 || m > kMaxLog2)
        return nullptr;
    dsp_vector &t = g_twiddles[m];
    if (t.points == 0) {
        const long long n = 1LL << m;
        dsp_vector fresh;
        dsp_init(&fresh);
        fresh.points = static_cast<int>(3 * n / 2 + layout_doubles(n));
        if (dsp_alloc(&fresh) != 0)
            return nullptr;
        fill_twiddles(fresh.data, n);
        if (layout_doubles(n) > 0)
            fill_layout(fresh.data, fresh.data + layout_offset(fresh.data, n), n);
        t = fresh;
        register_cache(CacheSlot::Twiddles, release_twiddles);
    }
    return t.data;
}

void complex_butterflies(double *x, int n, const double *tw, bool inverse, Kernels k)
{
    if (k == Kernels::Simd) {
        const double *layout = n >= 8 ? tw + layout_offset(tw, n) : nullptr;
        if (inverse)
            split_radix_simd<true>(x, n, tw, 1, layout);
        else
            split_radix_simd<false>(x, n, tw, 1, layout);
    } else {
        if (inverse)
            split_radix_scalar<true>(x, n, tw, 1);
        else
            split_radix_scalar<false>(x, n, tw, 1);
    }
}

void real_butterflies(double *x, int n, const double *tw, Kernels k)
{
    if (k == Kernels::Simd)
        real_split_radix_simd(x, n, tw, 1, real_layout_of(tw + layout_offset(tw, n), n));
    else
        real_split_radix(x, n, tw, 1);
}

}  // namespace dsp::fft

extern "C" {

int dspi_fft(dsp_vector *v, int inverse)
{
    return dsp::guarded([&]() -> int { return fft(v, inverse); });
}

int dspi_bitrev(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        const int n = v->points;
        if (!is_pow2(n))
            return -1;
        const int *pairs = nullptr;
        const int m = log2_exact(n);
        if (!bitrev_tables(m, false, &pairs, nullptr))
            return -1;
        permute<false>(v, m, pairs, nullptr, 1.0);
        return 0;
    });
}

int dspi_bitrev_scale(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        const int n = v->points;
        if (!is_pow2(n))
            return -1;
        const int *pairs = nullptr, *fixed = nullptr;
        const int m = log2_exact(n);
        if (!bitrev_tables(m, true, &pairs, &fixed))
            return -1;
        permute<true>(v, m, pairs, fixed, 1.0 / n);
        return 0;
    });
}

int dspi_rfft(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        const int n = v->points;
        if (v->complex || !is_pow2(n))
            return -1;
        const double spacing = transform_spacing(n, v->delta);
        if (n == 1) {
            v->delta = spacing;
            return 0;
        }
        if (n == 2) {
            if (dspi_rtoc(v) != 0)
                return -1;
            double *d = v->data;
            const double a = d[0], b = d[2];
            d[0] = (a + b) * 0.5;
            d[2] = (a - b) * 0.5;
            v->delta = spacing;
            return 0;
        }
        const int m = log2_exact(n);
        const double *tw = dsp::fft::twiddles(m);
        const int *pairs = nullptr, *fixed = nullptr;
        if (tw == nullptr || !bitrev_tables(m, true, &pairs, &fixed))
            return -1;
        const double s = 1.0 / n;
        const double *rlayout = real_layout_of(tw + layout_offset(tw, n), n);
        const long long h = n / 2;
#if defined(__AVX2__)
        if (n >= 64 && n <= kLayoutTop) {
            // Bit reversal in place; the leaves of the butterflies move the work behind the
            // room of the result (n + 2 doubles), 32-byte aligned, and the last butterfly
            // writes the bins back to the front.
            v->points = n + 4;
            v->complex = 1;
            if (dsp_realloc(v, n, 0) != 0)
                return -1;
            v->points = n;
            v->complex = 0;
            permute<true>(v, m, pairs, fixed, s);
            double *d = v->data;
            double *w = d + n + 2;
            while (reinterpret_cast<std::uintptr_t>(w) % 32 != 0)
                ++w;
            real_levels(d, w, n, tw, 1, rlayout, false);
            if (reinterpret_cast<std::uintptr_t>(d) % 32 == 16)
                real_top_bins<true>(w, d, n, real_layout_stage(rlayout, n));
            else
                real_top_bins<false>(w, d, n, real_layout_stage(rlayout, n));
            v->complex = 1;
            v->points = static_cast<int>(h + 1);
            v->delta = spacing;
            return 0;
        }
#endif
        // Room of a complex vector of n points; the upper half holds the work.
        v->complex = 1;
        if (dsp_realloc(v, n, 0) != 0)
            return -1;
        double *d = v->data, *w = v->data + n;
        permute_copy_real(d, w, m, pairs, fixed, s);
        real_split_radix_simd(w, n, tw, 1, rlayout);
        // Half-complex order to interleaved bins 0 ... n/2. Writing bin k touches d[2k + 1] <
        // n + 2, and w[0], w[1] (the only work values below that) are read first.
        d[0] = w[0];
        d[1] = 0.0;
        for (long long k = 1; k < h; ++k) {
            d[2 * k] = w[k];
            d[2 * k + 1] = w[n - k];
        }
        d[2 * h] = w[h];
        d[2 * h + 1] = 0.0;
        v->points = static_cast<int>(h + 1);
        v->delta = spacing;
        return 0;
    });
}

int dspi_orecon(dsp_vector *v, int odd)
{
    return dsp::guarded([&]() -> int {
        const int a = v->points;
        if (a < 2 || (odd == 0 && a < 3))
            return 0;
        if (a > INT_MAX / 2)
            return -1;
        const int n = odd ? 2 * a - 1 : 2 * a - 2;
        v->points = n;
        if (dsp_realloc(v, a, v->complex) != 0)
            return -1;
        const int base = odd ? a - 1 : a - 2;
        double *d = v->data;
        if (v->complex) {
            for (long long i = 0; i < n - a; ++i) {
                d[2 * (a + i)] = d[2 * (base - i)];
                d[2 * (a + i) + 1] = -d[2 * (base - i) + 1];
            }
        } else {
            for (long long i = 0; i < n - a; ++i)
                d[a + i] = d[base - i];
        }
        return 0;
    });
}

int dspi_recon(dsp_vector *v)
{
    return dsp::guarded([&]() -> int { return dspi_orecon(v, 0); });
}

int dspi_irfft(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        if (dspi_orecon(v, 0) != 0 || fft(v, 1) != 0)
            return -1;
        return dspi_real(v);
    });
}

int dspi_dft(dsp_vector *v, int inverse)
{
    return dsp::guarded([&]() -> int {
        const int n = v->points;
        if (n <= 1) {
            v->delta = v->delta == 0.0 ? dsp::kHuge : 1.0 / v->delta;
            return 0;
        }
        if (is_pow2(n))
            return fft(v, inverse);
        return chirp_dft(v, inverse);
    });
}

int dspi_dft_power(dsp_vector *v, int start, int count, double scale, double *power)
{
    return dsp::guarded([&]() -> int {
        const int n = v->points;
        if (n < 1 || start < 0 || start >= n || count < 0 || count > n ||
            (power == nullptr && count > 0))
            return -1;
        if (dspi_dft(v, 0) != 0)
            return -1;
        const double *d = v->data;
        const long long w = v->complex ? 2 : 1;  // N = 1 keeps a real sample real
        long long b = start;
        for (int i = 0; i < count; ++i) {
            const double re = d[w * b], im = w == 2 ? d[w * b + 1] : 0.0;
            power[i] = (re * re + im * im) * scale;
            if (++b == n)
                b = 0;
        }
        return 0;
    });
}

int dspi_rdft(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        if (v->complex)
            return -1;
        const int n = v->points;
        if (is_pow2(n))
            return dspi_rfft(v);
        if (dspi_dft(v, 0) != 0)
            return -1;
        if (n > 0)
            v->points = n / 2 + 1;
        return 0;
    });
}

int dspi_irdft(dsp_vector *v, int odd)
{
    return dsp::guarded([&]() -> int {
        if (odd == 0 && is_pow2(2LL * v->points - 2))
            return dspi_irfft(v);
        if (dspi_orecon(v, odd) != 0 || dspi_dft(v, 1) != 0)
            return -1;
        return dspi_real(v);
    });
}

int dspi_dct(dsp_vector *v, unsigned flags)
{
    return dsp::guarded([&]() -> int {
        if (v->complex)
            return -1;
        const int n = v->points;
        const bool scaled = (flags & DSP_DCT_SCALED) != 0;
        if (n <= 0) {
            v->delta = v->delta == 0.0 ? dsp::kHuge : 0.5 / v->delta;
            return 0;
        }
        if (!prepare_dct(n))
            return -1;
        DctSlot &s = g_dct;
        dsp_vector *w = &s.work;
        double *x = v->data;
        const double *cs = s.cosines.data;
        const int half = (n + 1) / 2;  // ceil(n/2)
        if ((flags & DSP_DCT_INVERSE) == 0) {
            w->points = n;
            w->complex = 0;
            w->delta = v->delta;
            double *u = w->data;
            for (int i = 0; i < half; ++i)
                u[i] = x[2 * i];
            for (int i = 0; 2 * i + 1 < n; ++i)
                u[n - 1 - i] = x[2 * i + 1];
            if (dspi_rdft(w) != 0)
                return -1;
            const double *V = w->data;  // complex now (n = 1 stays real)
            x[0] = V[0];
            for (int k = 1; k < half; ++k) {
                const double re = V[2 * k], im = V[2 * k + 1];
                const double c = cs[2 * (k - 1)], sn = cs[2 * (k - 1) + 1];
                x[k] = re * c + im * sn;
                x[n - k] = re * sn - im * c;
            }
            if (n % 2 == 0)
                x[n / 2] = (V[n] + V[n + 1]) * kSqrtHalf;
            if (scaled) {
                dspi_scale(v, 2.0);
                x[0] *= kSqrtHalf;
            }
            v->delta = v->delta == 0.0 ? dsp::kHuge : w->delta * 0.5;
            return 0;
        }
        // Inverse: the one-sided spectrum of the reordered sequence, then its inverse real DFT.
        const double f = scaled ? 0.5 : 1.0;
        const int P = n / 2 + 1;
        w->points = P;
        w->complex = 1;
        w->delta = v->delta;
        double *V = w->data;
        V[0] = scaled ? x[0] * 0.5 * kSqrt2 : x[0];
        V[1] = 0.0;
        for (int k = 1; k < half; ++k) {
            const double a = x[k] * f, b = x[n - k] * f;  // (a - jb) e^(+j pi k / 2N)
            const double c = cs[2 * (k - 1)], sn = cs[2 * (k - 1) + 1];
            V[2 * k] = a * c + b * sn;
            V[2 * k + 1] = a * sn - b * c;
        }
        if (n % 2 == 0) {
            V[n] = kSqrt2 * (x[n / 2] * f);
            V[n + 1] = 0.0;
        }
        if (dspi_irdft(w, n % 2) != 0)
            return -1;
        const double *u = w->data;
        for (int i = 0; i < half; ++i)
            x[2 * i] = u[i];
        for (int i = 0; 2 * i + 1 < n; ++i)
            x[2 * i + 1] = u[n - 1 - i];
        v->delta = w->delta * 0.5;
        return 0;
    });
}

int dspi_hilbert(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        const int n = v->points;
        if (n < 1)
            return 0;
        const bool was_real = !v->complex;
        if (dspi_dft(v, 0) != 0)
            return -1;
        double *d = v->data;
        if (!v->complex) {
            d[0] = 0.0;  // one real point: only the zero-frequency bin
        } else {
            const int half = (n + 1) / 2;
            d[0] = d[1] = 0.0;
            for (int k = 1; k < half; ++k) {  // times -j
                const double re = d[2 * k], im = d[2 * k + 1];
                d[2 * k] = im;
                d[2 * k + 1] = -re;
            }
            if (n % 2 == 0)
                d[n] = d[n + 1] = 0.0;
            for (int k = n / 2 + 1; k < n; ++k) {  // times +j
                const double re = d[2 * k], im = d[2 * k + 1];
                d[2 * k] = -im;
                d[2 * k + 1] = re;
            }
        }
        if (dspi_dft(v, 1) != 0)
            return -1;
        return was_real ? dspi_real(v) : 0;
    });
}

int dspi_analytic(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        const int n = v->points;
        if (n < 1)
            return 0;
        if (dspi_dft(v, 0) != 0)
            return -1;
        if (v->complex) {
            double *d = v->data;
            const int half = (n + 1) / 2;
            for (int k = 1; k < half; ++k) {
                d[2 * k] *= 2.0;
                d[2 * k + 1] *= 2.0;
            }
        }
        v->points = n / 2 + 1;
        if (dspi_zpad(v, n) != 0 || dspi_dft(v, 1) != 0)
            return -1;
        return dspi_rtoc(v);
    });
}

int cf_dspi_fft(double *data, int points, int complex, int inverse)
{
    return dsp::guarded([&]() -> int {
        dsp_vector v;
        dsp_init(&v);
        v.data = data;
        v.points = points;
        v.complex = complex ? 1 : 0;
        const int r = fft(&v, inverse);
        dsp_destroy(&v);  // releases storage only if the transform had to obtain its own
        return r;
    });
}

}  // extern "C"
