// Filtering and decimation: the FIR filter (direct form and FFT paths), the FIR with a
// half-given symmetric response, the fixed recursive low-pass and the decimator. Filter memory
// lives in caller-owned state vectors; the library owns only work vectors and the coefficient
// spectra, released by dsp_free_internal.
#include "filter.h"

#include "elementwise.h"
#include "filter_kernels.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace dsp {
namespace fir {

void run_real_taps(const double *x, std::ptrdiff_t stride, const double *h, int m, double *y,
                   std::ptrdiff_t count)
{
    DSP_KERNELS(fir_kernels).real_taps(x, stride, h, m, y, count);
}

}  // namespace fir
}  // namespace dsp

namespace {

using dsp::copy_doubles;
using dsp::points_of;
using dsp::width_of;
using dsp::zero_doubles;

bool shares_block(const dsp_vector *a, const dsp_vector *b)
{
    return a->data != nullptr && a->data == b->data;
}

// ---- Library-owned work vectors (released together, slot FilterWork) ----
//
// g_work receives a filter's result when the output is the input; g_window holds the state
// followed by the first samples of a block so that the direct form reads one contiguous
// history; g_hw_state is the state of dspd_hwfilt calls made without one. Each grows to the
// largest size used and is kept until dsp_free_internal.
dsp_vector g_work = {1.0, nullptr, 0, 0, 0, 0};
dsp_vector g_window = {1.0, nullptr, 0, 0, 0, 0};
dsp_vector g_hw_state = {1.0, nullptr, 0, 0, 0, 0};

int release_filter_work()
{
    dsp_destroy(&g_work);
    dsp_destroy(&g_window);
    dsp_destroy(&g_hw_state);
    return 0;
}

void register_filter_work()
{
    dsp::register_cache(dsp::CacheSlot::FilterWork, release_filter_work);
}

dsp_vector *work_vector()
{
    register_filter_work();
    return &g_work;
}

// The full response of dspd_sfir (slot SfirResponse).
dsp_vector g_sfir_full = {1.0, nullptr, 0, 0, 0, 0};

int release_sfir_full()
{
    dsp_destroy(&g_sfir_full);
    return 0;
}

// Where a filter writes: the output itself, or the work vector when the output shares its
// samples with an operand that is still to be read.
dsp_vector *target_for(dsp_vector *out, const dsp_vector *in, const dsp_vector *other = nullptr)
{
    if (shares_block(out, in) || (other != nullptr && shares_block(out, other)))
        return work_vector();
    return out;
}

// Copies the work vector's result into the caller's output when the filter ran in it.
int finish(dsp_vector *out, dsp_vector *target)
{
    return target == out ? 0 : dsp_copy(out, target);
}

// ---- Direct form ----

// Real taps above these counts run by FFT (real and complex input) when the block holds at
// least M - 1 samples.
constexpr int kRealFftTaps = 45;
constexpr int kComplexFftTaps = 35;

// Complex taps, or real taps on complex samples, scalar: y[n] = sum over k of
// h[m-1-k] * x[n - (m-1) + k], the window's oldest sample first.
void run_complex_taps(const double *x, bool x_complex, const double *h, int m, double *y,
                      long long count)
{
    for (long long n = 0; n < count; ++n) {
        double re = 0.0, im = 0.0;
        if (x_complex) {
            const double *p = x + 2 * n;
            for (int k = 0; k < m; ++k, p += 2) {
                const double hr = h[2 * (m - 1 - k)], hi = h[2 * (m - 1 - k) + 1];
                re += hr * p[0] - hi * p[1];
                im += hr * p[1] + hi * p[0];
            }
        } else {
            const double *p = x + n;
            for (int k = 0; k < m; ++k, ++p) {
                re += h[2 * (m - 1 - k)] * *p;
                im += h[2 * (m - 1 - k) + 1] * *p;
            }
        }
        y[2 * n] = re;
        y[2 * n + 1] = im;
    }
}

// Outputs [first, first + count) of the direct form over a contiguous signal x whose element
// 0 is the oldest sample of output `first`'s window.
void run_direct(const double *x, bool x_complex, const dsp_vector *coef, double *y, long long count)
{
    const int m = coef->points;
    if (count <= 0)
        return;
    if (!coef->complex) {
        const int w = x_complex ? 2 : 1;
        // count * w doubles fit the address space: the block holds them.
        dsp::fir::run_real_taps(x, w, coef->data, m, y, static_cast<std::ptrdiff_t>(count * w));
    } else {
        run_complex_taps(x, x_complex, coef->data, m, y, count);
    }
}

// The direct form over a block with its history (m - 1 samples, oldest first, or all zero
// when hist is null). y has room for n outputs of the result's kind.
[[nodiscard]] int direct_form(const double *hist, const double *x, int n, bool x_complex,
                              const dsp_vector *coef, double *y)
{
    const int m = coef->points;
    const int w = x_complex ? 2 : 1;
    const int wy = (x_complex || coef->complex) ? 2 : 1;
    const int head = std::min(n, m - 1);
    if (head > 0) {
        // Outputs whose window reaches into the history read a contiguous copy of the history
        // followed by the block's first samples.
        register_filter_work();
        const long long need = (static_cast<long long>(m) - 1 + head) * w;
        if (need > INT_MAX)
            return -1;
        g_window.complex = 0;
        g_window.points = static_cast<int>(need);
        if (dsp_alloc(&g_window) != 0)
            return -1;
        double *e = g_window.data;
        if (hist != nullptr)
            copy_doubles(e, hist, static_cast<long long>(m - 1) * w);
        else
            zero_doubles(e, static_cast<long long>(m - 1) * w);
        copy_doubles(e + static_cast<long long>(m - 1) * w, x, static_cast<long long>(head) * w);
        run_direct(e, x_complex, coef, y, head);
    }
    if (n > head)
        run_direct(x + static_cast<long long>(head - (m - 1)) * w, x_complex, coef,
                   y + static_cast<long long>(head) * wy, n - head);
    return 0;
}

// State update of the FIR filters: the last m - 1 samples of history followed by the block.
void update_history(double *hist, int len, const double *x, int n, int w)
{
    if (len <= 0)
        return;
    if (n < len) {
        copy_doubles(hist, hist + static_cast<long long>(n) * w,
                     static_cast<long long>(len - n) * w);
        copy_doubles(hist + static_cast<long long>(len - n) * w, x, static_cast<long long>(n) * w);
    } else {
        copy_doubles(hist, x + static_cast<long long>(n - len) * w,
                     static_cast<long long>(len) * w);
    }
}

// Shapes the filter's result vector: n points of the given kind and spacing.
[[nodiscard]] int shape_output(dsp_vector *target, int n, bool complex, double delta)
{
    target->points = n;
    target->complex = complex ? 1 : 0;
    target->delta = delta;
    return dsp_alloc(target);
}

// ---- FFT paths ----

// One cached coefficient spectrum: the coefficients it was made from, its transform length
// and the spectrum. The real and the complex path keep one each; a call with other
// coefficients or another length rebuilds it (a linear comparison of M values per call).
struct SpectrumCache {
    dsp_vector coef;
    dsp_vector spectrum;
    int length;
};
SpectrumCache g_real_spectrum = {{1.0, nullptr, 0, 0, 0, 0}, {1.0, nullptr, 0, 0, 0, 0}, 0};
SpectrumCache g_complex_spectrum = {{1.0, nullptr, 0, 0, 0, 0}, {1.0, nullptr, 0, 0, 0, 0}, 0};

int release_spectra()
{
    for (SpectrumCache *c : {&g_real_spectrum, &g_complex_spectrum}) {
        dsp_destroy(&c->coef);
        dsp_destroy(&c->spectrum);
        c->length = 0;
    }
    return 0;
}

// The spectrum of coef at transform length d: the real path's is the forward real FFT of
// the coefficients scaled by d, the complex path's the unscaled inverse FFT. Null when it
// cannot be built.
const dsp_vector *coefficient_spectrum(SpectrumCache &c, const dsp_vector *coef, int d,
                                       bool complex_path)
{
    dsp::register_cache(dsp::CacheSlot::FirSpectra, release_spectra);
    const double tol = std::fabs(coef->data[0]) * 1.1102230246251565e-15;
    // dsp_cmp lets a NaN difference pass, and a NaN or infinite tolerance lets every one
    // pass: coefficients holding a NaN, or with a first tap that is not finite, are never
    // matched against the cached ones, and their spectrum is never reused.
    const double *h = coef->data;
    const bool comparable =
        std::isfinite(tol) &&
        std::none_of(h, h + dsp::need_doubles(coef), [](double v) { return std::isnan(v); });
    int order = 1;
    if (comparable && c.length == d && dsp_cmp(coef, &c.coef, tol, &order) == 0 && order == 0)
        return &c.spectrum;
    c.length = 0;
    if (dsp_copy(&c.coef, coef) != 0 || dsp_copy(&c.spectrum, coef) != 0)
        return nullptr;
    if (complex_path) {
        if (dspi_zpad(&c.spectrum, d) != 0 || dspi_fft(&c.spectrum, 1) != 0)
            return nullptr;
    } else {
        dspi_scale(&c.spectrum, static_cast<double>(d));
        if (dspi_zpad(&c.spectrum, d) != 0 || dspi_rfft(&c.spectrum) != 0)
            return nullptr;
    }
    c.length = comparable ? d : 0;
    return &c.spectrum;
}

// Transform length of the FFT path for n >= m - 1 samples: long enough for the whole linear
// convolution when that is cheaper than correcting the wrapped outputs (9 n log2 n < m^2),
// else the smallest power of two holding the block. 0 when it would not fit an int.
int fft_length(int n, int m)
{
    int c = 0;
    while ((1LL << c) < n)
        ++c;
    const long long need = 9LL * n * c < static_cast<long long>(m) * m ? n + m - 1LL : n;
    long long d = 1;
    while (d < need)
        d <<= 1;
    return d > (1LL << 30) ? 0 : static_cast<int>(d);
}

// The first outputs of the FFT path, which the circular product gets wrong or without the
// history: outputs below `wrapped` are recomputed by the direct form (with the history),
// and outputs wrapped ... m - 2 get the history's contribution added. y holds the circular
// result; n >= m - 1.
[[nodiscard]] int correct_head(const double *hist, const double *x, bool x_complex,
                               const dsp_vector *coef, double *y, int wrapped)
{
    const int m = coef->points;
    const int w = x_complex ? 2 : 1;
    const long long len = static_cast<long long>(m - 1) * w;
    register_filter_work();
    if (3 * len > INT_MAX)
        return -1;
    g_window.complex = 0;
    g_window.points = static_cast<int>(3 * len);
    if (dsp_alloc(&g_window) != 0)
        return -1;
    // [history | first block samples or zeros | history contribution]
    double *e = g_window.data;
    if (hist != nullptr)
        copy_doubles(e, hist, len);
    else
        zero_doubles(e, len);
    if (wrapped > 0) {
        copy_doubles(e + len, x, len);
        run_direct(e, x_complex, coef, y, wrapped);
    }
    if (hist != nullptr && wrapped < m - 1) {
        zero_doubles(e + len, len);
        double *extra = e + 2 * len;
        const int count = m - 1 - wrapped;
        run_direct(e + static_cast<long long>(wrapped) * w, x_complex, coef, extra, count);
        double *yy = y + static_cast<long long>(wrapped) * w;
        for (long long i = 0; i < static_cast<long long>(count) * w; ++i)
            yy[i] += extra[i];
    }
    return 0;
}

// Fast convolution of a block of n >= m - 1 samples with real taps: real input by the real
// FFT, complex input by the complex FFT, into target (n points of the input's kind).
[[nodiscard]] int fft_filter(const dsp_vector *in, dsp_vector *target, const dsp_vector *coef,
                             const double *hist)
{
    const int n = points_of(in);
    const int m = coef->points;
    const bool x_complex = dsp::is_complex(in);
    const int d = fft_length(n, m);
    if (d == 0)
        return -1;
    const dsp_vector *h =
        coefficient_spectrum(x_complex ? g_complex_spectrum : g_real_spectrum, coef, d, x_complex);
    if (h == nullptr || dsp_copy(target, in) != 0 || dspi_zpad(target, d) != 0)
        return -1;
    if (x_complex) {
        if (dspi_fft(target, 1) != 0 || dspb_mul(target, h, target) != 0 ||
            dspi_fft(target, 0) != 0)
            return -1;
    } else {
        if (dspi_rfft(target) != 0 || dspb_mul(target, h, target) != 0 || dspi_irfft(target) != 0)
            return -1;
    }
    target->points = n;
    target->complex = x_complex ? 1 : 0;
    target->delta = in->delta;
    const long long wrapped = std::max(0LL, static_cast<long long>(n) + m - 1 - d);
    return correct_head(hist, in->data, x_complex, coef, target->data, static_cast<int>(wrapped));
}

// dspd_fir after M <= 0 has been handled: frame, path choice, state update. force_direct
// keeps the direct form for any length (dspd_sfir's short filters).
[[nodiscard]] int fir_filter(const dsp_vector *in, dsp_vector *out, const dsp_vector *coef,
                             dsp_vector *state, bool force_direct)
{
    const int m = coef->points;
    const int n = points_of(in);
    const bool x_complex = dsp::is_complex(in);
    const bool y_complex = x_complex || dsp::is_complex(coef);
    if (state != nullptr && dsp::prepare_state(state, in, m - 1) != 0)
        return -1;
    dsp_vector *target = target_for(out, in, coef);
    const double *hist = (state != nullptr && m > 1) ? state->data : nullptr;
    const bool by_fft = !force_direct && !coef->complex && n >= m - 1 &&
                        (x_complex ? m > kComplexFftTaps : m > kRealFftTaps);
    if (by_fft) {
        if (fft_filter(in, target, coef, hist) != 0)
            return -1;
    } else if (shape_output(target, n, y_complex, in->delta) != 0 ||
               direct_form(hist, in->data, n, x_complex, coef, target->data) != 0) {
        return -1;
    }
    if (state != nullptr)
        update_history(state->data, m - 1, in->data, n, width_of(in));
    return finish(out, target);
}

// ---- dspd_hwfilt ----

// Delayed values of the four recursive stages of one real stream: a[n-1], a[n-2], a[n-3],
// then b, c and d alike.
struct HwStream {
    double a1, a2, a3, b1, b2, b3, c1, c2, c3, d1, d2, d3;

