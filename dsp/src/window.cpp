// The window catalogue: 25 windows (cosine sums, triangle, Kaiser, Gaussian, sinc-power,
// Tukey), their three normalisations, scale factors and noise bandwidths, the name table, the
// parametric single-window calls and the process-wide cache of generated windows.
#include "dsp_internal.h"
#include "window_internal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

using dsp::tolerant_ceil;
using dsp::tolerant_equal;
using dsp::tolerant_floor;

constexpr unsigned kNormMask = DSP_WNORM_MASK;
constexpr unsigned kNormMean = DSP_WNORM_MEAN;
constexpr unsigned kNormRms = DSP_WNORM_RMS;
constexpr unsigned kNormPeak = DSP_WNORM_PEAK;
constexpr unsigned kNormInvalid = 3;
// The flag bits that shape a window (normalisation, symmetric, width): the cache key.
constexpr unsigned kShapeBits = 0x0f;

constexpr int kWindowCount = 25;

// ---- Coefficient table ------------------------------------------------------------------

// A cosine sum a0 + a1 cos(t) + a2 cos(2t) + ... in its three proportional normalisations:
// "mean" (a0 = 1, or the published flat-top set), "rms" (a0^2 + sum a(j)^2 / 2 = 1) and
// "peak" (the coefficients sum to 1).
struct CosineRows {
    int id;
    int m;
    double mean[7];
    double rms[7];
    double peak[7];
};

// clang-format off
constexpr CosineRows kCosine[] = {
    {0, 1, {1.0}, {1.0}, {1.0}},
    {2, 2, {1.0, 1.0},
        {0.816496580927726, 0.816496580927726},
        {0.5, 0.5}},
    {3, 2, {1.0, 0.8518518518518519},
        {0.8566034682170329, 0.729699250703398},
        {0.54, 0.46}},
    {4, 3, {1.0, 1.1904761904761905, 0.19047619047619047},
        {0.76099944650684, 0.905951722031952, 0.144952275525112},
        {0.42, 0.5, 0.08}},
    {5, 3, {1.0, 1.171912, 0.184449},
        {0.766131803818887, 0.897839054477, 0.14131224508259},
        {0.424383190860823, 0.497339753968089, 0.078277055171088}},
    {6, 4, {1.0, 1.36998268534551, 0.405410267365249, 0.0354275820197432},
        {0.703382979783909, 0.963622503470687, 0.28515868189436, 0.0249191582075858},
        {0.355768, 0.487396, 0.144232, 0.012604}},
    {7, 5, {1.0, 1.45875529058, 0.543087184, 0.08816718498, 0.00390252806},
        {0.67186010909274, 0.98007948866869, 0.364878614689109, 0.0592360145190626,
         0.00262195292812908},
        {0.3232153788984078, 0.47149214396487166, 0.1755341299514293, 0.028496990099716707,
         0.0012613570855745683}},
    {8, 4, {0.9994484, 1.911456, 1.078578, 0.183162},
        {0.540110737248871, 1.03296769435899, 0.582873071546678, 0.0989823615265958},
        {0.239523981482822, 0.458092235226179, 0.258487878813733, 0.0438959044772663}},
    {9, 5, {0.9996403, 1.940411, 1.3079112, 0.4038558, 0.0350962},
        {0.511503346408074, 0.992883860231563, 0.669241681837557, 0.206647924424725,
         0.0179582833407247},
        {0.213283237831627, 0.414006058783449, 0.279055911943774, 0.0861666667911267,
         0.00748812465002295}},
    {10, 6, {0.999760855, 1.959279864368, 1.482207318028, 0.639636244612, 0.1236443547086,
             0.00669641875546},
        {0.486122572817733, 0.952677996716077, 0.720706788313935, 0.311015994818339,
         0.0601206893875967, 0.00325605898429494},
        {0.191847568346755, 0.375972989750395, 0.28442588877861, 0.122742011293553,
         0.0237265428747444, 0.00128499895594193}},
    {11, 7, {0.999820406, 1.968927018592, 1.58314833527, 0.813811630104, 0.226727679792,
             0.0278660778114, 0.000908305448086},
        {0.468805828779846, 0.923210265782527, 0.742322484061889, 0.381588166666788,
         0.106310350533314, 0.013066126301104, 0.000425895376629477},
        {0.177865709213752, 0.350267506494545, 0.281638382006947, 0.144775183509154,
         0.0403343233670632, 0.00495730999606168, 0.000161585412477099}},
    {12, 6, {0.99974762, 1.95719157697, 1.462421292406, 0.611433912448, 0.11186507767,
             0.00553658087878},
        {0.489148752531658, 0.957599497301472, 0.715522134332392, 0.299157636933899,
         0.0547324765765759, 0.00270889530114197},
        {0.194193773561842, 0.380170365312055, 0.284064801584131, 0.118766633064811,
         0.0217289855238924, 0.00107544095326841}},
    {13, 7, {0.999813874, 1.967871907162, 1.57208459675, 0.79456597081, 0.21505509556,
             0.0252934034374, 0.00076928806393},
        {0.470756142359013, 0.926560244624348, 0.740206251856888, 0.374116444065528,
         0.101257353806709, 0.0119092416488318, 0.000362214498874338},
        {0.179324203849725, 0.352952756714861, 0.281965299769994, 0.142511435204976,
         0.0385717630030842, 0.0045365638065367, 0.00013797765082358}},
};
// clang-format on
static_assert(sizeof(kCosine) / sizeof(kCosine[0]) == 13, "ids 0 and 2 ... 13");

