// Scalar complex arithmetic of the network-analyzer code, shared by the matrix code and the
// portable twins of the correction kernels. Written with the kernel builtins and defined inside
// DSP_KNS (kernels.h), so each kernel compilation gets its own copy and every caller rounds
// alike. Never installed.
#ifndef DSP_COMPLEX_SCALAR_H
#define DSP_COMPLEX_SCALAR_H

#include "dsp.h"
#include "kernels.h"

namespace dsp {

// Pivot magnitudes below this make a matrix singular.
constexpr double kSingularPivot = 2.220446049250313e-12;

namespace DSP_KNS {

inline dsp_complex cx_add(dsp_complex a, dsp_complex b) { return {a.re + b.re, a.im + b.im}; }
inline dsp_complex cx_sub(dsp_complex a, dsp_complex b) { return {a.re - b.re, a.im - b.im}; }
// (a + bi)(c + di) = (ac - bd) + (bc + ad)i
inline dsp_complex cx_mul(dsp_complex a, dsp_complex b)
{
    return {a.re * b.re - a.im * b.im, a.im * b.re + a.re * b.im};
}

// Smith's quotient a / b. A zero divisor, a divisor with a NaN part, or a zero or NaN
// intermediate denominator gives NaN in both parts.
inline dsp_complex cx_div(dsp_complex a, dsp_complex b)
{
    const double c = b.re;
    const double d = b.im;
    // |d| >= |c|: r = c/d, den = r*c + d, quotient ((re*r + im), (im*r - re)) / den;
    // otherwise r = d/c, den = r*d + c, quotient ((re + im*r), (im - re*r)) / den.
    // Both forms are written as selects: on random data the branch would be unpredictable.
    const bool dmaj = k_fabs(d) >= k_fabs(c);
    const double big = dmaj ? d : c;
    const double small = dmaj ? c : d;
    const double r = small / big;
    const double den = r * small + big;
    const double s = 1.0 / den;
    const double rr = a.re * r;
    const double ir = a.im * r;
    const double re = dmaj ? (rr + a.im) * s : (a.re + ir) * s;
    const double im = dmaj ? (ir - a.re) * s : (a.im - rr) * s;
    if (__builtin_isnan(c) || __builtin_isnan(d) || (c == 0.0 && d == 0.0) || den == 0.0 ||
        __builtin_isnan(den))
        return {__builtin_nan(""), __builtin_nan("")};
    return {re, im};
}

// |z| without intermediate overflow or underflow; an infinite part gives +infinity (also with
// a NaN in the other part, as hypot does).
inline double cx_abs(dsp_complex z)
{
    double a = k_fabs(z.re);
    double b = k_fabs(z.im);
    if (__builtin_isinf(a) || __builtin_isinf(b))
        return __builtin_inf();
    if (a < b) {
        const double t = a;
        a = b;
        b = t;
    }
    // a >= b here unless one is NaN; NaN falls through to a NaN result.
    if (b == 0.0)
        return a;
    if (a < 1e150 && b > 1e-150)
        return k_sqrt(a * a + b * b);
    const double r = b / a;
    return a * k_sqrt(1.0 + r * r);
}

}  // namespace DSP_KNS

using DSP_KNS::cx_abs;
using DSP_KNS::cx_add;
using DSP_KNS::cx_div;
using DSP_KNS::cx_mul;
using DSP_KNS::cx_sub;

}  // namespace dsp

#endif
