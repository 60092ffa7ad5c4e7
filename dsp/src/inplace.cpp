// Element-wise in-place functions: kind conversions, ordering, the elementary mathematical
// functions with the library's overflow guards, logarithms and decibels, calculus, level
// crossings, limiting, phase unwrapping and the addition of a sinusoid.
//
// Every call leaves an empty vector (points <= 0) unchanged with result 0; a real-only call
// rejects a complex vector (-1, unchanged) before anything else.
#include "dsp_internal.h"
#include "elementwise.h"

#include <algorithm>
#include <climits>
#include <complex>
#include <cstring>
#include <utility>

namespace {

using dsp::kExpLimit;
using dsp::kHuge;
using dsp::kInvLn10;
using dsp::kLn10;
using dsp::kMinNormal;
using dsp::kPi;
using dsp::kTwoPi;

// Floor of the natural logarithm: dspi_log gives it for real samples below kMinNormal, so zero and
// negative input yield a finite number instead of minus infinity or NaN.
constexpr double kLnMin = -708.3964185322641;     // ln(kMinNormal)
// The same floor for base 10. dspi_db multiplies it by its factor, so with f = 20 a zero sample
// comes out at about -6153.
constexpr double kLog10Min = -307.6526555685888;  // log10(kMinNormal)

// One complex result returned by value, so that a mapping function can compute both parts from the
// old sample before either is overwritten.
struct Z {
    double re, im;
};

// Tested before the data pointer or the count is used; a negative count is treated like zero.
bool empty(const dsp_vector *v) { return v->points <= 0; }

// x[i] = f(x[i]) over a real-only vector.
template <class F>
[[nodiscard]] int map_real_only(dsp_vector *v, F f)
{
    if (v->complex)
        return -1;
    const int n = dsp::points_of(v);
    double *x = v->data;
    for (int i = 0; i < n; ++i)
        x[i] = f(x[i]);
    return 0;
}

// Same-kind map: fr(x) for real samples, fc(re, im) -> Z for complex ones.
template <class FR, class FC>
int map_both(dsp_vector *v, FR fr, FC fc)
{
    if (empty(v))
        return 0;
    const int n = v->points;
    double *x = v->data;
    if (v->complex) {
        for (int i = 0; i < n; ++i) {
            // Both parts are read before the two stores; storing x[2i] first would otherwise feed
            // the new real part into the imaginary one.
            const Z z = fc(x[2 * i], x[2 * i + 1]);
            x[2 * i] = z.re;
            x[2 * i + 1] = z.im;
        }
    } else {
        for (int i = 0; i < n; ++i)
            x[i] = fr(x[i]);
    }
    return 0;
}

// A complex vector becomes real: x[i] = f(re, im), forwards (i <= 2i). The block is kept.
template <class F>
void complex_to_real(dsp_vector *v, F f)
{
    const int n = v->points;
    double *x = v->data;
    // Output i lands on doubles that earlier samples have already used up: with 3 points, sample 1
    // reads x[2] and x[3] and writes x[1]. Backwards, sample 2 would write x[2] before sample 1
    // had read it.
    for (int i = 0; i < n; ++i)
        x[i] = f(x[2 * i], x[2 * i + 1]);
    v->complex = 0;
}

// A real vector becomes complex: (re, im) = f(x), grown keeping the samples and filled
// backwards so that each sample is read before the spread overwrites it.
template <class F>
[[nodiscard]] int real_to_complex(dsp_vector *v, F f)
{
    const int n = v->points;
    // The kind changes before the reallocation, which is given the vector and a point count: n
    // complex points need 2n doubles.
    v->complex = 1;
    if (dsp_realloc(v, n, 0) != 0)
        return -1;
    // Fetched after the reallocation, since the block may have moved.
    double *x = v->data;
    // With 3 samples the writes go to x[4] and x[5], then x[2] and x[3], then x[0] and x[1].
    // Forwards, sample 0 would overwrite x[1] before it was read.
    for (int i = n - 1; i >= 0; --i) {
        const Z z = f(x[i]);
        x[2 * i] = z.re;
        x[2 * i + 1] = z.im;
    }
    return 0;
}

// atan2 with 0 for the origin (whatever the signs of the zeros).
inline double phase_of(double re, double im)
{
    // Without the test, atan2 would return pi for a zero imaginary part and a real part of -0.0.
    return (re == 0.0 && im == 0.0) ? 0.0 : std::atan2(im, re);
}

// x brought to within pi of ref: the difference is reduced with fmod into [-pi, pi] when it
// lies outside (or is NaN); otherwise x is kept as it is.
inline double unwrap_against(double x, double ref)
{
    double d = x - ref;
    if (d >= -kPi && d <= kPi)
        return x;
    // fmod keeps the sign of d and leaves its size below 2 pi, so one correction by 2 pi is
    // enough. With ref = 0, x = 7 gives about 0.717 directly, and x = 4 exceeds pi and becomes
    // about -2.283.
    d = std::fmod(d, kTwoPi);
    if (d > kPi)
        d -= kTwoPi;
    else if (d < -kPi)
        d += kTwoPi;
    return ref + d;
}

// Sample order of dspi_sort. NaN sorts after every number, which keeps the order strict
// and weak (std::sort requires it).
inline bool value_less(double a, double b) { return a < b || (std::isnan(b) && !std::isnan(a)); }

// Interleaved (re, im) pairs may be accessed as std::complex<double>.
using Sample = std::complex<double>;

// Orders by squared magnitude, then by real part, then by imaginary part. The samples 3+4i, 5i and
// -3+4i tie at 25 and are therefore sorted as -3+4i, 5i, 3+4i.
inline bool sample_less(const Sample &a, const Sample &b)
{
    const double ma = dsp::guarded_magsq(a.real(), a.imag());
    const double mb = dsp::guarded_magsq(b.real(), b.imag());
    if (ma != mb)
        return ma < mb;
    // Asking in both directions finds out whether the real parts differ in the order of
    // value_less; equal ones, or two NaNs, pass the decision on to the imaginary parts.
    if (value_less(a.real(), b.real()) || value_less(b.real(), a.real()))
        return value_less(a.real(), b.real());
    return value_less(a.imag(), b.imag());
}

// Rotates the samples left by k (sample k becomes sample 0).
void rotate_left(dsp_vector *v, int k)
{
    // k must lie in 0 ... n. Both callers keep to this: for a single point they pass 1 and 0, and
    // each leaves the sample where it is.
    const int n = v->points;
    if (v->complex) {
        Sample *s = reinterpret_cast<Sample *>(v->data);
        std::rotate(s, s + k, s + n);
    } else {
        std::rotate(v->data, v->data + k, v->data + n);
    }
}

// Power series of I0 in t = (x/2)^2: c_k = 1/(k!)^2, correctly rounded.
// clang-format off
constexpr double kI0Series[] = {
    1.0, 1.0, 0.25,
    0.027777777777777776, 0.001736111111111111, 6.944444444444444e-05,
    1.9290123456790124e-06, 3.936759889140842e-08, 6.151187326782565e-10,
    7.594058428126624e-12, 7.594058428126623e-14, 6.276081345559193e-16,
    4.358389823304995e-18, 2.5789288895295828e-20, 1.3157800456783586e-22,
    5.8479113141260385e-25, 2.2843403570804838e-27, 7.904291893012054e-30,
    2.4395962632753253e-32, 6.757884385804225e-35, 1.6894710964510564e-37,
    3.8310002187098785e-40, 7.915289708078262e-43, 1.4962740468957016e-45,
    2.5976979980828152e-48, 4.156316796932504e-51, 6.14839762859838e-54,
    8.434015951438106e-57, 1.0757673407446564e-59, 1.2791526049282477e-62,
    1.4212806721424974e-65, 1.4789601166935458e-68, 1.4442969889585408e-71,
    1.3262598613026087e-74,
};
// clang-format on
static_assert(sizeof(kI0Series) / sizeof(kI0Series[0]) == 34, "34 series terms");

// Asymptotic expansion I0(x) = e^x / sqrt(2 pi x) * P(z), z = 1/(8x):
// p_k = ((2k-1)!!)^2 / k!, correctly rounded. At x > 20 the first omitted term is below
// 1e-16 relative.
// clang-format off
constexpr double kI0Asymptotic[] = {
    1.0, 1.0, 4.5,
    37.5, 459.375, 7441.875,
    150077.8125, 3623307.1875, 101905514.6484375,
    3272299303.7109375, 118130004863.96484, 4735939285909.863,
    208775990187193.12, 1.0037307220538132e+16, 5.2265692598373555e+17,
    2.9303631650154775e+19, 1.7600493759874212e+21, 1.127466923794295e+23,
    7.673038786933397e+24, 5.528626368058853e+26, 4.204520352908758e+28,
    3.36561843487601e+30,
};
// clang-format on
static_assert(sizeof(kI0Asymptotic) / sizeof(kI0Asymptotic[0]) == 22, "22 asymptotic terms");

// Evaluates c[0] + c[1] t + c[2] t^2 + ... from the highest coefficient down, one multiplication
// and one addition per step. For {1, 1, 0.25} at t = 2 the value runs 0.25, 1.5, 4.
template <size_t N>
double horner(const double (&c)[N], double t)
{
    double p = c[N - 1];
    // The index is unsigned, so it is compared with 0 before being decremented: the body sees N-2
    // down to 0 and the loop ends without wrapping into an access.
    for (size_t k = N - 1; k-- > 0;)
        p = p * t + c[k];
    return p;
}

}  // namespace