// Rows of a cosine-sum id, or null for the other ids.
const CosineRows *cosine_rows(int id)
{
    if (id == 0)
        return &kCosine[0];
    if (id >= 2 && id <= 13)
        return &kCosine[id - 1];
    return nullptr;
}

const double *row_for(const CosineRows &r, unsigned code)
{
    return code == kNormMean ? r.mean : (code == kNormRms ? r.rms : r.peak);
}

// Parameters of the parametric ids.
constexpr double kKaiserBeta[] = {9.473960131326246,  10.751776690564654, 12.014077292090791,
                                  13.264372446115681, 14.505082414495599, 15.73795091271457};
static_assert(sizeof(kKaiserBeta) / sizeof(kKaiserBeta[0]) == 6, "ids 14 ... 19");
constexpr double kGaussSigma[] = {0.1583722, 0.1442161, 0.1328102};
static_assert(sizeof(kGaussSigma) / sizeof(kGaussSigma[0]) == 3, "ids 20 ... 22");
constexpr double kRiemannA = dsp::kPi;
constexpr double kRiemannB = 1.0;
constexpr double kTukeyRatio = 0.25;

// ---- Name table -------------------------------------------------------------------------

struct WindowName {
    const char *name;
    int id;
};

// Short names, then enumerator names, each in identifier order. The first entry of an
// identifier is its canonical name. Id 24 (Tukey) has no name.
// clang-format off
constexpr WindowName kNames[] = {
    {"Uniform", 0}, {"Rectangular", 0}, {"None", 0}, {"P000", 0},
    {"Bartlett", 1}, {"Triangular", 1},
    {"Hann", 2}, {"P110", 2},
    {"Hamming", 3}, {"P100", 3},
    {"Blackman", 4},
    {"Blackman_Harris3", 5}, {"P200", 5},
    {"Blackman_Harris4", 6}, {"P310", 6}, {"Lowleak", 6},
    {"Gausstop", 7}, {"P400", 7},
    {"Flat4", 8}, {"P301", 8},
    {"Flattop", 9}, {"Flat5", 9}, {"P401", 9},
    {"Flat6", 10}, {"P511", 10},
    {"Flat7", 11}, {"P611", 11},
    {"P501", 12},
    {"P601", 13},
    {"Kaiser70", 14}, {"Kaiser80", 15}, {"Kaiser90", 16},
    {"Kaiser100", 17}, {"Kaiser110", 18}, {"Kaiser120", 19},
    {"Gauss60", 20}, {"Gauss70", 21}, {"Gauss80", 22},
    {"Riemann", 23}, {"Sinc_Lobe", 23},

    {"DSP_WINDOW_UNIFORM", 0}, {"DSP_WINDOW_RECTANGULAR", 0}, {"DSP_WINDOW_NONE", 0},
    {"DSP_WINDOW_P000", 0},
    {"DSP_WINDOW_BARTLETT", 1}, {"DSP_WINDOW_TRIANGULAR", 1},
    {"DSP_WINDOW_HANN", 2}, {"DSP_WINDOW_P110", 2},
    {"DSP_WINDOW_HAMMING", 3}, {"DSP_WINDOW_P100", 3},
    {"DSP_WINDOW_BLACKMAN", 4},
    {"DSP_WINDOW_BLACKMAN_HARRIS3", 5}, {"DSP_WINDOW_P200", 5},
    {"DSP_WINDOW_BLACKMAN_HARRIS4", 6}, {"DSP_WINDOW_P310", 6}, {"DSP_WINDOW_LOWLEAK", 6},
    {"DSP_WINDOW_GAUSSTOP", 7}, {"DSP_WINDOW_P400", 7},
    {"DSP_WINDOW_FLAT4", 8}, {"DSP_WINDOW_P301", 8},
    {"DSP_WINDOW_FLATTOP", 9}, {"DSP_WINDOW_FLAT5", 9}, {"DSP_WINDOW_P401", 9},
    {"DSP_WINDOW_FLAT6", 10}, {"DSP_WINDOW_P511", 10},
    {"DSP_WINDOW_FLAT7", 11}, {"DSP_WINDOW_P611", 11},
    {"DSP_WINDOW_P501", 12},
    {"DSP_WINDOW_P601", 13},
    {"DSP_WINDOW_KAISER70", 14}, {"DSP_WINDOW_KAISER80", 15}, {"DSP_WINDOW_KAISER90", 16},
    {"DSP_WINDOW_KAISER100", 17}, {"DSP_WINDOW_KAISER110", 18}, {"DSP_WINDOW_KAISER120", 19},
    {"DSP_WINDOW_GAUSS60", 20}, {"DSP_WINDOW_GAUSS70", 21}, {"DSP_WINDOW_GAUSS80", 22},
    {"DSP_WINDOW_RIEMANN", 23}, {"DSP_WINDOW_SINC_LOBE", 23},
};
// clang-format on
static_assert(sizeof(kNames) / sizeof(kNames[0]) == 80, "40 short and 40 enumerator names");

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_name(const char *a, const char *b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (fold(*a) != fold(*b))
            return false;
    return *a == *b;
}

