// Generators: straight lines, rotation oscillators, random samples of four distributions,
// FIR impulse responses of eleven design types and the three built-in half filters.
#include "generator.h"

#include <algorithm>
#include <cstring>
#include <limits>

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

// clang-format off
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
// clang-format on
constexpr HalfFilter kHalfFilters[] = {
    {100, 12, kHalf100}, {101, 20, kHalf101}, {102, 5, kHalf102}};

// ---- FIR design ----

// The taps of an odd or even length n around the centre c = n/2: tap k = 1 ... n/2 sits at
// distance k (odd n) or k - 0.5 (even n), on the left at c - k and on the right at c + k
// (odd) or c + k - 1 (even). Symmetric responses store value(d) on both sides,
// antisymmetric ones value(d) on the right and its negative on the left.
template <class Value>
void fill_taps(double *h, int n, bool antisymmetric, Value &&value)
{
    const int c = n / 2;
    const bool odd = n % 2 != 0;
    for (int k = 1; k <= c; ++k) {
        const double d = odd ? k : k - 0.5;
        const double v = value(d);
        h[odd ? c + k : c + k - 1] = v;
        h[c - k] = antisymmetric ? -v : v;
    }
}

double sinc(double x) { return x == 0.0 ? 1.0 : std::sin(x) / x; }

// Below 12 machine epsilons of x^2, cos x - 1 has no digits left of (cos x - 1)/x^2: the
// quotient takes its limit -1/2 there.
constexpr double kCosQuotientFloor = 12.0 * std::numeric_limits<double>::epsilon();

// (cos x - 1)/x^2, -1/2 where the quotient loses its digits.
double cos_quotient(double x)
{
    const double x2 = x * x;
    return x2 < kCosQuotientFloor ? -0.5 : (std::cos(x) - 1.0) / x2;
}

void lowpass(double *h, int n, double fc)
{
    fill_taps(h, n, false, [&](double d) { return sinc(dsp::kTwoPi * fc * d) * 2.0 * fc; });
    if (n % 2 != 0)
        h[n / 2] = 2.0 * fc;
}

void bandpass(double *h, int n, double f0, double bandwidth)
{
    lowpass(h, n, bandwidth * 0.5);
    const int c = n / 2;
    const bool odd = n % 2 != 0;
    for (int k = 1; k <= c; ++k) {
        const double g = 2.0 * std::cos(dsp::kTwoPi * f0 * (odd ? k : k - 0.5));
        h[odd ? c + k : c + k - 1] *= g;
        h[c - k] *= g;
    }
    if (odd)
        h[c] *= 2.0;
}

// The complement of a response with an odd number of taps: 1 at the centre minus it.
void complement(double *h, int n)
{
    for (int i = 0; i < n; ++i)
        h[i] = -h[i];
    h[n / 2] += 1.0;
}

// sinh overflows a double from about 710 on; above this, sinh_taps works with e^-p factored out.
constexpr double kSinhRange = 700.0;

// sinh(sqrt(d)) (or sin(sqrt(-d)) for d <= 0), divided by sqrt(|d|) when `divided`, at
// each tap of a response of n taps with d = p^2 - (2 q distance / (n + 1))^2. Above
// sinh's range (|p| > kSinhRange) every tap is taken times e^-|p|, which the unit-sum scaling
// removes.
void sinh_taps(double *h, int n, double p, double q, bool divided)
{
    const double scale = std::fabs(p) > kSinhRange ? -std::fabs(p) : 0.0;
    auto value = [&](double dist) {
        const double r = 2.0 * q * dist / (n + 1.0);
        const double d = p * p - r * r;
        if (d > 0.0) {
            const double s = std::sqrt(d);
            const double v =
                scale == 0.0 ? std::sinh(s) : 0.5 * (std::exp(s + scale) - std::exp(-s + scale));
            return divided ? v / s : v;
        }
        if (d == 0.0)
            return divided ? (scale == 0.0 ? 1.0 : std::exp(scale)) : 0.0;
        const double s = std::sqrt(-d);
        const double v = std::sin(s) * (scale == 0.0 ? 1.0 : std::exp(scale));
        return divided ? v / s : v;
    };
    fill_taps(h, n, false, value);
    if (n % 2 != 0)
        h[n / 2] = value(0.0);
}