namespace dsp {

// Modified Bessel function I0, which is even, so the work is done on |x|: the power series up to
// 20 and the asymptotic expansion beyond. NaN yields kHuge, so callers get a number for it.
double bessel_i0(double x)
{
    const double ax = std::fabs(x);
    if (std::isnan(ax))
        return kHuge;
    // The series has positive terms, so nothing cancels. At x = 20, t is 100 and the first omitted
    // term, 100^34 / (34!)^2, is about 1.1e-9 against a sum of about 4.4e7.
    if (ax <= 20.0) {
        const double h = ax * 0.5;
        return horner(kI0Series, h * h);
    }
    // The exponential is formed before the division, so the result becomes infinite once |x|
    // passes about 709; callers that need a finite value must bound x themselves.
    return std::exp(ax) * horner(kI0Asymptotic, 1.0 / (8.0 * ax)) / std::sqrt(kTwoPi * ax);
}

}  // namespace dsp

extern "C" {

/* ---- kind, scale and order ---- */

int dspi_real(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        // A real vector already equals its real part and stays as it is. For a complex one the
        // samples are packed into the first half of the block.
        if (!empty(v) && v->complex)
            complex_to_real(v, [](double re, double) { return re; });
        return 0;
    });
}

// The imaginary part of a real signal is zero, so a real vector is cleared rather than rejected,
// and its kind stays real.
int dspi_imag(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        if (empty(v))
            return 0;
        if (v->complex)
            complex_to_real(v, [](double, double im) { return im; });
        else
            std::memset(v->data, 0, static_cast<size_t>(v->points) * sizeof(double));
        return 0;
    });
}