// ---- Shapes -----------------------------------------------------------------------------

enum class Kind { Constant, Cosine, Triangle, Kaiser, Gauss, Sinc, Tukey };

// Everything a generator needs: the kind, its parameters and the shaping flags.
struct Shape {
    Kind kind = Kind::Constant;
    const double *coef = nullptr;  // cosine sums: the selected row (or the caller's set)
    int m = 0;                     // number of coefficients
    bool normalise = true;         // false for dspi_window_cos: the caller's raw sum
    double p1 = 0.0, p2 = 0.0;     // beta, sigma, ratio, or A and B of the sinc power
    unsigned flags = 0;            // shaping bits (code, symmetric, width)
    double width = 0.0;
};

bool is_valid_id(int id) { return id >= 0 && id < kWindowCount; }

// Whether id accepts the symmetric and width bits of flags.
bool flags_allowed(int id, unsigned flags)
{
    const bool sym = (flags & DSP_WFLAG_SYMMETRIC) != 0;
    const bool wide = (flags & DSP_WFLAG_WIDTH) != 0;
    if (id == 0)
        return !(sym && wide);  // without width id 0 is never generated
    if (id == 1)
        return !sym && !wide;
    if (id <= 13)
        return !sym;
    return !wide;
}

// The shape of catalogue window id under flags; false for an invalid id.
[[nodiscard]] bool catalogue_shape(int id, unsigned flags, double width, Shape *s)
{
    if (!is_valid_id(id))
        return false;
    s->flags = flags & kShapeBits;
    s->width = width;
    if (const CosineRows *r = cosine_rows(id)) {
        s->kind = id == 0 ? Kind::Constant : Kind::Cosine;
        s->coef = row_for(*r, flags & kNormMask);
        s->m = r->m;
    } else if (id == 1) {
        s->kind = Kind::Triangle;
    } else if (id <= 19) {
        s->kind = Kind::Kaiser;
        s->p1 = kKaiserBeta[id - 14];
    } else if (id <= 22) {
        s->kind = Kind::Gauss;
        s->p1 = kGaussSigma[id - 20];
    } else if (id == 23) {
        s->kind = Kind::Sinc;
        s->p1 = kRiemannA;
        s->p2 = kRiemannB;
    } else {
        s->kind = Kind::Tukey;
        s->p1 = kTukeyRatio;
    }
    return true;
}

// Writes f(x) over the geometry of an n-point window, pairwise outwards from the centre
// c = n/2, with f called at increasing distances x. Periodic (and odd symmetric): f(0) at c,
// f(k) at c +- k, and for even n f(n/2) at 0. Even symmetric: f(k + 0.5) at c + k and
// c - 1 - k, and f(n/2 - 0.5) at both ends.
template <class F>
void mirror(double *w, int n, bool symmetric, F &&f)
{
    const int c = n / 2;
    double x;
    if (symmetric && n % 2 == 0) {
        x = 0.5;
        for (int k = 0; k <= n / 2 - 2; ++k, x += 1.0) {
            const double y = f(x);
            w[c + k] = y;
            w[c - 1 - k] = y;
        }
        const double y = f(x);
        w[0] = y;
        w[n - 1] = y;
        return;
    }
    w[c] = f(0.0);
    x = 1.0;
    for (int k = 1; k <= (n - 1) / 2; ++k, x += 1.0) {
        const double y = f(x);
        w[c + k] = y;
        w[c - k] = y;
    }
    if (n % 2 == 0)
        w[0] = f(x);
}

// Mean (code 0) or rms (code 1) of a window, measured with the statistics calls.
[[nodiscard]] int measure(const dsp_vector *w, unsigned code, double *value)
{
    dsp_vector out;
    dsp_init(&out);
    const int rc = code == kNormMean ? dsps_mean(w, &out) : dsps_rms(w, &out);
    if (rc == 0)
        *value = out.data[0];
    dsp_destroy(&out);
    return rc;
}