// Scales the real response v to unit sum: by 1/(N mean) unless the mean is 0.
[[nodiscard]] int unit_sum(dsp_vector *v)
{
    dsp_vector mean;
    dsp_init(&mean);
    int r = dsps_mean(v, &mean);
    if (r == 0 && mean.data[0] != 0.0)
        dspi_scale(v, 1.0 / (static_cast<double>(v->points) * mean.data[0]));
    dsp_destroy(&mean);
    return r;
}

// Default shape parameters by length of types 4 and 9: tuned values for the short lengths
// listed, otherwise a rule in the length.
// Type 4, lengths not listed: (N + 1) pi / 2 for odd N, N pi / 2 + kEvenBetaOffset for even N.
constexpr double kEvenBetaOffset = 1.4;
// Type 9, lengths not listed: the straight line kAlphaSlope N + kAlphaIntercept.
constexpr double kAlphaSlope = 1.610830415;
constexpr double kAlphaIntercept = 1.386795655;

double default_beta(int n)
{
    switch (n) {
    case 3:
        return 6.321022275;
    case 4:
        return 7.5194;
    case 6:
        return 10.686;
    case 8:
        return 13.962;
    case 11:
        return 18.85664;
    default:
        return n % 2 != 0 ? (n + 1.0) * dsp::kPi / 2.0 : n * dsp::kPi / 2.0 + kEvenBetaOffset;
    }
}

double default_alpha(int n)
{
    switch (n) {
    case 3:
        return 5.922377;
    case 5:
        return 9.4861669;
    case 7:
        return 12.56733;
    case 9:
        return 15.939169;
    case 11:
        return 19.10109;
    default:
        return kAlphaSlope * n + kAlphaIntercept;
    }
}

// Fixed taps of type 4 with the default parameter for 5, 7 and 9 taps, used instead of the
// sinh rule: the centre, then the value at distance 1, 2, ...
constexpr double kFixed5[] = {0.4243801, 0.4973406 / 2, 0.0782793 / 2};
constexpr double kFixed7[] = {0.3635819, 0.4891775 / 2, 0.1365995 / 2, 0.0106411 / 2};
constexpr double kFixed9[] = {0.3232153788984078, 0.47149214396487166 / 2, 0.1755341299514293 / 2,
                              0.028496990099716707 / 2, 0.0012613570855745683 / 2};
static_assert(sizeof kFixed5 / sizeof kFixed5[0] == 3 && sizeof kFixed7 / sizeof kFixed7[0] == 4 &&
                  sizeof kFixed9 / sizeof kFixed9[0] == 5,
              "centre and one value per distance");

const double *fixed_taps(int n)
{
    switch (n) {
    case 5:
        return kFixed5;
    case 7:
        return kFixed7;
    case 9:
        return kFixed9;
    default:
        return nullptr;
    }
}