int dspi_conj(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        // A real vector is its own conjugate, so there is nothing to change.
        if (empty(v) || !v->complex)
            return 0;
        double *x = v->data;
        for (int i = 0; i < v->points; ++i)
            x[2 * i + 1] = -x[2 * i + 1];
        return 0;
    });
}

// Multiplies by i. A real vector has to become complex, as x turns into (0, x), so this call can
// fail when the storage cannot grow; a complex one is changed where it stands.
int dspi_timesi(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        if (empty(v))
            return 0;
        if (!v->complex)
            return real_to_complex(v, [](double x) { return Z{0.0, x}; });
        // The function for real samples is required by map_both but does not run here, because
        // real vectors have returned above. The same holds in dspi_rtop and dspi_cscale.
        return map_both(
            v, [](double x) { return x; },
            [](double re, double im) {
                return Z{-im, re};
            });
    });
}

// Converts to polar form, magnitude in the real slot and phase in the imaginary slot. The vector
// is still marked complex afterwards, so the caller has to remember that the pairs are no longer
// Cartesian.
int dspi_rtop(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        if (empty(v))
            return 0;
        if (!v->complex)
            return real_to_complex(v, [](double x) {
                // A negative real number has phase pi, so -3 becomes (3, pi). NaN fails the
                // comparison and also gets phase pi.
                return Z{std::fabs(x), x >= 0.0 ? 0.0 : kPi};
            });
        return map_both(
            v, [](double x) { return x; },
            [](double re, double im) {
                // hypot does not overflow in its intermediate squares, unlike the square root of
                // re^2 + im^2.
                return Z{std::hypot(re, im), phase_of(re, im)};
            });
    });
}

