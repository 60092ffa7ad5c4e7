// Internals of the polyphase resampler reachable from the tests: the validated prototype, its
// phase-by-phase table and the one-output and four-output evaluations.
#ifndef DSP_RESAMPLER_H
#define DSP_RESAMPLER_H

#include "dsp_internal.h"

#include <algorithm>

namespace dsp {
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

// Phase index q (0 ... L - 1) and interpolation fraction of position t in (-1, 0].
inline void phase_of(const Prototype &p, double t, int &q, double &frac)
{
    double f = -static_cast<double>(p.l) * t;
    if (!(f >= 0.0))
        f = 0.0;
    // t can round to -1 itself, which would name phase L: the table ends with phase L - 1.
    q = static_cast<int>(std::min(f, static_cast<double>(p.l - 1)));
    frac = std::min(f - q, 1.0);
}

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

}  // namespace dsp

#endif
