// Internals of the filter family shared with the resamplers and reachable from the tests: the
// direct-form dot-product kernel, the state framing and the output handling of every filter.
#ifndef DSP_FILTER_H
#define DSP_FILTER_H

#include "dsp_internal.h"

#include <cstddef>
#include <cstring>

namespace dsp {

// Moves count doubles (the ranges may overlap); nothing when count <= 0 or to is from.
inline void copy_doubles(double *to, const double *from, long long count)
{
    if (count > 0 && to != from)
        std::memmove(to, from, static_cast<size_t>(count) * sizeof(double));
}

// Sets count doubles to zero; nothing when count <= 0.
inline void zero_doubles(double *to, long long count)
{
    if (count > 0)
        std::memset(to, 0, static_cast<size_t>(count) * sizeof(double));
}

namespace fir {

// One run of direct-form outputs with real taps on the process's kernel path
// (filter_kernels.h: the formula, the portable twin and the vector forms).
void run_real_taps(const double *x, std::ptrdiff_t stride, const double *h, int m, double *y,
                   std::ptrdiff_t count);

}  // namespace fir

// Where a filter writes: the output itself, or the library's work vector when the output shares
// its samples with in or other (null: none), which are still to be read.
dsp_vector *filter_target(dsp_vector *out, const dsp_vector *in, const dsp_vector *other);
// Copies the work vector's result into the caller's output when the filter ran in it.
[[nodiscard]] int filter_finish(dsp_vector *out, dsp_vector *target);
// Shapes a filter's result vector: n points of the given kind and spacing.
[[nodiscard]] int filter_shape_output(dsp_vector *target, int n, bool complex, double delta);
// A double holding a count rounded to the nearest integer (halves up), 0 for NaN and negative
// values, saturating far beyond any vector length.
long long filter_round_count(double v);

// Length a filter state must have and the frame every stateful filter applies to it: the
// state takes the input's delta and kind and is zero-padded (or cut) to `points`.
[[nodiscard]] int prepare_state(dsp_vector *state, const dsp_vector *in, int points);

}  // namespace dsp

#endif