int dspi_mag(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        if (empty(v))
            return 0;
        if (v->complex)
            complex_to_real(v, [](double re, double im) { return std::hypot(re, im); });
        else
            (void)map_real_only(v, [](double x) { return std::fabs(x); });  // real: cannot fail
        return 0;
    });
}

int dspi_magsq(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        if (empty(v))
            return 0;
        if (v->complex)
            complex_to_real(v, [](double re, double im) { return dsp::guarded_magsq(re, im); });
        else
            (void)map_real_only(v, dsp::magsq_real);  // real: cannot fail
        return 0;
    });
}

// Real samples follow the same convention as complex ones on the real axis: 0 for zero and
// positive values, pi for negative ones.
int dspi_phase(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        if (empty(v))
            return 0;
        if (v->complex)
            complex_to_real(v, phase_of);
        else
            (void)map_real_only(
                v, [](double x) { return x >= 0.0 ? 0.0 : kPi; });  // real: cannot fail
        return 0;
    });
}

int dspi_neg(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        if (empty(v))
            return 0;
        // Counts doubles, not samples, so one loop negates both parts of a complex vector.
        const long long n = dsp::need_doubles(v);
        double *x = v->data;
        for (long long i = 0; i < n; ++i)
            x[i] = -x[i];
        return 0;
    });
}

// Multiplies by a + ib. A real vector becomes complex even when b is 0, so its storage may grow
// and the call may fail.
int dspi_cscale(dsp_vector *v, double a, double b)
{
    return dsp::guarded([&]() -> int {
        if (empty(v))
            return 0;
        if (!v->complex)
            return real_to_complex(v, [a, b](double x) { return Z{x * a, x * b}; });
        return map_both(
            v, [](double x) { return x; },
            [a, b](double re, double im) {
                // For 1+2i times 3+4i this gives 3 - 8 = -5 and 6 + 4 = 10.
                return Z{re * a - im * b, im * a + re * b};
            });
    });
}

int dspi_offset(dsp_vector *v, double c)
{
    return dsp::guarded([&]() -> int {
        if (empty(v))
            return 0;
        const int w = dsp::width_of(v);
        double *x = v->data;
        // The step w skips the imaginary parts: a real constant shifts just the real part of a
        // complex sample.
        for (int i = 0; i < v->points; ++i)
            x[w * i] += c;
        return 0;
    });
}

int dspi_rev(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        if (empty(v))
            return 0;
        if (v->complex) {
            // Reversing whole samples keeps each pair in the order re, im; reversing the doubles
            // would swap the parts as well.
            Sample *s = reinterpret_cast<Sample *>(v->data);
            std::reverse(s, s + v->points);
        } else {
            std::reverse(v->data, v->data + v->points);
        }
        return 0;
    });
}

int dspi_shift(dsp_vector *v, int n)
{
    return dsp::guarded([&]() -> int {
        if (empty(v) || n < 0)
            return 0;
        // Source and destination are the same vector: 5 points shifted by 2 ask for samples 2 ...
        // 4. When n reaches the length, the count passed on is zero or negative and dspu_subvec
        // decides the outcome.
        return dspu_subvec(v, v, n, v->points - n);
    });
}

// For odd lengths this differs from dspi_swap_halves2, which undoes it: samples 0 1 2 3 4 become 3
// 4 0 1 2 here.
int dspi_swap_halves(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        // Sample i moves to (i + N/2) mod N: sample N - N/2 becomes the first.
        if (!empty(v))
            rotate_left(v, v->points - v->points / 2);
        return 0;
    });
}

// Turns 3 4 0 1 2 back into 0 1 2 3 4. For even lengths both functions rotate by N/2 and are
// interchangeable.
int dspi_swap_halves2(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        // Sample i moves to (i - N/2) mod N: sample N/2 becomes the first.
        if (!empty(v))
            rotate_left(v, v->points / 2);
        return 0;
    });
}

// Sorts ascending in place, real samples by value and complex ones by sample_less. The sort is not
// stable, which can be seen only between values that compare equal, such as 0.0 and -0.0.
int dspi_sort(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        if (empty(v))
            return 0;
        // Lambdas, not function pointers: the sort instantiations stay local to the library.
        if (v->complex) {
            Sample *s = reinterpret_cast<Sample *>(v->data);
            std::sort(s, s + v->points,
                      [](const Sample &a, const Sample &b) { return sample_less(a, b); });
        } else {
            std::sort(v->data, v->data + v->points,
                      [](double a, double b) { return value_less(a, b); });
        }
        return 0;
    });
}