// Scales w to mean `target` (code 0) or unit rms (code 1) by measuring it; code 2 leaves it.
// A measured 0 gives the factor 0.
[[nodiscard]] int normalise_measured(dsp_vector *w, unsigned code, double target)
{
    if (code == kNormPeak)
        return 0;
    double value = 0.0;
    if (measure(w, code, &value) != 0)
        return -1;
    const double num = code == kNormMean ? target : 1.0;
    dspi_scale(w, value == 0.0 ? 0.0 : num / value);
    return 0;
}

// Sum of a(j) over j = 0, n, 2n, ... below m: the mean of an n-point cosine sum whose
// harmonics alias onto DC.
double aliased_mean(const double *a, int m, int n)
{
    double s = 0.0;
    for (int j = 0; j < m; j += n)
        s += a[j];
    return s;
}

// Mean square of an n-point cosine sum with an "rms" row a (a0^2 + sum a(j)^2 / 2 = 1),
// counting the harmonic products that alias onto DC.
double aliased_mean_square(const double *a, int m, int n)
{
    double s = 1.0;
    for (int j = 1; j < m; ++j)
        if ((2 * j) % n == 0)
            s += a[j] * a[j] / 2.0;
    for (int i = 0; i < m; ++i)
        for (int k = i + 1; k < m; ++k) {
            if ((k - i) % n == 0)
                s += a[i] * a[k];
            if ((k + i) % n == 0)
                s += a[i] * a[k];
        }
    return s;
}

// Cosine sum (ids 0, 2 ... 13, dspi_window_cos). Angles advance by addition and are
// re-anchored by multiplication every 1024 points.
[[nodiscard]] int gen_cosine(const Shape &s, dsp_vector *v)
{
    if (s.flags & DSP_WFLAG_SYMMETRIC)
        return -1;
    const int n = v->points;
    double *w = v->data;
    const double *a = s.coef;
    const int m = s.m;
    const bool wide = (s.flags & DSP_WFLAG_WIDTH) != 0;
    const double width = s.width;
    std::fill(w, w + n, 0.0);
    if (m < 1)
        return 0;

    if (s.kind == Kind::Constant) {
        int k = n;
        if (wide)
            k = std::min(std::max(tolerant_ceil(width), 1), n);
        std::fill(w, w + k, a[0]);
    } else {
        const int c = n / 2;
        double e = dsp::kTwoPi / n;
        int d = (n - 1) / 2;
        if (wide) {
            e = width == 0.0 ? 0.0 : dsp::kTwoPi / width;
            d = std::min(d, tolerant_floor(width) / 2);
        }
        const bool full = !wide || width > n || tolerant_equal(width, n);
        const int last = (full && n % 2 == 0) ? d + 1 : d;  // d + 1 lands on w[0]

        double centre = 0.0;
        for (int j = 0; j < m; ++j)
            centre += a[j];
        w[c] = centre;
        double theta = 0.0;
        for (int k = 1; k <= last; ++k) {
            theta = (k - 1) % 1024 == 0 ? k * e : theta + e;
            double sum = a[0];
            double phi = theta;
            for (int j = 1; j < m; ++j, phi += theta)
                sum += a[j] * std::cos(phi);
            if (k <= d) {
                w[c + k] = sum;
                w[c - k] = sum;
            } else {
                w[0] = sum;
            }
        }
        if (!full) {
            // Narrower than the vector: an even-length periodic window of mw points has no
            // sample at +mw/2.
            const int mw = tolerant_floor(width);
            if (tolerant_equal(width, mw) && mw % 2 == 0 && mw != 0)
                w[c + d] = 0.0;
        }
    }

    if (!s.normalise)
        return 0;
    const unsigned code = s.flags & kNormMask;
    if (wide)
        return normalise_measured(v, code, a[0]);
    if (code == kNormMean && n < m)
        dspi_scale(v, a[0] / aliased_mean(a, m, n));
    else if (code == kNormRms && n < 2 * m - 1)
        dspi_scale(v, 1.0 / std::sqrt(aliased_mean_square(a, m, n)));
    return 0;
}

// Peak of the triangle for a normalisation code: its mean or rms factor.
double triangle_peak(unsigned code, int n)
{
    const double nn = static_cast<double>(n) * n;
    if (code == kNormMean)
        return n % 2 ? 2.0 * nn / (nn + 1.0) : 2.0;
    if (code == kNormRms)
        return std::sqrt(3.0 * nn / (nn + 2.0));
    return 1.0;
}

[[nodiscard]] int gen_triangle(const Shape &s, dsp_vector *v)
{
    if (s.flags & (DSP_WFLAG_SYMMETRIC | DSP_WFLAG_WIDTH))
        return -1;
    const int n = v->points;
    double *w = v->data;
    const int c = n / 2;
    const double p = triangle_peak(s.flags & kNormMask, n);
    const double step = 2.0 * p / n;
    w[c] = p;
    double y = p;
    for (int k = 1; k <= (n - 1) / 2; ++k) {
        y = (k - 1) % 1024 == 0 ? p - k * step : y - step;
        w[c + k] = y;
        w[c - k] = y;
    }
    if (n % 2 == 0)
        w[0] = 0.0;
    return 0;
}

