// Zero padding and reshaping: lengthen and shorten vectors with zeros (with mean or rms
// keeping scale factors and four placements), zero interleaving, and the magnitude, squared
// magnitude and square root of one vector into another.
#include "dsp_internal.h"
#include "elementwise.h"

#include <climits>
#include <cstring>

namespace {

void zero_doubles(double *d, long long count)
{
    if (count > 0)
        std::memset(d, 0, static_cast<size_t>(count) * sizeof(double));
}

void move_doubles(double *to, const double *from, long long count)
{
    if (count > 0 && to != from)
        std::memmove(to, from, static_cast<size_t>(count) * sizeof(double));
}

// Multiplies the first count elements of v's block by s, through a borrowed view so that
// dspi_scale touches only the data elements.
void scale_elements(const dsp_vector *v, int count, double s)
{
    dsp_vector view;
    dsp_init(&view);
    view.data = v->data;
    view.points = count;
    view.complex = v->complex ? 1 : 0;
    dspi_scale(&view, s);
}

bool flags_valid(unsigned flags)
{
    return (flags & DSP_WNORM_MASK) != 3u && (flags & DSP_ZPAD_MASK) < 0x400u;
}

// Scale factor of a change from `from` to `to` elements; 1 when the code asks for none.
double norm_factor(unsigned flags, int to, int from)
{
    const double ratio = static_cast<double>(to) / static_cast<double>(from);
    switch (flags & DSP_WNORM_MASK) {
    case DSP_WNORM_MEAN:
        return ratio;
    case DSP_WNORM_RMS:
        return std::sqrt(ratio);
    default:
        return 1.0;
    }
}

// out becomes one element per element of in: for complex in, cf(x, y) maps the element at x
// (re, im) to the one at y, complex when ComplexOut, else real; for real in, rf(x) gives the
// real element. out may be in (each element is read before its slot is written).
template <bool ComplexOut, class CF, class RF>
[[nodiscard]] int map_elements(const dsp_vector *in, dsp_vector *out, CF cf, RF rf)
{
    const bool c = dsp::is_complex(in);
    const double delta = in->delta;
    // A real result over the block of a complex input needs half its room, but the loop reads
    // all of it: a borrowed block would be copied out only as far as the result reaches, so
    // the room of the input is secured first.
    if (!ComplexOut && c && in->data != nullptr && in->data == out->data) {
        const int points = in->points;
        out->points = points;
        out->complex = 1;
        if (dsp_realloc(out, points, 1) != 0)
            return -1;
    }
    if (dsp::prepare_result_sized(in, in, out, in->points, ComplexOut && c) != 0)
        return -1;
    out->delta = delta;
    constexpr int w = ComplexOut ? 2 : 1;
    const int n = dsp::points_of(out);
    const double *x = in->data;
    double *y = out->data;
    if (c)
        for (int i = 0; i < n; ++i)
            cf(x + 2 * i, y + w * i);
    else
        for (int i = 0; i < n; ++i)
            y[i] = rf(x[i]);
    return 0;
}

}  // namespace

extern "C" {

// Zeros at the end without scaling: the start placement with the peak code.
int dspi_zpad(dsp_vector *v, int n)
{
    return dsp::guarded([&]() -> int { return dspi_zpad2(v, n, DSP_ZPAD_START | DSP_WNORM_PEAK); });
}

int dspi_zero(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        const int n = v->points;
        v->points = 0;
        return dspi_zpad(v, n);
    });
}

int dspi_zinter(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        const int n = dsp::points_of(v);
        if (n > INT_MAX / 2)
            return -1;
        const int old_points = v->points;
        v->points = 2 * n;
        if (dsp_realloc(v, old_points, v->complex) != 0)
            return -1;
        v->delta *= 0.5;
        double *x = v->data;
        if (v->complex) {
            for (int k = n - 1; k >= 0; --k) {
                const double re = x[2 * k], im = x[2 * k + 1];
                x[4 * k + 2] = 0.0;
                x[4 * k + 3] = 0.0;
                x[4 * k] = re;
                x[4 * k + 1] = im;
            }
        } else {
            for (int k = n - 1; k >= 0; --k) {
                const double re = x[k];
                x[2 * k + 1] = 0.0;
                x[2 * k] = re;
            }
        }
        return 0;
    });
}

