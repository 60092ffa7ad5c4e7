// Element kernels shared by the binary, in-place and one-into-another families, so that
// dspi_sqrt and dspu_sqrt (and the magnitude pairs) give bit-identical results.
#ifndef DSP_ELEMENTWISE_H
#define DSP_ELEMENTWISE_H

#include "dsp_internal.h"

#include <cmath>

namespace dsp {

// x^2, or kHuge when x is out of range or NaN.
inline double magsq_real(double x) { return out_of_range(x) ? kHuge : x * x; }

// sqrt(x); 0 for negative x and NaN.
inline double sqrt_real(double x) { return x >= 0.0 ? std::sqrt(x) : 0.0; }

// Principal square root sqrt(r) * (cos(phi/2), sin(phi/2)) with r = |z| (kHuge when a
// component is out of range); (0, 0) when sqrt(r) is 0.
inline void sqrt_complex(double re, double im, double &out_re, double &out_im)
{
    const double r = (out_of_range(re) || out_of_range(im)) ? kHuge : std::sqrt(re * re + im * im);
    const double m = std::sqrt(r);
    if (!(m > 0.0)) {
        out_re = 0.0;
        out_im = 0.0;
        return;
    }
    const double a = std::atan2(im, re) * 0.5;
    out_re = std::cos(a) * m;
    out_im = std::sin(a) * m;
}

// Doubles per sample of a vector.
inline int width_of(const dsp_vector *v) { return v->complex ? 2 : 1; }

}  // namespace dsp

#endif