// The response of `type` into the real vector v of n >= 1 points. Returns 0, -1 for an
// even length where the type needs an odd one or when a step fails.
[[nodiscard]] int design(dsp_vector *v, unsigned type, double p1, double p2)
{
    const int n = v->points;
    double *h = v->data;
    const bool odd = n % 2 != 0;
    switch (type) {
    case 0:
        bandpass(h, n, p1, p2);
        return 0;
    case 1:
        if (!odd)
            return -1;
        bandpass(h, n, p1, p2);
        complement(h, n);
        return 0;
    case 2:
        if (!odd)
            return -1;
        lowpass(h, n, p1);
        complement(h, n);
        return 0;
    case 3:
        lowpass(h, n, p1);
        return 0;
    case 4: {
        const double *fixed = p1 == 0.0 ? fixed_taps(n) : nullptr;
        if (fixed != nullptr) {
            fill_taps(h, n, false, [&](double d) { return fixed[static_cast<int>(d)]; });
            h[n / 2] = fixed[0];
            return 0;
        }
        const double beta = p1 == 0.0 ? default_beta(n) : p1;
        sinh_taps(h, n, beta, beta, false);
        return unit_sum(v);
    }
    case 5: {
        const double centre = (n - 1) * 0.5 + p2;
        for (int i = 0; i < n; ++i) {
            const double x = dsp::kTwoPi * p1 * (i - centre);
            h[i] = x == 0.0 ? 2.0 * p1 : 2.0 * p1 * std::sin(x) / x;
        }
        return unit_sum(v);
    }
    case 6:
        fill_taps(h, n, true, [&](double d) {
            const double x = dsp::kTwoPi * p1 * d;
            return x == 0.0 ? 0.0 : dsp::kTwoPi * p1 * 2.0 * p1 * (std::cos(x) - sinc(x)) / x;
        });
        if (odd)
            h[n / 2] = 0.0;
        return 0;
    case 7: {
        std::fill(h, h + n, 1.0);
        // sigma N = sqrt(ln 2) / (2 pi fc): h = exp(-(2 pi fc distance)^2 / (2 ln 2)).
        const double sigma = std::sqrt(dsp::kLn2) / (dsp::kTwoPi * p1) / n;
        if (dspi_window_gauss(v, sigma,
                              DSP_WNORM_PEAK | DSP_WFLAG_SYMMETRIC | DSP_WFLAG_KEEP_ORDER) != 0)
            return -1;
        return unit_sum(v);
    }
    case 8:
        fill_taps(h, n, true, [&](double d) {
            const double x = dsp::kTwoPi * p1 * d;
            return 2.0 * p1 * cos_quotient(x) * x;
        });
        if (odd)
            h[n / 2] = 0.0;
        return 0;
    case 9: {
        const double alpha = p1 == 0.0 ? default_alpha(n) : p1;
        sinh_taps(h, n, alpha, std::sqrt(alpha * alpha + dsp::kPi * dsp::kPi), true);
        return unit_sum(v);
    }
    case 10:
        fill_taps(h, n, false, [&](double d) {
            const double x = dsp::kTwoPi * p1 * d;
            return 4.0 * p1 * p1 * (cos_quotient(x) + sinc(x));
        });
        if (odd)
            h[n / 2] = 2.0 * p1 * p1;
        return 0;
    default:
        return -1;
    }
}

}  // namespace

extern "C" {

int dspc_line(dsp_vector *v, double slope, double start)
{
    return dsp::guarded([&]() -> int {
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
    });
}

int dspc_cos(dsp_vector *v, double freq, double phase)
{
    return dsp::guarded([&]() -> int {
        if (dsp_alloc(v) != 0)
            return -1;
        const double x = v->delta * freq * dsp::kTwoPi;
        return real_then_kind(v, [&](double *d, int n) { oscillate(d, nullptr, 1, n, x, phase); });
    });
}

int dspc_cexp(dsp_vector *v, double freq, double phase)
{
    return dsp::guarded([&]() -> int {
        if (!v->complex)
            return dspc_cos(v, freq, phase);
        if (dsp_alloc(v) != 0)
            return -1;
        const double x = v->delta * freq * dsp::kTwoPi;
        oscillate(v->data, v->data + 1, 2, points_of(v), x, phase);
        return 0;
    });
}

int dsp_srand(unsigned int seed)
{
    return dsp::guarded([&]() -> int {
        dsp::seed_rand15(seed);
        g_gauss.drop();
        return 0;
    });
}

int dspc_rand(dsp_vector *v, int type)
{
    return dsp::guarded([&]() -> int {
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
    });
}

int dspc_fir(dsp_vector *v, unsigned type, double p1, double p2)
{
    return dsp::guarded([&] {
        if (dsp_alloc(v) != 0)
            return -1;
        if (type > 10)
            return -1;
        if (v->points < 1)
            return 0;
        const bool was_complex = v->complex != 0;
        v->complex = 0;
        if (design(v, type, p1, p2) != 0) {
            v->complex = was_complex ? 1 : 0;
            return -1;
        }
        return was_complex ? dspi_rtoc(v) : 0;
    });
}

int dspc_fir2(dsp_vector *v, int id)
{
    return dsp::guarded([&]() -> int {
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
    });
}

}  // extern "C"
