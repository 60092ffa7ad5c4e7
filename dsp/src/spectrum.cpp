// Windowed spectrum front ends: copy a block, window it (unit mean), put the window centre at
// the time origin, zero-pad to a power of two, transform and scale to a one-sided amplitude
// spectrum; or undo all of that but the window.
#include "dsp_internal.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr unsigned kInverse = DSPH_INVERSE;
constexpr unsigned kTwoSided = DSPH_TWO_SIDED;
constexpr unsigned kSum = DSPH_SUM;
constexpr unsigned kNoWindow = DSPH_NO_WINDOW;
constexpr unsigned kCentered = DSPH_CENTERED;
constexpr unsigned kTwoSidedInput = DSPH_TWO_SIDED_INPUT;
constexpr unsigned kOddLength = DSPH_ODD_LENGTH;
constexpr unsigned kRaw = DSPH_RAW;

// Padding modes: placement | normalisation code.
constexpr unsigned kPadEndScaled = DSP_ZPAD_START | DSP_WNORM_MEAN;
constexpr unsigned kPadSplitScaled = DSP_ZPAD_SPLIT | DSP_WNORM_MEAN;
constexpr unsigned kPadSplitPlain = DSP_ZPAD_SPLIT | DSP_WNORM_PEAK;
constexpr unsigned kPadEndPlain = DSP_ZPAD_START | DSP_WNORM_PEAK;

constexpr int kMaxLength = 1 << 30;

// The smallest power of two >= n, at least 1 and at most 2^30.
int power_of_two_above(int n)
{
    int m = 1;
    while (m < n && m < kMaxLength)
        m <<= 1;
    return m;
}

// Whether the block is rotated so that its centre is the time origin.
bool rotates(int window, unsigned flags) { return window != 0 || (flags & (kSum | kCentered)); }

// The padding mode between the block and the transform length.
unsigned pad_mode(int window, unsigned flags)
{
    if (flags & kSum)
        return kPadSplitPlain;
    return rotates(window, flags) ? kPadSplitScaled : kPadEndScaled;
}

// The sum, centred and raw forms transform the whole block: no length or fraction of it. A
// fraction outside (0, 1] is the whole block too.
void whole_block_unless_asked(unsigned flags, int &nfft, double &fraction)
{
    if (flags & (kSum | kCentered | kRaw)) {
        nfft = 0;
        fraction = 0.0;
    }
    if (!(fraction > 0.0) || fraction > 1.0)
        fraction = 1.0;
}

// The amplitude scaling of a direction: the sum form by sum_factor (when there are samples),
// the one-sided form by one_sided_factor, the two-sided form not at all.
void scale_amplitude(dsp_vector *out, unsigned flags, double sum_factor, double one_sided_factor)
{
    if (flags & kSum) {
        if (out->points > 0)
            dspi_scale(out, sum_factor);
    } else if (!(flags & kTwoSided)) {
        dspi_scale(out, one_sided_factor);
    }
}

// Windows W samples wide for the forward transform. The triangle and the parametric windows
// have no width form: they are applied over the whole copied block instead.
[[nodiscard]] int window_block(dsp_vector *out, int window, unsigned flags, double width)
{
    unsigned wflags = DSP_WNORM_MEAN | DSP_WFLAG_WIDTH;
    if (flags & (kSum | kCentered))
        wflags |= DSP_WFLAG_ROTATE_UNIFORM;
    if (window == 1 || window >= 14)
        return dspi_window2(out, window, wflags & ~DSP_WFLAG_WIDTH, 0.0);
    return dspi_window2(out, window, wflags, width);
}

// Window (or rotation only), then the amplitude scaling of the forward direction.
[[nodiscard]] int prepare_forward(dsp_vector *out, int window, unsigned flags, double width,
                                  bool by_width, double sum_factor)
{
    if (flags & kNoWindow) {
        if (rotates(window, flags) && dspi_swap_halves2(out) != 0)
            return -1;
    } else if (by_width) {
        if (window_block(out, window, flags, width) != 0)
            return -1;
    } else {
        const unsigned wflags = (flags & (kSum | kCentered)) ? DSP_WFLAG_ROTATE_UNIFORM : 0u;
        if (dspi_window(out, window, wflags) != 0)
            return -1;
    }
    scale_amplitude(out, flags, sum_factor, 2.0);
    return 0;
}

[[nodiscard]] int fft_forward(const dsp_vector *in, dsp_vector *out, int nfft, double fraction,
                              int window, unsigned flags)
{
    whole_block_unless_asked(flags, nfft, fraction);
    const int n = dsp::points_of(in);
    if (nfft < 1)
        nfft = n;
    const int m = power_of_two_above(nfft);
    const double width = std::min(static_cast<double>(n), m * fraction);
    const bool complex_in = in->complex != 0;
    if (dspu_subvec(in, out, 0, dsp::tolerant_ceil(width)) != 0)
        return -1;

    if (flags & kRaw) {
        if (dspi_zpad2(out, m, kPadEndPlain) != 0)
            return -1;
        return dspi_fft(out, 0);
    }
    if (prepare_forward(out, window, flags, width, true, m) != 0)
        return -1;
    if (dspi_zpad2(out, m, pad_mode(window, flags)) != 0)
        return -1;
    if ((flags & kTwoSided) || complex_in) {
        if (dspi_fft(out, 0) != 0)
            return -1;
        return dspi_swap_halves(out);
    }
    return dspi_rfft(out);
}