int dspi_shuffle(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        if (empty(v))
            return 0;
        const int n = v->points;
        // Each position p receives a sample picked from those at p ... n-1 and is not touched
        // again. The loop stops when one sample is left, as that one has no partner.
        for (int p = 0; n - p >= 2; ++p) {
            const unsigned j = dsp::rand31() % static_cast<unsigned>(n - p);
            // An offset of 0 means that the sample stays in place. The draw has been consumed all
            // the same, so n points take n-1 draws whatever the values.
            if (j == 0)
                continue;
            const int q = p + static_cast<int>(j);
            if (v->complex) {
                Sample *s = reinterpret_cast<Sample *>(v->data);
                std::swap(s[p], s[q]);
            } else {
                std::swap(v->data[p], v->data[q]);
            }
        }
        return 0;
    });
}

/* ---- real-only functions ---- */

int dspi_abs(dsp_vector *v)
{
    return dsp::guarded(
        [&]() -> int { return map_real_only(v, [](double x) { return std::fabs(x); }); });
}

// Arguments outside [-1, 1] give 0 instead of NaN, here and in dspi_asin. A NaN sample passes the
// test and stays NaN.
int dspi_acos(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        return map_real_only(v, [](double x) { return std::fabs(x) > 1.0 ? 0.0 : std::acos(x); });
    });
}

int dspi_asin(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        return map_real_only(v, [](double x) { return std::fabs(x) > 1.0 ? 0.0 : std::asin(x); });
    });
}

int dspi_atan(dsp_vector *v)
{
    return dsp::guarded(
        [&]() -> int { return map_real_only(v, [](double x) { return std::atan(x); }); });
}

int dspi_cos(dsp_vector *v)
{
    return dsp::guarded(
        [&]() -> int { return map_real_only(v, [](double x) { return std::cos(x); }); });
}

int dspi_sin(dsp_vector *v)
{
    return dsp::guarded(
        [&]() -> int { return map_real_only(v, [](double x) { return std::sin(x); }); });
}

int dspi_tan(dsp_vector *v)
{
    return dsp::guarded(
        [&]() -> int { return map_real_only(v, [](double x) { return std::tan(x); }); });
}

int dspi_tanh(dsp_vector *v)
{
    return dsp::guarded(
        [&]() -> int { return map_real_only(v, [](double x) { return std::tanh(x); }); });
}

// The function is even, so both ends saturate at +kHuge; NaN fails the range test and gives kHuge
// too.
int dspi_cosh(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        return map_real_only(
            v, [](double x) { return (x >= -kExpLimit && x <= kExpLimit) ? std::cosh(x) : kHuge; });
    });
}

int dspi_sinh(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        return map_real_only(v, [](double x) {
            // Saturates with the sign of x. NaN fails both comparisons and ends up at -kHuge.
            if (x > kExpLimit)
                return kHuge;
            return x >= -kExpLimit ? std::sinh(x) : -kHuge;
        });
    });
}

int dspi_besj0(dsp_vector *v)
{
    return dsp::guarded(
        [&]() -> int { return map_real_only(v, [](double x) { return ::j0(x); }); });
}

int dspi_besj1(dsp_vector *v)
{
    return dsp::guarded(
        [&]() -> int { return map_real_only(v, [](double x) { return ::j1(x); }); });
}

// Y0 runs to minus infinity at 0 and has no real value below it; zero, negative and NaN samples
// are set to 0. dspi_besy1 follows the same rule.
int dspi_besy0(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        return map_real_only(v, [](double x) { return x > 0.0 ? ::y0(x) : 0.0; });
    });
}

int dspi_besy1(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        return map_real_only(v, [](double x) { return x > 0.0 ? ::y1(x) : 0.0; });
    });
}

int dspi_besi0(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        // The export saturates at ln(1e100); the Kaiser windows use the full range of dsp::bessel_i0
        // (beta up to 200 ln 10).
        return map_real_only(v, [](double x) {
            return std::fabs(x) <= dsp::kExpLimit ? dsp::bessel_i0(x) : dsp::kHuge;
        });
    });
}