int dspi_zpad2(dsp_vector *v, int n, unsigned flags)
{
    return dsp::guarded([&]() -> int {
        const int d = dsp::points_of(v);
        if (d >= n)
            return 0;
        const int old_points = v->points;
        v->points = n;
        if (dsp_realloc(v, old_points, v->complex) != 0)
            return -1;
        // Checked only now: the vector keeps its n points, the new elements unwritten.
        if (!flags_valid(flags))
            return -1;
        if (d > 0 && (flags & DSP_WNORM_MASK) != DSP_WNORM_PEAK)
            scale_elements(v, d, norm_factor(flags, n, d));

        const long long w = dsp::width_of(v);
        double *x = v->data;
        switch (flags & DSP_ZPAD_MASK) {
        case DSP_ZPAD_START:
            zero_doubles(x + d * w, (n - d) * w);
            break;
        case DSP_ZPAD_CENTRE: {
            // Element d/2 of the data lands on element n/2.
            const int c = (n - d) / 2 + ((n % 2 == 0 && d % 2 == 1) ? 1 : 0);
            move_doubles(x + c * w, x, d * w);
            zero_doubles(x, c * w);
            zero_doubles(x + (c + d) * w, (n - c - d) * w);
            break;
        }
        case DSP_ZPAD_END:
            move_doubles(x + (n - d) * w, x, d * w);
            zero_doubles(x, (n - d) * w);
            break;
        default: {  // DSP_ZPAD_SPLIT: the first ceil(d/2) at the start, the rest at the end
            const int tail = d / 2, head = d - tail;
            move_doubles(x + (n - tail) * w, x + head * w, tail * w);
            zero_doubles(x + head * w, (n - d) * w);
            break;
        }
        }
        return 0;
    });
}

int dspi_unzpad(dsp_vector *v, int n, unsigned flags)
{
    return dsp::guarded([&]() -> int {
        const int m = dsp::points_of(v);
        if (n >= m)
            return 0;
        if (!flags_valid(flags) || n < 0)
            return -1;
        const long long w = dsp::width_of(v);
        double *x = v->data;
        switch (flags & DSP_ZPAD_MASK) {
        case DSP_ZPAD_START:
            break;
        case DSP_ZPAD_CENTRE: {
            const int o = (m - n) / 2 + ((n % 2 == 1 && m % 2 == 0) ? 1 : 0);
            move_doubles(x, x + o * w, n * w);
            break;
        }
        case DSP_ZPAD_END:
            move_doubles(x, x + (m - n) * w, n * w);
            break;
        default: {  // DSP_ZPAD_SPLIT
            const int tail = n / 2, head = n - tail;
            move_doubles(x + head * w, x + (m - tail) * w, tail * w);
            break;
        }
        }
        if (n > 0 && (flags & DSP_WNORM_MASK) != DSP_WNORM_PEAK)
            scale_elements(v, n, norm_factor(flags, n, m));
        v->points = n;
        return 0;
    });
}

int dspu_mag(const dsp_vector *in, dsp_vector *out)
{
    return dsp::guarded([&]() -> int {
        return map_elements<false>(
            in, out, [](const double *x, double *y) { *y = std::hypot(x[0], x[1]); },
            [](double x) { return std::fabs(x); });
    });
}

int dspu_magsq(const dsp_vector *in, dsp_vector *out)
{
    return dsp::guarded([&]() -> int {
        return map_elements<false>(
            in, out, [](const double *x, double *y) { *y = dsp::guarded_magsq(x[0], x[1]); },
            dsp::magsq_real);
    });
}

int dspu_sqrt(const dsp_vector *in, dsp_vector *out)
{
    return dsp::guarded([&]() -> int {
        return map_elements<true>(
            in, out, [](const double *x, double *y) { dsp::sqrt_complex(x[0], x[1], y[0], y[1]); },
            dsp::sqrt_real);
    });
}

int dspi_ptor(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        if (!v->complex)
            return 0;
        const int n = dsp::points_of(v);
        double *x = v->data;
        for (int i = 0; i < n; ++i) {
            const double r = x[2 * i], p = x[2 * i + 1];
            x[2 * i] = r * std::cos(p);
            x[2 * i + 1] = r * std::sin(p);
        }
        return 0;
    });
}

}  // extern "C"
