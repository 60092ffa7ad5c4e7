// Generators: straight lines, rotation oscillators, random samples of four distributions,
// FIR impulse responses of eleven design types and the three built-in half filters.
#include "generator.h"

#include <cstring>

namespace {

using dsp::points_of;

// The process-wide random state of dspc_rand: the held second value of the polar method.
dsp::PolarGaussian g_gauss;

struct SharedSource {
    int operator()() const { return dsp::rand15(); }
};

// cos and sin of n + phase steps of angle x into re[i * stride] and im[i * stride] (im may
// be null), by rotation of (c, s), re-anchored from cos/sin at the start of every block of
// 256 samples so that rounding cannot accumulate.
void oscillate(double *re, double *im, int stride, int n, double x, double phase)
{
    const double cx = std::cos(x), sx = std::sin(x);
    for (int start = 0; start < n; start += 256) {
        const double angle = static_cast<double>(start) * x + phase;
        double c = std::cos(angle), s = std::sin(angle);
        const int end = n - start < 256 ? n : start + 256;
        for (int i = start; i < end; ++i) {
            re[static_cast<long long>(i) * stride] = c;
            if (im != nullptr)
                im[static_cast<long long>(i) * stride] = s;
            const double c2 = c * cx - s * sx;
            s = s * cx + c * sx;
            c = c2;
        }
    }
}

// Fills v (storage already obtained) with a real response computed by fill(d, n), then makes
// it complex again when it was.
template <class Fill>
int real_then_kind(dsp_vector *v, Fill &&fill)
{
    const bool was_complex = v->complex != 0;
    v->complex = 0;
    fill(v->data, points_of(v));
    return was_complex ? dspi_rtoc(v) : 0;
}

// ---- Built-in half filters of dspc_fir2 ----

constexpr double kHalf100[] = {
    0.000652614993819046, 0.00161398511533566, 0.000548992786994134, 0.0116567216928761,
    -0.00562175791231776, 0.0468479126026349,  -0.0276748405838295,  0.135579125376994,
    -0.075108484786155,   0.303557392557081,   -0.139425088639288,   0.494746834127881};
constexpr double kHalf101[] = {
    0.000368132791542899, 0.000967915759393971, 0.000171001256853212, -0.00209709414433782,
    -0.00134559393257076, 0.00376444811111315,  0.00369259510337955,  -0.00616294219783637,
    -0.00824555590147736, 0.00885290712394496,  0.0157666480717501,   -0.0118857692786052,
    -0.0283982005099745,  0.014655079795871,    0.0502662469080564,   -0.0170833584807637,
    -0.0976221957445371,  0.0185823751149414,   0.315351886691414,    0.480803804305858};
constexpr double kHalf102[] = {0.002115989672005283, -0.007732946323003534, 0.0243458281985552,
                               -0.09624514305502549, 1.155032543014937};
static_assert(sizeof kHalf100 / sizeof kHalf100[0] == 12, "set 100: 12 points");
static_assert(sizeof kHalf101 / sizeof kHalf101[0] == 20, "set 101: 20 points");
static_assert(sizeof kHalf102 / sizeof kHalf102[0] == 5, "set 102: 5 points");

struct HalfFilter {
    int id;
    int points;
    const double *values;
};
constexpr HalfFilter kHalfFilters[] = {{100, 12, kHalf100}, {101, 20, kHalf101}, {102, 5, kHalf102}};

}  // namespace

extern "C" {

int dspc_line(dsp_vector *v, double slope, double start)
{
    if (dsp_alloc(v) != 0)
        return -1;
    const int n = points_of(v);
    const double step = v->delta * slope;
    const int w = v->complex ? 2 : 1;
    double value = start;
    for (int i = 0; i < n; ++i) {
        v->data[static_cast<long long>(i) * w] = value;
        if (w == 2)
            v->data[2 * static_cast<long long>(i) + 1] = 0.0;
        value += step;
    }
    return 0;
}

int dspc_cos(dsp_vector *v, double freq, double phase)
{
    if (dsp_alloc(v) != 0)
        return -1;
    const double x = v->delta * freq * dsp::kTwoPi;
    return real_then_kind(v, [&](double *d, int n) { oscillate(d, nullptr, 1, n, x, phase); });
}

int dspc_cexp(dsp_vector *v, double freq, double phase)
{
    if (!v->complex)
        return dspc_cos(v, freq, phase);
    if (dsp_alloc(v) != 0)
        return -1;
    const double x = v->delta * freq * dsp::kTwoPi;
    oscillate(v->data, v->data + 1, 2, points_of(v), x, phase);
    return 0;
}

int dspc_rand(dsp_vector *v, int type)
{
    if (dsp_alloc(v) != 0)
        return -1;
    const int n = points_of(v);
    double *d = v->data;
    SharedSource src;
    const bool cplx = v->complex != 0;
    switch (type) {
    case DSP_RAND_UNIFORM:
        if (!cplx) {
            for (int i = 0; i < n; ++i)
                d[i] = 2.0 * dsp::uniform_from(src) - 1.0;
        } else {
            for (int i = 0; i < n; ++i) {
                double re, im;
                do {
                    re = 2.0 * dsp::uniform_from(src) - 1.0;
                    im = 2.0 * dsp::uniform_from(src) - 1.0;
                } while (!(re * re + im * im < 1.0));
                d[2 * i] = re;
                d[2 * i + 1] = im;
            }
        }
        return 0;
    case DSP_RAND_GAUSS:
        if (!cplx) {
            for (int i = 0; i < n; ++i)
                d[i] = g_gauss(src);
        } else {
            for (int i = 0; i < n; ++i) {
                double u = dsp::uniform_from(src);
                if (u < dsp::kMinNormal)
                    u = dsp::kMinNormal;
                const double r = std::sqrt(-2.0 * std::log(u));
                const double theta = dsp::kTwoPi * dsp::uniform_from(src);
                d[2 * i] = r * std::cos(theta);
                d[2 * i + 1] = r * std::sin(theta);
            }
        }
        return 0;
    case DSP_RAND_EXPONENTIAL:
        if (cplx)
            return -1;
        for (int i = 0; i < n; ++i)
            d[i] = dsp::exponential_from(src);
        return 0;
    case DSP_RAND_LAPLACE:
        if (cplx)
            return -1;
        for (int i = 0; i < n; ++i) {
            const unsigned sign = dsp::rand31();
            const double e = dsp::exponential_from(src);
            d[i] = (sign & 0x4000u) ? -e : e;
        }
        return 0;
    default:
        return -1;
    }
}

int dspc_fir2(dsp_vector *v, int id)
{
    for (const HalfFilter &f : kHalfFilters) {
        if (f.id != id)
            continue;
        v->points = f.points;
        if (dsp_alloc(v) != 0)
            return -1;
        return real_then_kind(v, [&](double *d, int) {
            std::memcpy(d, f.values, static_cast<size_t>(f.points) * sizeof(double));
        });
    }
    return -1;
}

}  // extern "C"