// Cuts the time block back to k samples, undoes the rotation and the amplitude scaling.
[[nodiscard]] int finish_inverse(dsp_vector *out, int k, int window, unsigned flags, bool pad)
{
    if (pad && dspi_unzpad(out, k, pad_mode(window, flags)) != 0)
        return -1;
    if (rotates(window, flags) && dspi_swap_halves(out) != 0)
        return -1;
    scale_amplitude(out, flags, out->points > 0 ? 1.0 / out->points : 1.0, 0.5);
    return 0;
}

[[nodiscard]] int fft_inverse(const dsp_vector *in, dsp_vector *out, int nfft, double fraction,
                              int window, unsigned flags)
{
    whole_block_unless_asked(flags, nfft, fraction);
    const int n = dsp::points_of(in);
    const bool two_sided = (flags & (kTwoSided | kTwoSidedInput)) != 0;
    if (nfft < 1)
        nfft = (two_sided || (flags & kRaw)) ? n : 2 * n - 2;
    const int m = power_of_two_above(nfft);
    const int k = dsp::tolerant_ceil(m * fraction);

    if (flags & kRaw) {
        if (dspu_subvec(in, out, 0, m) != 0 || dspi_zpad(out, m) != 0)
            return -1;
        return dspi_fft(out, 1);
    }
    if (two_sided) {
        if (dsp_copy(out, in) != 0 || dspi_swap_halves2(out) != 0)
            return -1;
        const int rc = out->points > m ? dspi_unzpad(out, m, kPadSplitPlain)
                                       : dspi_zpad2(out, m, kPadSplitPlain);
        if (rc != 0 || dspi_fft(out, 1) != 0)
            return -1;
    } else {
        const int half = m / 2 + 1;
        if (dspu_subvec(in, out, 0, half) != 0 || dspi_zpad(out, half) != 0 || dspi_irfft(out) != 0)
            return -1;
    }
    return finish_inverse(out, k, window, flags, true);
}

[[nodiscard]] int dft_forward(const dsp_vector *in, dsp_vector *out, int window, unsigned flags)
{
    const bool complex_in = in->complex != 0;
    if (dsp_copy(out, in) != 0)
        return -1;
    if (flags & kRaw)
        return dspi_dft(out, 0);
    if (prepare_forward(out, window, flags, 0.0, false, out->points) != 0)
        return -1;
    if ((flags & kTwoSided) || complex_in) {
        if (dspi_dft(out, 0) != 0)
            return -1;
        return dspi_swap_halves(out);
    }
    return dspi_rdft(out);
}

[[nodiscard]] int dft_inverse(const dsp_vector *in, dsp_vector *out, int window, unsigned flags)
{
    if (dsp_copy(out, in) != 0)
        return -1;
    if (flags & kRaw)
        return dspi_dft(out, 1);
    if (flags & (kTwoSided | kTwoSidedInput)) {
        if (dspi_swap_halves2(out) != 0 || dspi_dft(out, 1) != 0)
            return -1;
    } else if (dspi_irdft(out, (flags & kOddLength) ? 1 : 0) != 0) {
        return -1;
    }
    return finish_inverse(out, 0, window, flags, false);
}

}  // namespace

extern "C" {

int dsph_fft(const dsp_vector *in, dsp_vector *out, int nfft, double fraction, int window,
             unsigned flags)
{
    return dsp::guarded([&]() -> int {
        if (in == nullptr || out == nullptr)
            return -1;
        return (flags & kInverse) ? fft_inverse(in, out, nfft, fraction, window, flags)
                                  : fft_forward(in, out, nfft, fraction, window, flags);
    });
}

int dsph_dft(const dsp_vector *in, dsp_vector *out, int window, unsigned flags)
{
    return dsp::guarded([&]() -> int {
        if (in == nullptr || out == nullptr)
            return -1;
        return (flags & kInverse) ? dft_inverse(in, out, window, flags)
                                  : dft_forward(in, out, window, flags);
    });
}

int cf_dsph_fft(const double *in, double *out, int points, int complex, double fraction, int window,
                unsigned flags)
{
    return dsp::guarded([&]() -> int {
        if ((in == nullptr || out == nullptr) && points > 0)
            return -1;
        // The caller's array is only read: borrowed by a record that is never written.
        dsp_vector src;
        dsp_init(&src);
        src.data = const_cast<double *>(in);
        src.points = std::max(points, 0);
        src.complex = complex ? 1 : 0;
        dsp_vector result;
        dsp_init(&result);
        const int rc = dsph_fft(&src, &result, 0, fraction, window, flags);
        if (rc == 0) {
            // Never more than the result holds (an inverse can be shorter than the input).
            const long long want = static_cast<long long>(src.points) * (complex ? 2 : 1);
            const long long count = std::min(want, dsp::need_doubles(&result));
            if (count > 0)
                std::memcpy(out, result.data, static_cast<size_t>(count) * sizeof(double));
        }
        dsp_destroy(&result);
        return rc;
    });
}

}  // extern "C"
