// Fourier transforms: the complex DFT of any length (mixed radix for lengths whose prime
// factors are 2, 3, 5, 7, 11 and 13, the chirp-z method for the others), the real transforms
// through the complex DFT of half the length, spectrum reconstruction, the DCT, the Hilbert
// and analytic-signal transforms. The tables live in transform_tables.cpp, the arithmetic in
// the kernels of transform_kernels.cpp.
#include <climits>

#include "dsp_internal.h"
#include "transform_kernels.h"
#include "transform_tables.h"

namespace {

using dsp::fft::is_pow2;
using dsp::fft::Plan;

constexpr double kSqrtHalf = 0.7071067811865476;
constexpr double kSqrt2 = 1.4142135623730951;

const dsp::FftKernels &kernels() { return DSP_KERNELS(fft_kernels); }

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

// Grows v to points complex values keeping its samples (a real vector's samples stay where
// they are, as reals); a complex vector of at least that many points is left as it is (also
// when its storage is borrowed). False when it cannot grow.
[[nodiscard]] bool grow_complex(dsp_vector *v, long long points)
{
    const int old_points = v->points, old_complex = v->complex;
    if (old_complex && points <= old_points)
        return true;
    if (points > INT_MAX)
        return false;
    v->points = static_cast<int>(points);
    v->complex = 1;
    const bool ok = dsp_realloc(v, old_points, old_complex) == 0;
    v->points = old_points;
    v->complex = old_complex;
    return ok;
}

// Makes the real samples of v complex in place (room for them must exist).
void spread_reals(dsp_vector *v)
{
    double *d = v->data;
    for (long long k = v->points - 1; k >= 0; --k) {
        d[2 * k] = d[k];
        d[2 * k + 1] = 0.0;
    }
    v->complex = 1;
}

// The tables of an unscaled or scaled complex DFT of n points, fetched before any sample is
// touched: the plan (smooth n) or the chirp-z slot with the plan of its length, and the work
// vector. ok false when one cannot be obtained.
struct DftTables {
    const Plan *plan = nullptr;
    const dsp::fft::Chirp *chirp = nullptr;
    double *work = nullptr;
    long long room = 0;  // complex points the data must have room for
    bool ok = false;
};

DftTables dft_tables(int n, bool inverse)
{
    DftTables t;
    if (is_pow2(n) || dsp::fft::smooth(n)) {
        t.plan = dsp::fft::plan(n);
        t.work = t.plan != nullptr ? dsp::fft::work(t.plan->work) : nullptr;
        t.room = n;
    } else {
        t.chirp = dsp::fft::chirp(n, inverse);
        t.plan = t.chirp != nullptr ? dsp::fft::plan(static_cast<int>(t.chirp->m)) : nullptr;
        t.work = t.plan != nullptr ? dsp::fft::work(t.plan->work) : nullptr;
        t.room = t.chirp != nullptr ? t.chirp->m : 0;
    }
    t.ok = t.work != nullptr;
    return t;
}

// The DFT of n complex points at d (room for t.room of them), the result times scale.
void run_dft(const DftTables &t, double *d, int n, bool inverse, double scale)
{
    const dsp::FftKernels &k = kernels();
    if (t.chirp == nullptr) {
        k.dft(t.plan, d, t.work, inverse ? 1 : 0, scale);
        return;
    }
    // Chirp-z: y = (x c) conv conj(c) by two DFTs of M points (the kernel holds the second
    // operand's DFT divided by M), then the result times c.
    k.chirp_in(d, t.chirp->chirp, n, t.chirp->m);
    k.dft(t.plan, d, t.work, 0, 1.0);
    k.cmul(d, t.chirp->kernel, t.chirp->m);
    k.dft(t.plan, d, t.work, 1, 1.0);
    k.chirp_out(d, t.chirp->chirp, n, scale);
}

// Complex DFT of v (n >= 2 points), forward divided by n.
[[nodiscard]] int complex_dft(dsp_vector *v, int inverse)
{
    const int n = v->points;
    const double spacing = transform_spacing(n, v->delta);
    const DftTables t = dft_tables(n, inverse != 0);
    if (!t.ok || !grow_complex(v, t.room))
        return -1;
    if (!v->complex)
        spread_reals(v);
    run_dft(t, v->data, n, inverse != 0, inverse ? 1.0 : 1.0 / static_cast<double>(n));
    v->delta = spacing;
    return 0;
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
        double *d = v->data;
        const double ar = d[0], ai = d[1], br = d[2], bi = d[3];
        d[0] = ar + br;
        d[1] = ai + bi;
        d[2] = ar - br;
        d[3] = ai - bi;
        v->delta = spacing;
        return 0;
    }
    return complex_dft(v, inverse);
}

