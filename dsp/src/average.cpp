// Trace averaging (running, exponential, reciprocal, logarithmic, extreme hold, decimation in
// time) and the FFT cross-correlation of a short reference with a longer signal.
#include "dsp_internal.h"

namespace {

// The scratch vector: work, unless it is missing or is one of the operands.
class Scratch {
public:
    Scratch(dsp_vector *work, const dsp_vector *in, const dsp_vector *other,
            const dsp_vector *third = nullptr)
        : v_(work != nullptr && work != in && work != other && work != third ? work : &temp_)
    {
        dsp_init(&temp_);
    }
    ~Scratch() { dsp_destroy(&temp_); }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    dsp_vector *get() { return v_; }

private:
    dsp_vector temp_;
    dsp_vector *v_;
};

double average_weight(unsigned flags, int count, double weight, double cap)
{
    if (weight >= 0)
        return weight;
    if ((flags & DSP_AVG_CAPPED) != 0 && cap > 0 && cap <= count)
        return 1.0 / cap;
    return 1.0 / (count == 0 ? 1 : count);
}

// Averages in the transformed domain: acc = back(w * there(in) + (1 - w) * there(acc)).
[[nodiscard]] int transformed_average(const dsp_vector *input, dsp_vector *acc, dsp_vector *scratch,
                                      double w, int (*there)(dsp_vector *),
                                      int (*back)(dsp_vector *))
{
    if (input != scratch && dsp_copy(scratch, input) != 0)
        return -1;
    if (there(scratch) != 0 || there(acc) != 0)
        return -1;
    // acc is in the transformed domain now: it goes back also when the combination fails
    // (a trace of another length), so that the average is not lost.
    const int combined = dspb_avg_add(scratch, acc, acc, w);
    return back(acc) != 0 || combined != 0 ? -1 : 0;
}

[[nodiscard]] int average(const dsp_vector *in, dsp_vector *acc, dsp_vector *work, unsigned flags,
                          int count, int every, double weight, double cap)
{
    if (in == nullptr || acc == nullptr)
        return -1;
    Scratch scratch(work, in, acc);
    const dsp_vector *input = in;
    if ((flags & DSP_AVG_MAGSQ) != 0) {
        if (dspu_magsq(in, scratch.get()) != 0)
            return -1;
        input = scratch.get();
    }
    if (count < 2)
        return dsp_copy(acc, input);
    const double w = average_weight(flags, count, weight, cap);
    switch (flags & DSP_AVG_MODE_MASK) {
    case DSP_AVG_NONE:
        return dsp_copy(acc, input);
    case DSP_AVG_LINEAR:
        return dspb_avg_add(input, acc, acc, w);
    case DSP_AVG_MAX:
        return dspb_max(input, acc, acc);
    case DSP_AVG_MIN:
        return dspb_min(input, acc, acc);
    case DSP_AVG_RECIP:
        return transformed_average(input, acc, scratch.get(), w, dspi_recip, dspi_recip);
    case DSP_AVG_LOG:
        return transformed_average(input, acc, scratch.get(), w, dspi_log, dspi_exp);
    case DSP_AVG_EVERY:
        if (every == 1 || (every >= 1 && count % every == 1))
            return dsp_copy(acc, input);
        return 0;
    default:
        return 0;
    }
}

[[nodiscard]] int correlate(const dsp_vector *a, const dsp_vector *b, dsp_vector *out,
                            dsp_vector *work, int n, int half)
{
    if (a == nullptr || b == nullptr || out == nullptr)
        return -1;
    if (n <= 0 || n > a->points || b->points < n)
        return -1;
    Scratch scratch(work, a, b, out);
    dsp_vector *w = scratch.get();
    const int nb = b->points;
    // The transform length M below must stay a power of two that fits an int.
    if (nb > (1 << 30))
        return -1;
    const bool complex = dsp::is_complex(a) || dsp::is_complex(b);
    const double spacing = (a->delta + b->delta) * 0.5;
    int m = 1;
    while (m < nb)
        m *= 2;
    auto forward = [complex](dsp_vector *v) { return complex ? dspi_fft(v, 0) : dspi_rfft(v); };
    // b goes to the scratch first, so that out may be b; out may be a, whose first n samples
    // are copied onto themselves.
    if (dsp_copy(w, b) != 0 || dsp_copy_at_most(out, a, n) != 0)
        return -1;
    if (m == 1) {
        // One sample each: b[0] * conj(a[0]), no transform needed.
        if (dspb_conj_mul(w, out, out) != 0)
            return -1;
    } else {
        // The reference is padded with its amplitude scaled by m/n: with the forward
        // transforms' 1/m each, the product's inverse is the sum divided by n.
        if (dspi_zpad2(out, m, DSP_WNORM_MEAN | DSP_ZPAD_START) != 0 || forward(out) != 0 ||
            dspi_zpad(w, m) != 0 || forward(w) != 0 || dspb_conj_mul(w, out, out) != 0)
            return -1;
        if ((complex ? dspi_fft(out, 1) : dspi_irfft(out)) != 0)
            return -1;
    }
    out->points = nb - n + 1;
    out->delta = spacing;
    if (half)
        dspi_scale(out, 0.5);
    return 0;
}

}  // namespace

extern "C" {

int dsph_avg(const dsp_vector *in, dsp_vector *acc, dsp_vector *work, unsigned flags, int count,
             int every, double weight, double cap)
{
    return dsp::guarded([&] { return average(in, acc, work, flags, count, every, weight, cap); });
}

int dsph_corr(const dsp_vector *a, const dsp_vector *b, dsp_vector *out, dsp_vector *work, int n,
              int half)
{
    return dsp::guarded([&] { return correlate(a, b, out, work, n, half); });
}

int dspb_corr(const dsp_vector *a, const dsp_vector *b, dsp_vector *out, dsp_vector *work, int n)
{
    return dsp::guarded([&]() -> int { return dsph_corr(a, b, out, work, n, 0); });
}

}  // extern "C"