[[nodiscard]] int gen_kaiser(const Shape &s, dsp_vector *v)
{
    if (s.flags & DSP_WFLAG_WIDTH)
        return -1;
    const int n = v->points;
    double *w = v->data;
    if (n == 1) {
        w[0] = 1.0;
        return 0;
    }
    const unsigned code = s.flags & kNormMask;
    const bool sym = (s.flags & DSP_WFLAG_SYMMETRIC) != 0;
    // I0(beta)^2 must stay finite for the rms; the peak alone may go further.
    const double limit = code == kNormRms ? 230.25850929940458 : 460.51701859880916;
    double beta = s.p1;
    if (beta > limit || !(beta >= -limit))
        beta = limit;
    const double lambda = sym ? n - 1.0 : static_cast<double>(n);
    const double q = 4.0 / (lambda * lambda);
    mirror(w, n, sym, [&](double x) { return dsp::bessel_i0(beta * std::sqrt(1.0 - q * x * x)); });
    // Samples at distance lambda/2 are I0(0) = 1 exactly.
    if (sym) {
        w[0] = 1.0;
        w[n - 1] = 1.0;
    } else if (n % 2 == 0) {
        w[0] = 1.0;
    }
    if (code == kNormPeak) {
        const double peak = (sym && n % 2 == 0) ? dsp::bessel_i0(beta) : w[n / 2];
        dspi_scale(v, 1.0 / peak);
        return 0;
    }
    return normalise_measured(v, code, 1.0);
}

[[nodiscard]] int gen_gauss(const Shape &s, dsp_vector *v)
{
    if (s.flags & DSP_WFLAG_WIDTH)
        return -1;
    const int n = v->points;
    double *w = v->data;
    const bool sym = (s.flags & DSP_WFLAG_SYMMETRIC) != 0;
    const double sigma = s.p1;
    if (sigma == 0.0) {
        std::fill(w, w + n, 0.0);
        w[n / 2] = 1.0;
        if (sym && n % 2 == 0)
            w[n / 2 - 1] = 1.0;
    } else {
        // sigma is a fraction of the vector length in both forms.
        const double ns = n * sigma;
        const double q = -0.5 / (ns * ns);
        mirror(w, n, sym, [&](double x) { return x == 0.0 ? 1.0 : std::exp(q * x * x); });
    }
    return normalise_measured(v, s.flags & kNormMask, 1.0);
}

// p(t) of the sinc-power window: (sin(t)/t)^B, with the sign-safe forms of B = 0, 1, 2 and 0
// for other powers of a non-positive base.
double sinc_power(double t, double b)
{
    const double s = t == 0.0 ? 1.0 : std::sin(t) / t;
    if (s > 0.0)
        return std::exp(b * std::log(s));
    if (tolerant_equal(b, 1.0))
        return s;
    if (b == 0.0)
        return 1.0;
    if (tolerant_equal(b, 2.0))
        return s * s;
    return 0.0;
}

[[nodiscard]] int gen_sinc(const Shape &s, dsp_vector *v)
{
    if (s.flags & DSP_WFLAG_WIDTH)
        return -1;
    const int n = v->points;
    const bool sym = (s.flags & DSP_WFLAG_SYMMETRIC) != 0;
    const double h = 2.0 * s.p1 / n;
    const double b = s.p2;
    // The argument advances by adding h from its first value (h, or h/2 off-centre).
    double t = 0.0;
    bool first = true;
    mirror(v->data, n, sym, [&](double x) {
        if (x == 0.0)
            return 1.0;
        t = first ? x * h : t + h;
        first = false;
        return sinc_power(t, b);
    });
    return normalise_measured(v, s.flags & kNormMask, 1.0);
}

[[nodiscard]] int gen_tukey(const Shape &s, dsp_vector *v)
{
    if (s.flags & DSP_WFLAG_WIDTH)
        return -1;
    const int n = v->points;
    double *w = v->data;
    const bool sym = (s.flags & DSP_WFLAG_SYMMETRIC) != 0;
    const double r = s.p1;
    const double g = (1.0 - r) * n / 2.0;  // half-width of the flat part
    const double nr = n * r;
    const double h = nr == 0.0 ? 0.0 : dsp::kTwoPi / nr;
    mirror(w, n, sym, [&](double x) { return x <= g ? 1.0 : 0.5 * (1.0 + std::cos((x - g) * h)); });
    if (!sym && n % 2 == 0)
        w[0] = r > 0.0 ? 0.0 : 1.0;
    return normalise_measured(v, s.flags & kNormMask, 1.0);
}

