// Internals of the filter family shared with the resampler and reachable from the tests: the
// direct-form dot-product kernels (SIMD and their portable twin) and the library-owned
// vectors behind dsp_free_internal.
#ifndef DSP_FILTER_H
#define DSP_FILTER_H

#include "dsp_internal.h"

#include <cstddef>

namespace dsp {
namespace fir {

// One run of direct-form outputs with real taps:
//   y[j] = sum over k = 0 ... m-1 of h[m-1-k] * x[j + k*stride],  j = 0 ... count-1,
// summed from k = 0 (the oldest sample) starting at 0. stride is the distance between
// successive samples of one stream in doubles: 1 for a real signal, 2 for the interleaved
// parts of a complex one (then count is in doubles, two per complex output). The SIMD form
// vectorises across j only, so every y[j] is rounded exactly as in the scalar twin.
void run_real_taps(const double *x, std::ptrdiff_t stride, const double *h, int m, double *y,
                   std::ptrdiff_t count);
void run_real_taps_scalar(const double *x, std::ptrdiff_t stride, const double *h, int m, double *y,
                          std::ptrdiff_t count);

// The instruction set run_real_taps was compiled for: "avx2", "sse2" or "scalar".
const char *kernel_name();

}  // namespace fir

namespace rsmp {

// A validated resampling prototype: h[0 ... k*l], k taps per phase, l phases. rows, when
// set, is the same table phase by phase for the inner loops: row q holds the k taps
// h[q + j l] followed by the k differences h[q + j l + 1] - h[q + j l].
struct Prototype {
    const double *h;
    int k;
    int l;
    const double *rows;
};

// Fills rows (2 k l doubles) from p.h.
void fill_rows(const Prototype &p, double *rows);

// The samples a resampler window reads: the history (indices -hist_len ... -1; null reads as
// zeros) followed by the block; w doubles per sample.
struct Signal {
    const double *hist;
    const double *block;
    long long hist_len;
    int w;

    const double *at(long long i) const
    {
        static const double kZeros[2] = {0.0, 0.0};
        if (i >= 0)
            return block + i * w;
        return hist != nullptr ? hist + (hist_len + i) * w : kZeros;
    }
};

// One output at window start i and position t in (-1, 0]: the K-tap dot product with phase
// -L t of the prototype (mode 0: nearest phase below, 1: interpolated), summed from the
// oldest sample starting at 0.
void one(const Prototype &p, int mode, double t, const Signal &sig, long long i, double *y);
// Four consecutive outputs (y, y + w, ...) whose windows lie in the block (i >= 0), computed
// side by side from p.rows with exactly the operations of one() for each.
void four(const Prototype &p, int mode, const double t[4], const Signal &sig, const long long i[4],
          double *y);

}  // namespace rsmp

// Length a filter state must have and the frame every stateful filter applies to it: the
// state takes the input's delta and kind and is zero-padded (or cut) to `points`.
[[nodiscard]] int prepare_state(dsp_vector *state, const dsp_vector *in, int points);

}  // namespace dsp

#endif