// The unnormalised form, sin(x)/x with x in radians, whose zeros lie at multiples of pi. At 0 the
// quotient would be NaN, so the limit 1 is stored.
int dspi_sinc(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        return map_real_only(v, [](double x) { return x == 0.0 ? 1.0 : std::sin(x) / x; });
    });
}

// Not provided: one shared entry behind the four names, failing without a change.
int dspi_erf(dsp_vector *)
{
    return dsp::guarded([&]() -> int { return -1; });
}
// An alias needs its target defined in the same translation unit under exactly this symbol name,
// so dspi_erf has to stay in this file with C linkage.
int dspi_erfc(dsp_vector *) __attribute__((alias("dspi_erf")));
int dspi_gamma(dsp_vector *) __attribute__((alias("dspi_erf")));
int dspi_lgamma(dsp_vector *) __attribute__((alias("dspi_erf")));

/* ---- functions of real and complex vectors ---- */

int dspi_exp(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        return map_both(
            v, [](double x) { return x > kExpLimit ? kHuge : std::exp(x); },
            [](double re, double im) {
                // The cap applies to the magnitude e^re, so a saturated sample keeps its direction
                // and just its length is limited.
                const double f = re > kExpLimit ? kHuge : std::exp(re);
                return Z{f * std::cos(im), f * std::sin(im)};
            });
    });
}

int dspi_exp10(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        // Below -kHuge (or NaN) marks an undefined value: a real one is kept, a complex one
        // gets the factor -kHuge.
        return map_both(
            v,
            [](double x) {
                // Written as a negation so that NaN is caught together with values below -kHuge.
                if (!(x >= -kHuge))
                    return x;
                return x > 100.0 ? kHuge : std::exp(x * kLn10);
            },
            [](double re, double im) {
                const double f =
                    re > 100.0 ? kHuge : (re >= -kHuge ? std::exp(re * kLn10) : -kHuge);
                // 10^(i im) equals e^(i im ln 10), so the angle is the imaginary part times ln 10.
                const double a = im * kLn10;
                return Z{f * std::cos(a), f * std::sin(a)};
            });
    });
}

// Real samples stay real: a negative one gets the floor kLnMin, not a complex logarithm.
int dspi_log(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        return map_both(
            v, [](double x) { return x < kMinNormal ? kLnMin : std::log(x); },
            [](double re, double im) {
                const double s = dsp::guarded_magsq(re, im);
                // The threshold applies to the squared magnitude, so a complex sample is floored
                // once its magnitude falls below about 1.5e-154; its phase is then set to 0.
                if (s < kMinNormal)
                    return Z{kLnMin, 0.0};
                // Halving the logarithm of the squared magnitude saves the square root: 3+4i gives
                // ln(25)/2, about 1.609, with phase about 0.927.
                return Z{std::log(s) / 2.0,
                         std::atan2(dsp::clamp_component(im), dsp::clamp_component(re))};
            });
    });
}

namespace {

// The complex base-10 logarithm times f, on clamped components.
inline Z log10_complex(double re, double im, double f)
{
    const double cr = dsp::clamp_component(re), ci = dsp::clamp_component(im);
    const double s = cr * cr + ci * ci;
    if (s < kMinNormal)
        return Z{f * kLog10Min, 0.0};
    // The phase is divided by ln 10 to belong to base 10, and f scales both parts. For 10i and f =
    // 20 the result is 20 and about 13.64.
    return Z{f * (std::log10(s) / 2.0), f * (std::atan2(ci, cr) * kInvLn10)};
}

}  // namespace

int dspi_log10(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        return map_both(
            v, [](double x) { return x < kMinNormal ? kLog10Min : std::log10(x); },
            [](double re, double im) { return log10_complex(re, im, 1.0); });
    });
}

// f sets the decibel convention: 20 for amplitudes, 10 for powers, so a sample of 100 with f = 10
// becomes 20. Real samples below kMinNormal, negative ones included, get f times the floor.
int dspi_db(dsp_vector *v, double f)
{
    return dsp::guarded([&]() -> int {
        return map_both(
            v, [f](double x) { return f * (x < kMinNormal ? kLog10Min : std::log10(x)); },
            [f](double re, double im) { return log10_complex(re, im, f); });
    });
}

int dspi_sqrt(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        return map_both(v, dsp::sqrt_real, [](double re, double im) {
            Z z;
            dsp::sqrt_complex(re, im, z.re, z.im);
            return z;
        });
    });
}