// Generates shape s into v, which holds the window's n real points.
[[nodiscard]] int generate(const Shape &s, dsp_vector *v)
{
    if (v->points < 1)
        return 0;
    switch (s.kind) {
    case Kind::Constant:
    case Kind::Cosine:
        return gen_cosine(s, v);
    case Kind::Triangle:
        return gen_triangle(s, v);
    case Kind::Kaiser:
        return gen_kaiser(s, v);
    case Kind::Gauss:
        return gen_gauss(s, v);
    case Kind::Sinc:
        return gen_sinc(s, v);
    case Kind::Tukey:
        return gen_tukey(s, v);
    }
    return -1;
}

// Sizes w to n real points and generates s into it.
[[nodiscard]] int generate_into(const Shape &s, int n, dsp_vector *w)
{
    w->points = n;
    w->complex = 0;
    if (dsp_alloc(w) != 0)
        return -1;
    return generate(s, w);
}

// ---- Applying a window ------------------------------------------------------------------

// Multiplies the first h samples of x (S doubles each) and the h samples after them by their
// weights, and exchanges the two blocks.
template <int S>
void multiply_swap(double *x, const double *g, int h)
{
    double *hi = x + static_cast<size_t>(h) * S;
    const double *gh = g + h;
    for (int i = 0; i < h; ++i)
        for (int k = 0; k < S; ++k) {
            const double a = x[S * i + k] * g[i];
            const double b = hi[S * i + k] * gh[i];
            x[S * i + k] = b;
            hi[S * i + k] = a;
        }
}

template <int S>
void multiply(double *x, const double *g, int n)
{
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < S; ++k)
            x[S * i + k] *= g[i];
}

// x *= g, then rotate left by h = floor(n/2), in one pass for even n. Odd n = 2h + 1: the
// product-and-swap of the first 2h samples leaves [x(h..2h-1), x(0..h-1), x(2h)]; the last
// sample then moves in front of the second block.
template <int S>
void multiply_rotate(double *x, const double *g, int n)
{
    const int h = n / 2;
    multiply_swap<S>(x, g, h);
    if (n % 2 == 0)
        return;
    double last[S];
    for (int k = 0; k < S; ++k)
        last[k] = x[S * (n - 1) + k] * g[n - 1];
    std::memmove(x + S * (h + 1), x + S * h, static_cast<size_t>(h) * S * sizeof(double));
    for (int k = 0; k < S; ++k)
        x[S * h + k] = last[k];
}

// Multiplies v (real or complex) in place by the real window w of the same length and, when
// asked, rotates left by floor(N/2) so that the window centre lands at index 0 (the rotation
// of dspi_swap_halves2), folded into the product.
void apply(dsp_vector *v, const dsp_vector *w, bool rotate)
{
    const int n = v->points;
    if (n < 1)
        return;
    double *x = v->data;
    const double *g = w->data;
    if (rotate)
        v->complex ? multiply_rotate<2>(x, g, n) : multiply_rotate<1>(x, g, n);
    else
        v->complex ? multiply<2>(x, g, n) : multiply<1>(x, g, n);
}

// ---- Window cache -----------------------------------------------------------------------

// Up to 16 generated windows keyed by (points, id, shaping flags, width); filled in slot order,
// then replaced oldest first. A lookup is a linear search of at most 16 keys; a slot whose
// generation failed is marked invalid and never matches.
struct CacheEntry {
    dsp_vector window;
    int id;
    unsigned flags;
    double width;
    bool valid;
};

constexpr int kCacheSize = 16;

struct WindowCache {
    std::array<CacheEntry, kCacheSize> entries;
    int used = 0;            // slots handed out so far (0 ... 16)
    int last_replaced = -1;  // slot most recently replaced once all were used
    bool registered = false;
};

WindowCache g_cache;

int release_window_cache()
{
    for (int i = 0; i < g_cache.used; ++i) {
        dsp_destroy(&g_cache.entries[i].window);
        g_cache.entries[i].valid = false;
    }
    g_cache.used = 0;
    g_cache.last_replaced = -1;
    return 0;
}

bool matches(const CacheEntry &e, int n, int id, unsigned flags, double width)
{
    if (!e.valid || e.window.points != n || e.id != id || e.flags != flags)
        return false;
    return !(flags & DSP_WFLAG_WIDTH) || tolerant_equal(width, e.width);
}

// The cached window for the request, generated when absent; null on failure.
const dsp_vector *cached_window(int n, int id, unsigned flags, double width)
{
    flags &= kShapeBits;
    for (int i = 0; i < g_cache.used; ++i)
        if (matches(g_cache.entries[i], n, id, flags, width))
            return &g_cache.entries[i].window;

    Shape s;
    if (!catalogue_shape(id, flags, width, &s))
        return nullptr;
    if (!g_cache.registered) {
        dsp::register_cache(dsp::CacheSlot::Windows, &release_window_cache);
        g_cache.registered = true;
    }
    const bool fresh = g_cache.used < kCacheSize;
    const int slot = fresh ? g_cache.used : (g_cache.last_replaced + 1) % kCacheSize;
    CacheEntry &e = g_cache.entries[slot];
    if (fresh) {
        dsp_init(&e.window);
        g_cache.used++;
    }
    e.valid = false;
    e.id = id;
    e.flags = flags;
    e.width = width;
    if (generate_into(s, n, &e.window) != 0)
        return nullptr;
    e.valid = true;
    if (!fresh)
        g_cache.last_replaced = slot;
    return &e.window;
}

}  // namespace

