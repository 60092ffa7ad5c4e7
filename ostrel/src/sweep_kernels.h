// The per-record passes of the sweep that have vector forms (sweep_kernels.cpp): the window
// product with the centred placement into the transform buffer, and the decibels of the kept
// bins with a logarithm of our own. The portable twins are the plain loops; every vector form
// gives their bits.
#pragma once

#include "kernels.h"

namespace ostrel {

struct SweepKernels {
    // The transform input of one record in one pass: n complex points, out[front + i] =
    // a[i] * w[i] for i = 0 ... length-1 (the imaginary part negated first when conj; w null:
    // no window), every other point 0 + 0i. a and out do not overlap; 0 <= front and
    // front + length <= n.
    void (*place)(const double *a, const double *w, int length, int front, int n, bool conj,
                  double *out);
    // y[i] = perLn * ln(max(x[i], floor)) + offset, i = 0 ... n-1 (y may be x); floor is a
    // positive normal number. The logarithm is within 1 ulp of the exact one; NaN stays NaN.
    void (*to_db)(const double *x, int n, double perLn, double offset, double floor, double *y);
};
OST_DECLARE_KERNELS(SweepKernels, sweep_kernels)

namespace OST_KNS {

// The portable twins, and the logarithm both use: ln(x) for x positive and normal, +infinity
// or NaN.
void place_scalar(const double *a, const double *w, int length, int front, int n, bool conj,
                  double *out);
void to_db_scalar(const double *x, int n, double perLn, double offset, double floor, double *y);
double log_scalar(double x);

}  // namespace OST_KNS
}  // namespace ostrel