// Squares with the sign of the complex product kept, unlike dspi_magsq: 1+2i becomes -3+4i and the
// vector stays complex.
int dspi_square(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        return map_both(v, dsp::magsq_real, [](double re, double im) {
            const double cr = dsp::clamp_component(re), ci = dsp::clamp_component(im);
            return Z{cr * cr - ci * ci, 2.0 * cr * ci};
        });
    });
}

int dspi_recip(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        return map_both(
            v, [](double x) { return x == 0.0 ? kHuge : 1.0 / x; },
            [](double re, double im) {
                const double s = dsp::guarded_magsq(re, im);
                // The reciprocal is the conjugate over the squared magnitude: 3+4i gives q = 0.04
                // and 0.12 - 0.16i. For a complex zero the factor is kHuge, but the products with
                // its zero parts remain zero.
                const double q = s > 0.0 ? 1.0 / s : kHuge;
                return Z{q * re, -q * im};
            });
    });
}

/* ---- calculus, limits and phase ---- */

int dspi_differ(dsp_vector *v)
{
    // Backward difference divided by the spacing, with 0 assumed before the first sample. The
    // first output is therefore x[0]/delta, which lets dspi_integ restore the signal up to
    // rounding: {1, 3, 6} at delta 0.5 becomes {2, 4, 6}.
    return dsp::guarded([&]() -> int {
        if (empty(v))
            return 0;
        const double k = v->delta == 0.0 ? kHuge : 1.0 / v->delta;
        const int w = dsp::width_of(v);
        double *x = v->data;
        for (int part = 0; part < w; ++part) {
            double prev = 0.0;
            for (int i = 0; i < v->points; ++i) {
                // Saved before the store, because the next step needs the original sample and not
                // the difference.
                const double cur = x[w * i + part];
                x[w * i + part] = (cur - prev) * k;
                prev = cur;
            }
        }
        return 0;
    });
}

int dspi_integ(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        if (empty(v))
            return 0;
        const double dt = v->delta;
        const int w = dsp::width_of(v);
        double *x = v->data;
        for (int part = 0; part < w; ++part) {
            double acc = 0.0;
            for (int i = 0; i < v->points; ++i) {
                // The current sample is included in the sum, so the first output is x[0] times dt:
                // {2, 4, 6} at 0.5 gives {1, 3, 6}.
                acc = acc + x[w * i + part] * dt;
                x[w * i + part] = acc;
            }
        }
        return 0;
    });
}

// Treats the samples as polynomial coefficients in ascending powers and differentiates: 5 + 3x +
// 2x^2, stored as {5, 3, 2}, becomes {3, 4}.
int dspi_pdiffer(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        if (empty(v))
            return 0;
        const int n = v->points;
        const int w = dsp::width_of(v);
        double *c = v->data;
        // Step i reads slot i and writes slot i-1, so the ascending order consumes each
        // coefficient before it is replaced.
        for (int i = 1; i < n; ++i)
            for (int part = 0; part < w; ++part)
                c[w * (i - 1) + part] = static_cast<double>(i) * c[w * i + part];
        // The degree drops by one; a lone constant leaves an empty vector.
        v->points = n - 1;
        return 0;
    });
}

int dspi_edge(dsp_vector *v, unsigned flags, double level)
{
    return dsp::guarded([&]() -> int {
        if (v->complex)
            return -1;
        if (empty(v))
            return 0;
        const bool rising = (flags & DSP_EDGE_RISING) != 0;
        const bool falling = (flags & DSP_EDGE_FALLING) != 0;
        const double dt = v->delta;
        double *x = v->data;
        // The k-th crossing is written at k <= i, behind the pair (i, i+1) being read.
        int found = 0;
        double a = x[0];
        for (int i = 0; i + 1 < v->points; ++i) {
            const double b = x[i + 1];
            // A sample equal to the level counts as the start of a crossing but not as its end, so
            // -1, 0, 1 crosses 0 once. The strict side also guarantees b != a for the division.
            // Going from 1 to 3 at i = 4 with level 2 and dt 0.5 gives 2.25.
            if ((rising && a <= level && level < b) || (falling && b < level && level <= a))
                x[found++] = (i + (level - a) / (b - a)) * dt;
            a = b;
        }
        // The vector now holds crossing positions in units of the old spacing; without a crossing,
        // or with neither direction flag set, it ends up empty.
        v->points = found;
        v->delta = 1.0;
        return 0;
    });
}