namespace dsp {

int window_cache_slot(int points, int id, unsigned flags, double width)
{
    for (int i = 0; i < g_cache.used; ++i)
        if (matches(g_cache.entries[i], points, id, flags & kShapeBits, width))
            return i;
    return -1;
}

int window_cache_used() { return g_cache.used; }

}  // namespace dsp

namespace {

// ---- Single windows ---------------------------------------------------------------------

// Generates s into a temporary, applies it to v and releases it.
[[nodiscard]] int apply_temporary(dsp_vector *v, const Shape &s, bool rotate)
{
    dsp_vector w;
    dsp_init(&w);
    int rc = generate_into(s, dsp::points_of(v), &w);
    if (rc == 0)
        apply(v, &w, rotate);
    dsp_destroy(&w);
    return rc;
}

// The parametric windows: width bit and normalisation code 3 are rejected.
[[nodiscard]] int parametric(dsp_vector *v, Kind kind, double p1, double p2, unsigned flags)
{
    if ((flags & DSP_WFLAG_WIDTH) || (flags & kNormMask) == kNormInvalid)
        return -1;
    Shape s;
    s.kind = kind;
    s.p1 = p1;
    s.p2 = p2;
    s.flags = flags & kShapeBits;
    return apply_temporary(v, s, !(flags & DSP_WFLAG_KEEP_ORDER));
}

// Kaiser beta for an attenuation of a dB (the FIR design rule).
double kaiser_beta_for(double a)
{
    if (a < 21.0)
        return 0.0;
    if (a <= 50.0)
        return 0.5842 * std::exp(0.4 * std::log(a - 21.0)) + 0.07886 * (a - 21.0);
    return 0.1102 * (a - 8.7);
}

constexpr unsigned kFirFlags = DSP_WNORM_PEAK | DSP_WFLAG_SYMMETRIC | DSP_WFLAG_KEEP_ORDER;

// ---- Scale factors ----------------------------------------------------------------------

[[nodiscard]] int window_scale(double *out, int id, unsigned flags, int points, double width)
{
    const unsigned code = flags & kNormMask;
    if (out == nullptr || code == kNormInvalid || !is_valid_id(id))
        return -1;
    if (code == kNormPeak || points <= 0) {
        *out = 1.0;
        return 0;
    }
    const bool wide = (flags & DSP_WFLAG_WIDTH) != 0;
    const int n = points;
    if (id == 1 && !wide) {
        *out = triangle_peak(code, n);
        return 0;
    }
    if (id >= 14 || wide) {
        // Measured on the peak-normalised shape.
        Shape s;
        const unsigned shape_flags = (flags & (DSP_WFLAG_SYMMETRIC | DSP_WFLAG_WIDTH)) | kNormPeak;
        if (!catalogue_shape(id, shape_flags, width, &s))
            return -1;
        dsp_vector w;
        dsp_init(&w);
        double value = 0.0;
        int rc = generate_into(s, n, &w);
        if (rc == 0)
            rc = measure(&w, code, &value);
        dsp_destroy(&w);
        if (rc != 0)
            return -1;
        if (code == kNormMean && id >= 8 && id <= 13)
            value /= kCosine[id - 1].mean[0];
        *out = value == 0.0 ? 0.0 : 1.0 / value;
        return 0;
    }
    const CosineRows &r = kCosine[id == 0 ? 0 : id - 1];
    double f = row_for(r, code)[0] / r.peak[0];
    if (code == kNormMean && n < r.m)
        f *= r.mean[0] / aliased_mean(r.mean, r.m, n);
    else if (code == kNormRms && n < 2 * r.m - 1)
        f /= std::sqrt(aliased_mean_square(r.rms, r.m, n));
    *out = f;
    return 0;
}

[[nodiscard]] int window_enbw(double *out, int id, int points, double width, unsigned extra)
{
    if (out == nullptr)
        return -1;
    double s0 = 0.0, s1 = 0.0;
    if (window_scale(&s0, id, extra | kNormMean, points, width) != 0 ||
        window_scale(&s1, id, extra | kNormRms, points, width) != 0)
        return -1;
    const double q = s0 / s1;
    *out = q * q;
    return 0;
}

}  // namespace

