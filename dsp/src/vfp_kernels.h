// The trace kernels that have vector forms (vfp_kernels.cpp): the plain loops are the portable
// twins, the "2" exports run the vector forms of the process's kernel path.
#pragma once

#include <climits>

#include "kernels.h"

namespace dsp {

struct VfpKernels {
    void (*mul_f)(float k, float *v, int n);
    void (*mul_d)(double k, double *v, int n);
    void (*scale_to_int_f)(const float *src, int n, float lo, float hi, int *dst, int ilo, int ihi);
    void (*scale_to_int_d)(const double *src, int n, double lo, double hi, int *dst, int ilo,
                           int ihi);
};
DSP_DECLARE_KERNELS(VfpKernels, vfp_kernels)

namespace DSP_KNS {

// Truncation toward zero that saturates at the int range; NaN gives 0. The vector forms
// reproduce it exactly.
inline int trunc_sat(float x)
{
    if (x != x)
        return 0;
    if (x >= 2147483648.0f)
        return INT_MAX;
    if (x < -2147483648.0f)
        return INT_MIN;
    return static_cast<int>(x);
}

inline int trunc_sat(double x)
{
    if (x != x)
        return 0;
    if (x >= 2147483647.0)
        return INT_MAX;
    if (x <= -2147483648.0)
        return INT_MIN;
    return static_cast<int>(x);
}

// The portable twins: v *= k; dst = trunc_sat((src - lo) * s + ilo), s = (ihi - ilo) / (hi - lo).
void mul_f_scalar(float k, float *v, int n);
void mul_d_scalar(double k, double *v, int n);
void scale_to_int_f_scalar(const float *src, int n, float lo, float hi, int *dst, int ilo, int ihi);
void scale_to_int_d_scalar(const double *src, int n, double lo, double hi, int *dst, int ilo,
                           int ihi);

}  // namespace DSP_KNS
}  // namespace dsp