// Forward transform of a real vector of even n >= 4 points through the complex DFT of n/2.
[[nodiscard]] int real_forward(dsp_vector *v)
{
    const int n = v->points, h = n / 2;
    const double *r = dsp::fft::split(n);
    const DftTables t = r != nullptr ? dft_tables(h, false) : DftTables{};
    if (!t.ok || !grow_complex(v, t.room > n ? t.room : n))
        return -1;
    run_dft(t, v->data, h, false, 1.0);
    kernels().real_forward(v->data, h, r, 0.5 / static_cast<double>(n));
    v->points = h + 1;
    v->complex = 1;
    v->delta = transform_spacing(n, v->delta);
    return 0;
}

// Inverse of real_forward: p >= 3 bins become n = 2p - 2 real samples.
[[nodiscard]] int real_inverse(dsp_vector *v)
{
    const int h = v->points - 1, n = 2 * h;
    const double *r = dsp::fft::split(n);
    const DftTables t = r != nullptr ? dft_tables(h, true) : DftTables{};
    if (!t.ok || !grow_complex(v, t.room > n ? t.room : n))
        return -1;
    if (!v->complex)
        spread_reals(v);
    kernels().real_inverse(v->data, h, r);
    run_dft(t, v->data, h, true, 1.0);
    v->points = n;
    v->complex = 0;
    v->delta = transform_spacing(n, v->delta);
    return 0;
}

}  // namespace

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
        if (!dsp::fft::bitrev_tables(log2_exact(n), false, &pairs, nullptr))
            return -1;
        dsp::fft::permute(v, pairs, nullptr, false, 1.0);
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
        if (!dsp::fft::bitrev_tables(log2_exact(n), true, &pairs, &fixed))
            return -1;
        dsp::fft::permute(v, pairs, fixed, true, 1.0 / n);
        return 0;
    });
}

int dspi_rfft(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        const int n = v->points;
        if (v->complex || !is_pow2(n))
            return -1;
        if (n > 2)
            return real_forward(v);
        const double spacing = transform_spacing(n, v->delta);
        if (n == 2) {
            if (dspi_rtoc(v) != 0)
                return -1;
            double *d = v->data;
            const double a = d[0], b = d[2];
            d[0] = (a + b) * 0.5;
            d[2] = (a - b) * 0.5;
        }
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
        const int p = v->points;
        if (p >= 3 && p <= INT_MAX / 2 && is_pow2(2LL * p - 2))
            return real_inverse(v);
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
        return complex_dft(v, inverse);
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
        if (count == 0)
            return 0;
        if (!v->complex) {  // one real sample
            power[0] = (v->data[0] * v->data[0] + 0.0 * 0.0) * scale;
            return 0;
        }
        kernels().power(v->data, n, start, count, scale, power);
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
        if (n >= 4 && n % 2 == 0)
            return real_forward(v);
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
        const int p = v->points;
        if (odd == 0 && p >= 3 && p <= INT_MAX / 2)
            return real_inverse(v);
        if (odd == 0 && is_pow2(2LL * p - 2))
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
        dsp::fft::DctSlot *s = dsp::fft::dct(n);
        if (s == nullptr)
            return -1;
        dsp_vector *w = &s->work;
        double *x = v->data;
        const double *cs = s->cosines.data;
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