    double step(double x)
    {
        const double a0 = x - 0.5 * a2;
        const double b0 = 0.25 * a0 + 0.5 * a1 + 0.5 * a2 + 0.25 * a3 - 0.5 * b2;
        const double c0 = 0.25 * b0 + 0.5 * b1 + 0.5 * b2 + 0.25 * b3 - 0.5 * c2;
        const double d0 = 0.25 * c0 + 0.5 * c1 + 0.5 * c2 + 0.25 * c3 - 0.5 * d2;
        const double y = 0.25 * d0 + 0.5 * d1 + 0.5 * d2 + 0.25 * d3;
        a3 = a2, a2 = a1, a1 = a0;
        b3 = b2, b2 = b1, b1 = b0;
        c3 = c2, c2 = c1, c1 = c0;
        d3 = d2, d2 = d1, d1 = d0;
        return y;
    }
    // From/to 12 state points of w doubles each, part p (0 real, 1 imaginary).
    void load(const double *s, int w, int p)
    {
        double *f[12] = {&a1, &a2, &a3, &b1, &b2, &b3, &c1, &c2, &c3, &d1, &d2, &d3};
        for (int i = 0; i < 12; ++i)
            *f[i] = s[i * w + p];
    }
    void store(double *s, int w, int p) const
    {
        const double f[12] = {a1, a2, a3, b1, b2, b3, c1, c2, c3, d1, d2, d3};
        for (int i = 0; i < 12; ++i)
            s[i * w + p] = f[i];
    }
};

constexpr int kHwStatePoints = 12;

// ---- dspd_deci ----

// Rounds a double holding a count to the nearest integer (halves up), 0 for NaN and
// negative values, saturating far beyond any vector length.
long long round_count(double v)
{
    if (!(v >= 0.0))
        return 0;
    if (v > 4.0e18)
        return 4000000000000000000LL;
    return static_cast<long long>(v + 0.5);
}

}  // namespace

