// Transform kernels: the passes of the mixed-radix plans, the real split passes, the products
// of the chirp-z method and the power of a range of bins, each written once over the vector
// layer (transform_vec.h). The vector forms run two complex numbers per AVX2 register (lanes
// i, i + 1 of a twiddled pass, or the transforms k, k + 1 of the last one) and one per SSE2 or
// NEON register; the portable twins run the same code on CS. Compiled once per kernel path.
#include "transform_kernels.h"

#include "transform_vec.h"

namespace dsp {
namespace DSP_KNS {
namespace {

#include "transform_codelets.h"

using fft::Pass;
using fft::Plan;

template <class V>
DSP_FFT_INLINE V ld(const double *p)
{
    return load(static_cast<const V *>(nullptr), p);
}

template <class V>
DSP_FFT_INLINE V ld2(const double *p, const double *q)
{
    return load2(static_cast<const V *>(nullptr), p, q);
}

// ---- Passes ------------------------------------------------------------------------------------
// The data of a plan and the work vector share their alignment a (16-byte units past a 64-byte
// line, 0 ... 3). Every run of a pass with even ido starts a multiple of ido points from the
// start, so with a odd the pairs of i start at odd i; with ido a multiple of 4 (and wide) the
// groups of four start where a + i is a multiple of 4.

// Output m > 0 of a butterfly on V::lanes consecutive i, times their twiddles: those of the pair
// in the block at t (and of the next pair in the next block).
template <int R, bool I, class V>
DSP_FFT_INLINE V twiddled(V y, const double *t, int m)
{
    return twiddle<I>(y, t + 4 * (m - 1));
}

template <int R, bool I, class V>
DSP_FFT_INLINE P2<V> twiddled(P2<V> y, const double *t, int m)
{
    static_assert(V::lanes == 2, "a pair of twiddles per half");
    return {twiddle<I>(y.a, t + 4 * (m - 1)), twiddle<I>(y.b, t + 4 * (R - 1) + 4 * (m - 1))};
}

// Runs of at least this many points line their vectors up with the data.
constexpr int kAlignedRun = 16;

// One butterfly of a twiddled pass on V::lanes consecutive i: inputs c + is m, outputs o + os m.
template <class K, class V, bool I>
DSP_FFT_INLINE void butterfly(const double *c, double *o, long long is, long long os,
                              const double *t)
{
    K::template run<V, I>([&](int m) DSP_FFT_LAMBDA { return ld<V>(c + is * m); },
                          [&](int m, V y) DSP_FFT_LAMBDA {
                              if (m == 0)
                                  store(o, y);
                              else
                                  store(o + os * m, twiddled<K::R, I>(y, t, m));
                          });
}

// A pass with ido > 1 (see fft::Pass) from cc to ch (the same array only when l1 = 1), the data
// at alignment a.
template <class K, class VQ, class V, class V1, bool I>
void pass_twiddled(const double *cc, double *ch, const Pass &p, const double *tw, int a)
{
    constexpr int R = K::R;
    constexpr long long B = 4 * (R - 1);  // doubles per twiddle block
    const int l1 = p.l1, ido = p.ido;
    const long long is = 2LL * ido, os = 2LL * ido * l1;
    // Short runs stay in the cache: pairs from i = 0 there, whatever the alignment.
    const bool even = ido % 2 == 0 && ido >= kAlignedRun;
    const int odd = even ? (a & 1) : 0;  // pairs start at odd i
    const double *te = tw + p.tw, *to = tw + p.tw_odd;
    const double *tp = odd ? to : te;  // the pair from i: tp + B (i - odd) / 2
    const bool wide = p.wide != 0 && ido % 4 == 0;
    const int pf = p.prefetch;
    for (int k = 0; k < l1; ++k) {
        const double *c = cc + 2LL * ido * R * k;
        double *o = ch + 2LL * ido * k;
        int i = 0;
        if (odd) {
            butterfly<K, V1, I>(c, o, is, os, te);
            i = 1;
        }
        if constexpr (VQ::lanes > V::lanes) {
            if (wide) {
                if ((a + i) % 4 != 0) {
                    butterfly<K, V, I>(c + 2 * i, o + 2 * i, is, os, tp + B * ((i - odd) / 2));
                    i += 2;
                }
                for (; i + 4 <= ido; i += 4) {
                    if (pf > 0)
                        for (int m = 0; m < R; ++m) {
                            __builtin_prefetch(c + is * m + 2 * (i + pf));
                            __builtin_prefetch(o + os * m + 2 * (i + pf), 1);
                        }
                    butterfly<K, VQ, I>(c + 2 * i, o + 2 * i, is, os, tp + B * ((i - odd) / 2));
                }
            }
        }
        if constexpr (V::lanes == 2)
            for (; i + 2 <= ido; i += 2)
                butterfly<K, V, I>(c + 2 * i, o + 2 * i, is, os, tp + B * ((i - odd) / 2));
        for (; i < ido; ++i)
            butterfly<K, V1, I>(c + 2 * i, o + 2 * i, is, os, te + B * (i / 2) + 2 * (i & 1));
    }
}

// The last pass (ido = 1): the transforms k ... in the lanes of VQ, V, V1, the outputs times s
// when S.
template <class K, class VQ, bool I, bool S>
DSP_FFT_INLINE void last_group(const double *c, double *o, long long os, double s)
{
    constexpr int R = K::R;
    K::template run<VQ, I>(
        [&](int m) DSP_FFT_LAMBDA {
            if constexpr (VQ::lanes == 4)
                return VQ{ld2<decltype(VQ::a)>(c + 2 * m, c + 2 * (R + m)),
                          ld2<decltype(VQ::a)>(c + 2 * (2 * R + m), c + 2 * (3 * R + m))};
            else if constexpr (VQ::lanes == 2)
                return ld2<VQ>(c + 2 * m, c + 2 * (R + m));
            else
                return ld<VQ>(c + 2 * m);
        },
        [&](int m, VQ y) DSP_FFT_LAMBDA { store(o + os * m, S ? mulr(y, s) : y); });
}

template <class K, class VQ, class V, class V1, bool I, bool S>
void pass_last(const double *cc, double *ch, const Pass &p, double s, int a)
{
    constexpr int R = K::R;
    const int l1 = p.l1;
    const long long os = 2LL * l1;
    auto at = [&](int k) DSP_FFT_LAMBDA { return cc + 2LL * R * k; };
    int k = 0;
    if (l1 % 2 == 0 && l1 >= kAlignedRun && (a & 1)) {
        last_group<K, V1, I, S>(at(0), ch, os, s);
        k = 1;
    }
    if constexpr (VQ::lanes > V::lanes) {
        if (p.wide && l1 % 4 == 0) {
            if ((a + k) % 4 != 0) {
                last_group<K, V, I, S>(at(k), ch + 2LL * k, os, s);
                k += 2;
            }
            for (; k + 4 <= l1; k += 4) {
                if (p.prefetch > 0)
                    for (int m = 0; m < R; ++m)
                        __builtin_prefetch(ch + os * m + 2LL * (k + p.prefetch), 1);
                last_group<K, VQ, I, S>(at(k), ch + 2LL * k, os, s);
            }
        }
    }
    if constexpr (V::lanes == 2)
        for (; k + 2 <= l1; k += 2)
            last_group<K, V, I, S>(at(k), ch + 2LL * k, os, s);
    for (; k < l1; ++k)
        last_group<K, V1, I, S>(at(k), ch + 2LL * k, os, s);
}

template <class K, class VQ, class V, class V1>
void run_pass(const Pass &p, const double *in, double *out, const double *tw, bool inverse,
              double scale, int a)
{
    const bool s = scale != 1.0;
    if (p.ido > 1) {
        if (inverse)
            pass_twiddled<K, VQ, V, V1, true>(in, out, p, tw, a);
        else
            pass_twiddled<K, VQ, V, V1, false>(in, out, p, tw, a);
    } else if (inverse) {
        if (s)
            pass_last<K, VQ, V, V1, true, true>(in, out, p, scale, a);
        else
            pass_last<K, VQ, V, V1, true, false>(in, out, p, scale, a);
    } else {
        if (s)
            pass_last<K, VQ, V, V1, false, true>(in, out, p, scale, a);
        else
            pass_last<K, VQ, V, V1, false, false>(in, out, p, scale, a);
    }
}

template <class VQ, class V, class V1>
void dft_impl(const Plan *p, double *x, double *work, int inverse, double scale)
{
    const int np = p->passes;
    if (np == 0) {  // one point
        if (scale != 1.0)
            store(x, mulr(ld<V1>(x), scale));
        return;
    }
    // The work vector at the alignment of x.
    const int a = static_cast<int>(reinterpret_cast<unsigned long long>(x) % 64 / 16);
    work += 2 * a;
    double *src = x;
    for (int q = 0; q < np; ++q) {
        // An odd number of passes runs the first in place, so that the last ends in x.
        double *dst = q == 0 ? (np % 2 == 1 ? x : work) : (src == x ? work : x);
        const Pass &ps = p->pass[q];
        const double s = q == np - 1 ? scale : 1.0;
        const bool inv = inverse != 0;
        const double *tw = p->tw;
        switch (ps.radix) {
        case 2:
            run_pass<Dft2, VQ, V, V1>(ps, src, dst, tw, inv, s, a);
            break;
        case 3:
            run_pass<Dft3, VQ, V, V1>(ps, src, dst, tw, inv, s, a);
            break;
        case 4:
            run_pass<Dft4, VQ, V, V1>(ps, src, dst, tw, inv, s, a);
            break;
        case 5:
            run_pass<Dft5, VQ, V, V1>(ps, src, dst, tw, inv, s, a);
            break;
        case 7:
            run_pass<Dft7, VQ, V, V1>(ps, src, dst, tw, inv, s, a);
            break;
        case 8:
            run_pass<Dft8, VQ, V, V1>(ps, src, dst, tw, inv, s, a);
            break;
        case 11:
            run_pass<Dft11, VQ, V, V1>(ps, src, dst, tw, inv, s, a);
            break;
        case 13:
            run_pass<Dft13, VQ, V, V1>(ps, src, dst, tw, inv, s, a);
            break;
        case 16:
            run_pass<Dft16, VQ, V, V1>(ps, src, dst, tw, inv, s, a);
            break;
        case 32:
            run_pass<Dft32, VQ, V, V1>(ps, src, dst, tw, inv, s, a);
            break;
        default:
            break;  // plans hold only the radices above
        }
        src = dst;
    }
}

// ---- Real split passes -------------------------------------------------------------------------

// Bins k ... k + lanes - 1 and their mirrors h - k ... from Z at x (see FftKernels).
template <class V>
DSP_FFT_INLINE void split_forward_step(double *x, int h, int k, const double *r, double a)
{
    double *pk = x + 2LL * k, *pm = x + 2LL * (h - k - (V::lanes - 1));
    const V zk = ld<V>(pk), zm = conj(reverse(ld<V>(pm)));
    const V e = add(zk, zm), t = wmul(sub(zk, zm), r + 2 * k);
    store(pk, mulr(add(e, t), a));
    store(pm, reverse(mulr(conj(sub(e, t)), a)));
}

template <class V, class V1>
void real_forward_impl(double *x, int h, const double *r, double a)
{
    const double re = x[0], im = x[1];
    int k = 1;
    if constexpr (V::lanes == 2)
        for (; 2 * k + 2 < h; k += 2)
            split_forward_step<V>(x, h, k, r, a);
    for (; 2 * k <= h; ++k)
        split_forward_step<V1>(x, h, k, r, a);
    x[0] = (re + im) * (2.0 * a);
    x[1] = 0.0;
    x[2LL * h] = (re - im) * (2.0 * a);
    x[2LL * h + 1] = 0.0;
}

template <class V>
DSP_FFT_INLINE void split_inverse_step(double *x, int h, int k, const double *r)
{
    double *pk = x + 2LL * k, *pm = x + 2LL * (h - k - (V::lanes - 1));
    const V xk = ld<V>(pk), xm = conj(reverse(ld<V>(pm)));
    const V s = add(xk, xm), u = wmulconj(sub(xk, xm), r + 2 * k);
    store(pk, add(s, u));
    store(pm, reverse(conj(sub(s, u))));
}

template <class V, class V1>
void real_inverse_impl(double *x, int h, const double *r)
{
    const double a = x[0], c = x[2LL * h];
    int k = 1;
    if constexpr (V::lanes == 2)
        for (; 2 * k + 2 < h; k += 2)
            split_inverse_step<V>(x, h, k, r);
    for (; 2 * k <= h; ++k)
        split_inverse_step<V1>(x, h, k, r);
    x[0] = a + c;
    x[1] = a - c;
}

// ---- Element-wise products and powers ----------------------------------------------------------

template <class V, class V1>
void chirp_in_impl(double *x, const double *c, int n, long long m)
{
    long long i = 0;
    if constexpr (V::lanes == 2)
        for (; i + 2 <= n; i += 2)
            store(x + 2 * i, wmul(ld<V>(x + 2 * i), c + 2 * i));
    for (; i < n; ++i)
        store(x + 2 * i, wmul(ld<V1>(x + 2 * i), c + 2 * i));
    for (long long d = 2 * i; d < 2 * m; ++d)
        x[d] = 0.0;
}

template <class V, class V1>
void cmul_impl(double *x, const double *c, long long n)
{
    long long i = 0;
    if constexpr (V::lanes == 2)
        for (; i + 2 <= n; i += 2)
            store(x + 2 * i, wmul(ld<V>(x + 2 * i), c + 2 * i));
    for (; i < n; ++i)
        store(x + 2 * i, wmul(ld<V1>(x + 2 * i), c + 2 * i));
}

template <class V, class V1>
void chirp_out_impl(double *x, const double *c, int n, double s)
{
    if (s == 1.0) {
        cmul_impl<V, V1>(x, c, n);
        return;
    }
    long long i = 0;
    if constexpr (V::lanes == 2)
        for (; i + 2 <= n; i += 2)
            store(x + 2 * i, mulr(wmul(ld<V>(x + 2 * i), c + 2 * i), s));
    for (; i < n; ++i)
        store(x + 2 * i, mulr(wmul(ld<V1>(x + 2 * i), c + 2 * i), s));
}

template <class V, class V1>
void power_run(const double *x, long long count, double s, double *out)
{
    long long i = 0;
    if constexpr (V::lanes == 2)
        for (; i + 2 <= count; i += 2)
            store_power(out + i, ld<V>(x + 2 * i), s);
    for (; i < count; ++i)
        store_power(out + i, ld<V1>(x + 2 * i), s);
}

template <class V, class V1>
void power_impl(const double *x, int n, int start, int count, double s, double *out)
{
    const int first = count < n - start ? count : n - start;
    power_run<V, V1>(x + 2LL * start, first, s, out);
    power_run<V, V1>(x, count - first, s, out + first);
}

template <class VQ, class V, class V1>
constexpr FftKernels table()
{
    return {dft_impl<VQ, V, V1>,  real_forward_impl<V, V1>, real_inverse_impl<V, V1>,
            chirp_in_impl<V, V1>, cmul_impl<V, V1>,         chirp_out_impl<V, V1>,
            power_impl<V, V1>};
}

}  // namespace

#if defined(__AVX2__)
extern const FftKernels fft_kernels = table<P2<C2>, C2, C1>();
extern const char *const fft_vector_name = "avx2";
#elif defined(__SSE2__)
extern const FftKernels fft_kernels = table<C1, C1, C1>();
extern const char *const fft_vector_name = "sse2";
#elif defined(DSP_FFT_NEON)
extern const FftKernels fft_kernels = table<C1, C1, C1>();
extern const char *const fft_vector_name = "neon";
#else
extern const FftKernels fft_kernels = table<CS, CS, CS>();
extern const char *const fft_vector_name = "portable";
#endif
extern const FftKernels fft_twins = table<CS, CS, CS>();

}  // namespace DSP_KNS
}  // namespace dsp