int dspi_limit(dsp_vector *v, double a, double b, int *clipped)
{
    return dsp::guarded([&]() -> int {
        // The bounds may be given in either order. For a complex vector they apply to the real and
        // the imaginary part separately, not to the magnitude.
        const double lo = a < b ? a : b, hi = a < b ? b : a;
        int changed = 0;
        if (!empty(v)) {
            const long long n = dsp::need_doubles(v);
            double *x = v->data;
            for (long long i = 0; i < n; ++i) {
                if (x[i] > hi) {
                    x[i] = hi;
                    changed = 1;
                } else if (!(x[i] >= lo)) {  // NaN is clipped to the lower bound
                    x[i] = lo;
                    changed = 1;
                }
            }
        }
        // The flag is optional and is written for an empty vector as well, where it is 0.
        if (clipped)
            *clipped = changed;
        return 0;
    });
}

int dspi_unwrap(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        if (v->complex)
            return -1;
        if (empty(v))
            return 0;
        double *x = v->data;
        double p = 0.0;
        // The reference is the previous output, not the previous input, so corrections carry
        // forward: {3, -3} becomes 3 and about 3.283. Starting from 0 also brings the first sample
        // to within pi of 0.
        for (int i = 0; i < v->points; ++i)
            p = x[i] = unwrap_against(x[i], p);
        return 0;
    });
}

// Unwraps against the mean of the last w outputs, which lets a single noisy sample pull the
// reference less than in dspi_unwrap. With w = 0 there is no history and each sample is reduced on
// its own to within pi of 0.
int dspi_unwrap_wnd(dsp_vector *v, int w)
{
    return dsp::guarded([&]() -> int {
        if (v->complex || w < 0)
            return -1;
        // A window of one is the previous output itself, so the plain unwrapping does the job
        // without a running sum.
        if (w == 1)
            return dspi_unwrap(v);
        if (empty(v))
            return 0;
        const int n = v->points;
        const int k = std::min(n, w);
        double *x = v->data;
        double sum = 0.0;
        // Until w outputs exist, the reference is the mean of the i outputs so far; the first
        // sample has none and uses 0. For w = 0 this loop does not run.
        for (int i = 0; i < k; ++i) {
            x[i] = unwrap_against(x[i], i == 0 ? 0.0 : sum / i);
            sum += x[i];
        }
        for (int i = k; i < n; ++i) {
            x[i] = unwrap_against(x[i], w == 0 ? 0.0 : sum / w);
            if (w > 0) {
                // The sum takes in the new output and drops the one leaving the window. Both are
                // unwrapped values, since x[i - w] was overwritten earlier, so what is subtracted
                // matches what was once added.
                sum += x[i];
                sum -= x[i - w];
            }
        }
        return 0;
    });
}

int dspi_addcos(dsp_vector *v, unsigned flags, double freq, double amp, double phase)
{
    return dsp::guarded([&]() -> int {
        if (empty(v))
            return 0;
        const int n = v->points;
        const double step = v->delta * freq * kTwoPi;
        const double cs = std::cos(step), ss = std::sin(step);
        // The sine goes into the imaginary part just when the vector is complex and the flag is
        // set; otherwise the cosine is added to the real part alone.
        const bool cexp = v->complex && (flags & DSP_ADDCOS_CEXP) != 0;
        const int w = dsp::width_of(v);
        double *x = v->data;
        // A rotating phasor, re-anchored every 256 samples so that rounding cannot accumulate.
        for (int start = 0; start < n; start += std::min(256, n - start)) {
            const double angle = static_cast<double>(start) * step + phase;
            double c = std::cos(angle), s = std::sin(angle);
            // Adding the smaller of 256 and the remaining count keeps the sum at or below n, so it
            // cannot overflow int for lengths close to its maximum.
            const int end = start + std::min(256, n - start);
            for (int i = start; i < end; ++i) {
                x[w * i] += amp * c;
                if (cexp)
                    x[w * i + 1] += amp * s;
                // Held in a temporary because the sine update on the next line still needs the old
                // cosine.
                const double c2 = c * cs - s * ss;
                s = c * ss + s * cs;
                c = c2;
            }
        }
        return 0;
    });
}

}  // extern "C"