namespace dsp {

dsp_vector *filter_target(dsp_vector *out, const dsp_vector *in, const dsp_vector *other)
{
    return target_for(out, in, other);
}

int filter_finish(dsp_vector *out, dsp_vector *target) { return finish(out, target); }

int filter_shape_output(dsp_vector *target, int n, bool complex, double delta)
{
    return shape_output(target, n, complex, delta);
}

long long filter_round_count(double v) { return round_count(v); }

int prepare_state(dsp_vector *state, const dsp_vector *in, int points)
{
    state->delta = in->delta;
    if (state->points <= 0)
        state->complex = 0;  // nothing to convert (dspi_real leaves an empty vector as it is)
    if (in->complex) {
        if (!state->complex && dspi_rtoc(state) != 0)
            return -1;
    } else if (state->complex) {
        dspi_real(state);
    }
    if (points < 0)
        points = 0;
    if (state->points > points) {
        // A longer state (one made for another filter) keeps its first samples.
        state->points = points;
        return 0;
    }
    if (state->points < 0)
        state->points = 0;
    return dspi_zpad(state, points);
}

}  // namespace dsp

extern "C" {

int dspd_fir(const dsp_vector *in, dsp_vector *out, const dsp_vector *coef, dsp_vector *state)
{
    return dsp::guarded([&] {
        if (coef->points <= 0)
            return dsp_copy(out, in);
        return fir_filter(in, out, coef, state, false);
    });
}

int dspd_sfir(const dsp_vector *in, dsp_vector *out, const dsp_vector *half, int odd, int negate,
              dsp_vector *state)
{
    return dsp::guarded([&] {
        const int n = half->points;
        if (n <= 0)
            return dsp_copy(out, in);
        if (n > INT_MAX / 2)
            return -1;
        const int m = odd ? 2 * n - 1 : 2 * n;
        dsp::register_cache(dsp::CacheSlot::SfirResponse, release_sfir_full);
        dsp_vector *full = &g_sfir_full;
        full->points = m;
        full->complex = half->complex ? 1 : 0;
        full->delta = half->delta;
        if (dsp_alloc(full) != 0)
            return -1;
        const int w = width_of(half);
        const double sign = negate ? -1.0 : 1.0;
        const double *src = half->data;
        double *h = full->data;
        copy_doubles(h, src, static_cast<long long>(n) * w);
        // Mirror: h[n + k] = +-half[n - 2 - k] (odd) or +-half[n - 1 - k] (even).
        const int first = odd ? n - 2 : n - 1;
        for (int k = 0; k <= first; ++k)
            for (int p = 0; p < w; ++p)
                h[static_cast<long long>(n + k) * w + p] =
                    sign * src[static_cast<long long>(first - k) * w + p];
        const bool direct = !half->complex && m <= 60 && points_of(in) >= m - 1;
        return fir_filter(in, out, full, state, direct);
    });
}

int dspd_hwfilt(const dsp_vector *in, dsp_vector *out, int type, dsp_vector *state)
{
    return dsp::guarded([&] {
        if (type != 0)
            return -1;
        if (state == nullptr) {
            register_filter_work();
            state = &g_hw_state;
        }
        if (dsp::prepare_state(state, in, kHwStatePoints) != 0) {
            // A failed allocation leaves the state's points without storage; the shared
            // state must stay usable, so the next call starts it afresh from zeros.
            if (state == &g_hw_state) {
                g_hw_state.points = 0;
                g_hw_state.complex = 0;
            }
            return -1;
        }
        const int n = points_of(in);
        const int w = width_of(in);
        const double *x = in->data;
        if (shares_block(out, in)) {
            // Sample by sample: each output is written after its input has been read.
            out->points = n;
            out->complex = in->complex ? 1 : 0;
            out->delta = in->delta;
        } else if (shape_output(out, n, in->complex != 0, in->delta) != 0) {
            return -1;
        }
        double *y = out->data;
        for (int p = 0; p < w; ++p) {
            HwStream stream;
            stream.load(state->data, w, p);
            for (long long i = 0; i < n; ++i)
                y[i * w + p] = stream.step(x[i * w + p]);
            stream.store(state->data, w, p);
        }
        return 0;
    });
}

int dspi_hwfilt(dsp_vector *v, int type)
{
    return dsp::guarded([&]() -> int { return dspd_hwfilt(v, v, type, nullptr); });
}

int dspd_deci(const dsp_vector *in, dsp_vector *out, int factor, dsp_vector *state)
{
    return dsp::guarded([&] {
        const long long f = factor <= 0 ? 1 : factor;
        if (state != nullptr && dsp::prepare_state(state, in, 1) != 0)
            return -1;
        const long long b = state != nullptr ? round_count(state->data[0]) : 0;
        const long long n = points_of(in);
        long long count = 0, next = 0;
        if (b < n) {
            count = (n + f - b - 1) / f;
            next = f - ((n + f - b - 1) % f) - 1;
        } else {
            next = b - n;
        }
        const int w = width_of(in);
        const double *x = in->data;
        const double delta = static_cast<double>(f) * in->delta;
        if (shares_block(out, in)) {
            // Kept samples move towards the front only: in place is safe.
            out->points = static_cast<int>(count);
            out->complex = in->complex ? 1 : 0;
            out->delta = delta;
        } else if (shape_output(out, static_cast<int>(count), in->complex != 0, delta) != 0) {
            return -1;
        }
        double *y = out->data;
        for (long long c = 0; c < count; ++c)
            for (int p = 0; p < w; ++p)
                y[c * w + p] = x[(b + c * f) * w + p];
        if (state != nullptr) {
            state->data[0] = static_cast<double>(next);
            if (state->complex)
                state->data[1] = 0.0;
        }
        return 0;
    });
}

}  // extern "C"
