// A long-double DFT of any length for the transform tests: mixed radix down to prime lengths,
// which it sums directly (up to 64 points) or by the chirp-z method over a radix-2 FFT. Every
// root is computed from its exact angle, so its error stays near the long-double rounding
// (about 1e-19), far below the double-precision transforms it checks.
#ifndef DSP_TRANSFORM_REF_H
#define DSP_TRANSFORM_REF_H

#include <cmath>
#include <cstddef>
#include <complex>
#include <vector>

namespace dsptest {

using cld = std::complex<long double>;

// e^(sign 2 pi j q / n), from the angle reduced to the first octant.
inline cld root_ld(long long q, long long n, int sign)
{
    const long double half_pi = 1.570796326794896619231321691639751442L;
    q %= n;
    if (q < 0)
        q += n;
    const long long quadrant = 4 * q / n, r = 4 * q % n;
    const bool low = 2 * r <= n;
    const long double phi =
        half_pi * static_cast<long double>(low ? r : n - r) / static_cast<long double>(n);
    long double c = std::cos(phi), s = std::sin(phi);
    if (!low)
        std::swap(c, s);
    cld z = quadrant == 0   ? cld(c, s)
            : quadrant == 1 ? cld(-s, c)
            : quadrant == 2 ? cld(-c, -s)
                            : cld(s, -c);
    return sign < 0 ? std::conj(z) : z;
}

// In-place radix-2 FFT of 2^m points with the roots e^(sign 2 pi j k / n), unscaled.
inline void ref_fft_pow2(std::vector<cld> &a, int sign)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    static std::vector<cld> w;  // roots of the last length, forward
    if (w.size() != n / 2) {
        w.resize(n / 2);
        for (size_t i = 0; i < n / 2; ++i)
            w[i] = root_ld(static_cast<long long>(i), static_cast<long long>(n), -1);
    }
    for (size_t len = 2; len <= n; len <<= 1)
        for (size_t i = 0; i < n; i += len)
            for (size_t k = 0; k < len / 2; ++k) {
                const cld r = sign < 0 ? w[k * (n / len)] : std::conj(w[k * (n / len)]);
                const cld u = a[i + k], t = a[i + k + len / 2] * r;
                a[i + k] = u + t;
                a[i + k + len / 2] = u - t;
            }
}

// y[k] = sum_t x[t s] w^(k t), k < n (unscaled), for the n points x[0], x[s] ...; w^q is
// roots[q ws] (the roots of a multiple of n), w = e^(sign 2 pi j / n).
inline void ref_dft_into(const cld *x, std::ptrdiff_t s, std::ptrdiff_t n, cld *y, int sign,
                         const cld *roots, std::ptrdiff_t ws)
{
    if (n == 1) {
        y[0] = x[0];
        return;
    }
    std::ptrdiff_t p = 2;
    while (n % p != 0)
        ++p;
    if (p == n && n > 64) {  // prime: chirp-z with c[k] = e^(sign pi j k^2 / n)
        size_t m = 1;
        while (m < static_cast<size_t>(2 * n - 1))
            m <<= 1;
        // The chirp and the DFT of its conjugate, kept for the next call of this n and sign.
        static std::ptrdiff_t cached_n = 0;
        static int cached_sign = 0;
        static std::vector<cld> c, b;
        if (cached_n != n || cached_sign != sign) {
            c.assign(n, 0);
            b.assign(m, 0);
            for (std::ptrdiff_t k = 0; k < n; ++k) {
                c[k] = root_ld(static_cast<long long>(k) * k % (2 * n), 2 * n, sign);
                b[k] = std::conj(c[k]);
                if (k > 0)
                    b[m - k] = b[k];
            }
            ref_fft_pow2(b, -1);
            cached_n = n;
            cached_sign = sign;
        }
        std::vector<cld> a(m);
        for (std::ptrdiff_t k = 0; k < n; ++k)
            a[k] = x[k * s] * c[k];
        ref_fft_pow2(a, -1);
        for (size_t k = 0; k < m; ++k)
            a[k] *= b[k];
        ref_fft_pow2(a, 1);
        for (std::ptrdiff_t k = 0; k < n; ++k)
            y[k] = a[k] * c[k] / static_cast<long double>(m);
        return;
    }
    if (p == n) {  // short prime: the sums
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            cld acc = 0;
            for (std::ptrdiff_t t = 0; t < n; ++t)
                acc += x[t * s] * roots[static_cast<long long>(k) * t % n * ws];
            y[k] = acc;
        }
        return;
    }
    // n = p q: the DFTs of the p decimated sequences, combined.
    const std::ptrdiff_t q = n / p;
    std::vector<cld> sub(n);
    for (std::ptrdiff_t r = 0; r < p; ++r)
        ref_dft_into(x + r * s, s * p, q, sub.data() + r * q, sign, roots, ws * p);
    for (std::ptrdiff_t k = 0; k < q; ++k)
        for (std::ptrdiff_t j = 0; j < p; ++j) {
            cld acc = 0;
            for (std::ptrdiff_t r = 0; r < p; ++r)
                acc += sub[r * q + k] * roots[static_cast<long long>(r) * (k + q * j) % n * ws];
            y[k + q * j] = acc;
        }
}

// The library's transforms in long double: forward divided by n, inverse not.
inline std::vector<cld> ref_dft(const std::vector<cld> &x, bool inverse)
{
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(x.size());
    std::vector<cld> y(x.size());
    if (n == 0)
        return y;
    const int sign = inverse ? 1 : -1;
    std::vector<cld> roots(n);
    for (std::ptrdiff_t q = 0; q < n; ++q)
        roots[q] = root_ld(q, n, sign);
    ref_dft_into(x.data(), 1, n, y.data(), sign, roots.data(), 1);
    if (!inverse)
        for (cld &v : y)
            v /= static_cast<long double>(n);
    return y;
}

// Relative RMS difference of got from want (absolute when want is all zero).
template <class A, class B>
double rel_rms_ld(const std::vector<A> &got, const std::vector<B> &want)
{
    long double num = 0, den = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        const cld g(got[i].real(), got[i].imag()), w(want[i].real(), want[i].imag());
        num += std::norm(g - w);
        den += std::norm(w);
    }
    return static_cast<double>(den > 0 ? std::sqrt(num / den) : std::sqrt(num));
}

}  // namespace dsptest

#endif