extern "C" {

int dspi_window2(dsp_vector *v, int id, unsigned flags, double width)
{
    return dsp::guarded([&]() -> int {
        if ((flags & kNormMask) == kNormInvalid || !is_valid_id(id) || !flags_allowed(id, flags))
            return -1;
        const bool wide = (flags & DSP_WFLAG_WIDTH) != 0;
        if (id == 0 && !wide)
            return (flags & DSP_WFLAG_ROTATE_UNIFORM) ? dspi_swap_halves2(v) : 0;
        const int n = v->points;
        if (n < 1)
            return 0;
        const dsp_vector *w = cached_window(n, id, flags, width);
        if (w == nullptr)
            return -1;
        const bool rotate =
            id != 0 ? !(flags & DSP_WFLAG_KEEP_ORDER) : (flags & DSP_WFLAG_ROTATE_UNIFORM) != 0;
        apply(v, w, rotate);
        return 0;
    });
}

int dspi_window(dsp_vector *v, int id, unsigned flags)
{
    return dsp::guarded([&]() -> int {
        if (flags & DSP_WFLAG_WIDTH)
            return -1;
        return dspi_window2(v, id, flags, 0.0);
    });
}

int dsp_window2_scale(double *out, int id, unsigned flags, int points, double width)
{
    return dsp::guarded([&] { return window_scale(out, id, flags, points, width); });
}

int dsp_window_scale(double *out, int id, unsigned flags, int points)
{
    return dsp::guarded([&]() -> int {
        if (flags & DSP_WFLAG_WIDTH)
            return -1;
        return dsp_window2_scale(out, id, flags, points, 0.0);
    });
}

int dsp_window_enbw(double *out, int id, int points)
{
    return dsp::guarded([&] { return window_enbw(out, id, points, 0.0, 0); });
}

int dsp_window2_enbw(double *out, int id, int points, double width)
{
    return dsp::guarded([&] { return window_enbw(out, id, points, width, DSP_WFLAG_WIDTH); });
}

int dsp_window_to_str(int id, char *buf, int len)
{
    return dsp::guarded([&]() -> int {
        if (buf == nullptr || len <= 0)
            return -1;
        for (const WindowName &e : kNames) {
            if (e.id != id)
                continue;
            // Copy at most len characters, pad with zeros, always terminate.
            int i = 0;
            for (; i < len && e.name[i] != '\0'; ++i)
                buf[i] = e.name[i];
            for (; i < len; ++i)
                buf[i] = '\0';
            buf[len - 1] = '\0';
            return 0;
        }
        buf[0] = '\0';
        return -1;
    });
}

int dsp_window_from_str(const char *name, int *id)
{
    return dsp::guarded([&]() -> int {
        if (name == nullptr || id == nullptr)
            return -1;
        for (const WindowName &e : kNames) {
            if (same_name(e.name, name)) {
                *id = e.id;
                return 0;
            }
        }
        *id = 0;
        return -1;
    });
}

int dspi_window_cos(dsp_vector *v, const dsp_vector *coefs)
{
    return dsp::guarded([&]() -> int {
        if (coefs->complex)
            return -1;
        Shape s;
        s.kind = Kind::Cosine;
        s.coef = coefs->data;
        s.m = dsp::points_of(coefs);
        s.normalise = false;
        return apply_temporary(v, s, true);
    });
}

int dspi_window_gauss(dsp_vector *v, double sigma, unsigned flags)
{
    return dsp::guarded([&] { return parametric(v, Kind::Gauss, sigma, 0.0, flags); });
}

int dspi_window_kaiser(dsp_vector *v, double beta, unsigned flags)
{
    return dsp::guarded([&] { return parametric(v, Kind::Kaiser, beta, 0.0, flags); });
}

int dspi_window_sinc(dsp_vector *v, double a, double b, unsigned flags)
{
    return dsp::guarded([&] { return parametric(v, Kind::Sinc, a, b, flags); });
}

int dspi_window_tukey(dsp_vector *v, double ratio, unsigned flags)
{
    return dsp::guarded([&] { return parametric(v, Kind::Tukey, ratio, 0.0, flags); });
}

int dspi_window_fir(dsp_vector *v, int kind, double x)
{
    return dsp::guarded([&]() -> int {
        const int n = v->points;
        switch (kind) {
        case 100:
            if (n <= 0 || x == 0.0)
                return 0;
            return parametric(v, Kind::Gauss, 1.0 / (n * x * dsp::kPi), 0.0, kFirFlags);
        case 101: {
            if (n <= 0)
                return 0;
            const double a = (n - 1) * x * 14.36 + 7.95;
            return parametric(v, Kind::Kaiser, kaiser_beta_for(a), 0.0, kFirFlags);
        }
        case 102:
        case 103: {
            const double b = kind == 103 ? 1.12 * n * x : n * x;
            double c = 0.62;
            if (kind == 103) {
                if (b == 0.0)
                    c = dsp::kHuge;
                else if (b <= 1.25)
                    c = 0.386 / b + 0.453;
                else if (b < 5.0)
                    c = 0.774 - 0.0251 * b;
                else
                    c = 0.648;
            }
            return parametric(v, Kind::Sinc, (dsp::kPi / 2.0) / c, c * b, kFirFlags);
        }
        default:
            return dspi_window(v, kind, kFirFlags);
        }
    });
}

}  // extern "C"
