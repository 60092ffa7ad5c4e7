// Statistics: sums, means, extremes, median, spread and shape, histogram, peak finder,
// polynomial evaluation and straight-line regression.
//
// Every sum runs in blocks of 2048 elements (each block summed from zero, block sums added in
// order) so that long records lose less to rounding. Results are computed before the output is
// reshaped, so the output may be the input vector.
#include "dsp_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using dsp::clamp_component;
using dsp::guarded_magsq;
using dsp::kHuge;
using dsp::kMinNormal;
using dsp::out_of_range;

constexpr int kBlock = 2048;
// Multiplying by the rounded third stands in for a division by 3 in the two shift functions. The
// choice of centre affects rounding but not the mathematical result, because the variance and
// moment formulas subtract the remaining mean again.
constexpr double kThird = 0.3333333333333333;

// Sums of K terms over elements 0 ... n-1 in blocks; term(i, acc) adds element i's terms.
template <int K, class Term>
void block_sums(int n, double (&total)[K], Term term)
{
    // Callers pass uninitialised totals and rely on this loop: with n = 0 no block runs and the
    // zeros are the result.
    for (double &t : total)
        t = 0.0;
    // For n = 5000 the blocks are 0-2047, 2048-4095 and 4096-4999, the last cut short by std::min.
    for (int start = 0; start < n; start += kBlock) {
        double part[K] = {};
        const int end = std::min(n, start + kBlock);
        for (int i = start; i < end; ++i)
            term(i, part);
        // term adds to part, so a block's rounding error stays on the scale of its own partial sum
        // before it is folded into the total.
        for (int k = 0; k < K; ++k)
            total[k] += part[k];
    }
}

// Reshapes out to `points` elements of the given kind and grows its storage.
[[nodiscard]] int shape(dsp_vector *out, int points, bool complex)
{
    // The new point count and kind are set before dsp_alloc because they describe the storage
    // wanted. On failure they stay set, and when out is also the input its old shape is gone, so
    // callers must finish reading first.
    out->points = points;
    out->complex = complex ? 1 : 0;
    return dsp_alloc(out);
}

// Writes one result element (both parts when complex).
[[nodiscard]] int write1(dsp_vector *out, bool complex, double re, double im = 0.0)
{
    // A complex result takes two doubles and a real one takes one, so im is ignored for real
    // output. If the allocation fails, no value is written.
    if (shape(out, 1, complex) != 0)
        return -1;
    out->data[0] = re;
    if (complex)
        out->data[1] = im;
    return 0;
}

// values must not point into out's own storage, which shape may replace before the copy. The
// callers here pass local arrays.
[[nodiscard]] int write_real(dsp_vector *out, const double *values, int count)
{
    if (shape(out, count, false) != 0)
        return -1;
    std::memcpy(out->data, values, sizeof(double) * static_cast<size_t>(count));
    return 0;
}

// Two separate records sharing one data pointer count as aliased too. Null data is excluded so
// that two empty records are not taken for one another.
bool aliased(const dsp_vector *in, const dsp_vector *out)
{
    return in == out || (in->data != nullptr && in->data == out->data);
}

// Mean of the first, middle and last values of a strided sequence, used to centre sums of
// powers; (mid + last) + first, the order in which real sequences are centred. The mean of
// three equal values need not round back to the value, so a sequence whose values are all
// equal would show a spread of pure rounding: the callers detect that case in their pass and
// count its deviations as exactly 0.
double shift_value(const double *p, int n, int stride)
{
    // Needs n >= 1. With n = 5 and stride 1 it reads indices 2, 4 and 0; stride 2 walks one part
    // of interleaved complex data, with p + 1 for the imaginary parts. The order of the additions
    // affects the last bits, so the two variants are not interchangeable.
    return ((p[(n / 2) * stride] + p[(n - 1) * stride]) + p[0]) * kThird;
}
// (last + mid) + first: the order used for the real parts of complex data.
double shift_value_lmf(const double *p, int n, int stride)
{
    return ((p[(n - 1) * stride] + p[(n / 2) * stride]) + p[0]) * kThird;
}

// Keeps a correlation that rounding pushed just past 1 in magnitude inside [-1, 1]. NaN fails both
// comparisons and passes through unchanged.
double limit_unit(double x) { return x < -1.0 ? -1.0 : (x > 1.0 ? 1.0 : x); }

// Takes deviations d from a cheap centre c instead of the true mean, in one pass, then corrects:
// var = E[d^2] - E[d]^2, which does not depend on c. For 1, 2, 3, 4 the centre is 8/3, the sums
// are -0.667 and 5.111, and the result is 1.2778 - 0.0278 = 1.25. An empty vector gives 0.
double population_variance(const dsp_vector *in)
{
    const int n = dsp::points_of(in);
    if (n == 0)
        return 0.0;
    const double *x = in->data;
    const double e = 1.0 / n;
    double var;
    if (!dsp::is_complex(in)) {
        const double c = shift_value(x, n, 1);
        double s[2];
        bool varied = false;
        block_sums(n, s, [&](int i, double *acc) {
            const double d = clamp_component(x[i] - c);
            // Compares the raw values, not the deviations, since equal values can all differ from
            // c by the same rounding error. NaN differs from itself and so counts as varied.
            varied |= x[i] != x[0];
            acc[0] += d;
            acc[1] += d * d;
        });
        if (!varied)
            return 0.0;
        var = e * s[1] - (e * s[0]) * (e * s[0]);
    } else {
        const double cr = shift_value_lmf(x, n, 2);
        const double ci = shift_value(x + 1, n, 2);
        // Holds the sum and the sum of squares of the real deviations, then the same pair for the
        // imaginary ones. The complex variance is the sum of the variances of the two parts.
        double s[4];
        bool re_varied = false, im_varied = false;
        block_sums(n, s, [&](int i, double *acc) {
            const double dr = clamp_component(x[2 * i] - cr);
            const double di = clamp_component(x[2 * i + 1] - ci);
            re_varied |= x[2 * i] != x[0];
            im_varied |= x[2 * i + 1] != x[1];
            acc[0] += dr;
            acc[1] += dr * dr;
            acc[2] += di;
            acc[3] += di * di;
        });
        // Each part is tested on its own: a constant real part must add exactly 0 even while the
        // imaginary part varies.
        if (!re_varied)
            s[0] = s[1] = 0.0;
        if (!im_varied)
            s[2] = s[3] = 0.0;
        var = e * s[1] + e * s[3] - (e * s[0]) * (e * s[0]) - (e * s[2]) * (e * s[2]);
    }
    // Cancellation can leave a tiny negative figure; a variance is never negative (and its
    // square root must not be NaN).
    return var < 0.0 ? 0.0 : var;
}

// Turns the divisor n into n - 1: for n = 4 a variance of 1.25 becomes 1.25 * 4/3 = 1.667. The
// cast keeps the division out of integer arithmetic, and a single point gets factor 1, so its
// variance stays 0.
double sample_factor(int n) { return n > 1 ? static_cast<double>(n) / (n - 1) : 1.0; }

// Geometric mean of real values. The product is carried as mantissa and binary exponent so
// that long records neither overflow nor underflow; whenever the plain running product stays
// representable the result is exactly exp(ln(product) / N).
double gmean_real(const double *x, int n)
{
    // frexp leaves the exponent unspecified for infinities and NaN, so such data take the plain
    // product below instead of the scaled one.
    bool finite = true;
    for (int i = 0; i < n && finite; ++i)
        finite = std::isfinite(x[i]);
    if (!finite) {
        double p = 1.0;
        for (int i = 0; i < n; ++i)
            p *= x[i];
        // A NaN, negative or too small product fails this comparison and gives 0, while an
        // infinite one carries through log and exp as infinity.
        return p >= kMinNormal ? std::exp(std::log(p) / n) : 0.0;
    }
    double m = 1.0;
    long long e = 0;
    for (int i = 0; i < n; ++i) {
        int ex = 0;
        // Invariant after each step: the product so far is m * 2^e with |m| in [0.5, 1). For 2 and
        // 8, 0.5 * 2^2 times 0.5 * 2^4 gives 0.25 * 2^6, renormalised to 0.5 * 2^5 = 16, whose
        // square root is the mean 4.
        const double xm = std::frexp(x[i], &ex);
        m *= xm;
        e += ex;
        int em = 0;
        m = std::frexp(m, &em);
        e += em;
        if (m == 0.0)
            return 0.0;
    }
    // The sign is judged on the whole product: -2 and -8 still give 4, while an odd number of
    // negative values gives 0.
    if (!(m > 0.0))
        return 0.0;
    // With m in [0.5, 1), this range of e keeps m * 2^e a finite normal double, so ldexp rebuilds
    // the product without rounding. It also bounds the cast to int.
    if (e > -1022 && e <= 1024) {
        const double p = std::ldexp(m, static_cast<int>(e));
        if (p >= kMinNormal && std::isfinite(p))
            return std::exp(std::log(p) / n);
    }
    // Outside that range the logarithm is assembled from its parts, ln(m) + e ln 2, and the
    // product itself is not formed.
    return std::exp((std::log(m) + static_cast<double>(e) * dsp::kLn2) / n);
}

// Complex geometric mean: the principal N-th root of the complex product, carried scaled as
// in gmean_real.
void gmean_complex(const double *x, int n, double *re, double *im)
{
    // Checks both parts of the n elements, hence 2 * n doubles. If one is not finite, the scaling
    // steps are skipped and e stays 0.
    bool finite = true;
    for (int i = 0; i < 2 * n && finite; ++i)
        finite = std::isfinite(x[i]);
    double pr = 1.0, pi = 0.0;
    long long e = 0;
    for (int i = 0; i < n; ++i) {
        double xr = x[2 * i], xi = x[2 * i + 1];
        if (finite) {
            int ex = 0;
            // Wanted for the exponent of the larger part; the mantissa is discarded. Scaling both
            // parts by the same power of two leaves the element's angle unchanged.
            std::frexp(std::max(std::fabs(xr), std::fabs(xi)), &ex);
            xr = std::ldexp(xr, -ex);
            xi = std::ldexp(xi, -ex);
            e += ex;
        }
        // Both new parts need the old pr and pi, so they are formed before either is overwritten.
        const double r = pr * xr - pi * xi;
        const double m = pr * xi + pi * xr;
        pr = r;
        pi = m;
        if (finite) {
            int em = 0;
            std::frexp(std::max(std::fabs(pr), std::fabs(pi)), &em);
            pr = std::ldexp(pr, -em);
            pi = std::ldexp(pi, -em);
            e += em;
        }
    }
    *re = 0.0;
    *im = 0.0;
    double mag2 = 0.0;  // |P|^2
    double log_mag2 = 0.0;
    // True when pr and pi hold the unscaled product, so that e must not be added to the logarithm
    // again.
    bool plain = !finite;
    if (finite && e > -1022 && e <= 1024) {
        const double Pr = std::ldexp(pr, static_cast<int>(e));
        const double Pi = std::ldexp(pi, static_cast<int>(e));
        mag2 = Pr * Pr + Pi * Pi;
        // Besides the product, its squared magnitude must be representable: parts near 1e200 are
        // finite, but their squares overflow, and the scaled form is kept instead.
        if (std::isfinite(Pr) && std::isfinite(Pi) && mag2 >= kMinNormal && std::isfinite(mag2)) {
            pr = Pr;
            pi = Pi;
            plain = true;
        }
    }
    if (plain) {
        mag2 = pr * pr + pi * pi;
        // The negated comparison also catches NaN, leaving the result at the zeros stored above.
        if (!(mag2 >= kMinNormal))
            return;
        log_mag2 = std::log(mag2);
    } else {
        const double m2 = pr * pr + pi * pi;
        if (!(m2 > 0.0))
            return;
        // The exponent counts twice because this is the logarithm of the squared magnitude. The
        // division by 2n below then takes the square root and the n-th root together.
        log_mag2 = std::log(m2) + 2.0 * static_cast<double>(e) * dsp::kLn2;
    }
    const double mag = std::exp(log_mag2 / (2.0 * n));
    // atan2 returns an angle in [-pi, pi], which makes the root the principal one. Two elements at
    // 120 degrees multiply to 240, reported as -120, so the result lies at -60 degrees, not at
    // 120.
    const double angle = std::atan2(pi, pr) / n;
    *re = std::cos(angle) * mag;
    *im = std::sin(angle) * mag;
}

// Peak index: the strict maximum (minimum) from the sentinel, first of equals winning.
int peak_index(const dsp_vector *in, bool find_min)
{
    const int n = dsp::points_of(in);
    const double *x = in->data;
    int best_i = 0;
    // If no value beats the sentinel, or the vector is empty, index 0 is returned. A real NaN is
    // passed over, since its comparisons are false.
    double best = find_min ? kHuge : -kHuge;
    for (int i = 0; i < n; ++i) {
        const double y = dsp::is_complex(in) ? guarded_magsq(x[2 * i], x[2 * i + 1]) : x[i];
        if (find_min ? y < best : y > best) {
            best = y;
            best_i = i;
        }
    }
    return best_i;
}

// 20 regression figures of the data points of `in` (see dsps_lin_regres2).
void regression(const dsp_vector *in, double (&r)[20])
{
    for (double &v : r)
        v = 0.0;
    const int n = dsp::points_of(in);
    const double *p = in->data;
    const bool cx = dsp::is_complex(in);
    const double dx = in->delta == 0.0 ? 1.0 : in->delta;
    // One point has no spread: its coordinates are stored as means and as the two intercepts, and
    // the other figures stay 0. Returning here also keeps n - 1 nonzero below.
    if (n <= 1) {
        if (n == 1) {
            const double x0 = cx ? p[0] : 0.0;
            const double y0 = cx ? p[1] : p[0];
            r[1] = r[15] = y0;
            r[8] = r[14] = x0;
        }
        return;
    }
    double xs, ys;
    double s[5];  // Su, Sv, Suu, Suv, Svv
    // Real data start as varied in x because their positions step by a nonzero dx and there are at
    // least two of them.
    bool x_varied = !cx, y_varied = false;
    if (cx) {
        xs = shift_value_lmf(p, n, 2);
        ys = shift_value_lmf(p + 1, n, 2);
        block_sums(n, s, [&](int i, double *acc) {
            const double u = clamp_component(p[2 * i] - xs);
            const double v = clamp_component(p[2 * i + 1] - ys);
            x_varied |= p[2 * i] != p[0];
            y_varied |= p[2 * i + 1] != p[1];
            acc[0] += u;
            acc[1] += v;
            acc[2] += u * u;
            acc[3] += u * v;
            acc[4] += v * v;
        });
    } else {
        // The midpoint of evenly spaced positions is their mean, so Su comes out at or near 0:
        // five points with dx = 1 are centred on 2.
        xs = (n - 1) * dx * 0.5;
        ys = shift_value(p, n, 1);
        block_sums(n, s, [&](int i, double *acc) {
            const double u = i * dx - xs;
            const double v = clamp_component(p[i] - ys);
            y_varied |= p[i] != p[0];
            acc[0] += u;
            acc[1] += v;
            acc[2] += u * u;
            acc[3] += u * v;
            acc[4] += v * v;
        });
    }
    // The centre becomes the value itself, making the mean exact as well. Suv is cleared along
    // with Su and Suu because one factor of each of its terms is zero.
    if (!x_varied) {  // all x equal: no deviation at all
        xs = clamp_component(p[0]);
        s[0] = s[2] = s[3] = 0.0;
    }
    if (!y_varied) {
        ys = clamp_component(cx ? p[1] : p[0]);
        s[1] = s[3] = s[4] = 0.0;
    }
    const double e = 1.0 / n;
    const double mean_x = e * s[0] + xs;
    const double mean_y = e * s[1] + ys;
    // Same correction for the centre as in population_variance, with small negative results of
    // cancellation raised to 0 for the square roots and divisions that follow.
    double var_x = e * s[2] - (e * s[0]) * (e * s[0]);
    double var_y = e * s[4] - (e * s[1]) * (e * s[1]);
    if (var_x < 0.0)
        var_x = 0.0;
    if (var_y < 0.0)
        var_y = 0.0;
    const double cov = e * s[3] - (e * s[0]) * (e * s[1]);
    double corr = 0.0;
    if (var_x != 0.0 && var_y != 0.0) {
        // Two nonzero variances can still multiply to 0: 1e-200 times 1e-200 underflows. The test
        // on den avoids that division.
        const double den = std::sqrt(var_x * var_y);
        corr = den != 0.0 ? limit_unit(cov / den) : 0.0;
    }
    const double msx = mean_x * mean_x + var_x;
    const double msy = mean_y * mean_y + var_y;
    // f1 turns a divisor n into n - 1. f2 turns it into n - 2, for the two fitted parameters; with
    // two points the line fits exactly and f2 = 0 makes the residual figures 0.
    const double f1 = static_cast<double>(n) / (n - 1);
    const double f2 = n > 2 ? static_cast<double>(n) / (n - 2) : 0.0;
    const double unexplained = 1.0 - corr * corr;
    // The share of the variance the line leaves over. std::max returns its first argument when the
    // comparison is false, so a NaN here becomes 0.
    const double res_y = std::max(0.0, unexplained * var_y);
    const double res_x = std::max(0.0, unexplained * var_x);

    // Slope, intercept and variance of the slope for y on x. If all x are equal the line is
    // vertical, and kHuge stands for the undefined slope and intercept.
    if (var_x != 0.0) {
        r[0] = (1.0 / var_x) * cov;
        r[1] = mean_y - r[0] * mean_x;
        r[3] = res_y / (n * var_x) * f2;
    } else {
        r[0] = kHuge;
        r[1] = kHuge;
        r[3] = kHuge * f2;
    }
    // Residual variance, then the variance of the intercept, its covariance with the slope and
    // their correlation. The last three follow from the slope's variance and the moments of x, so
    // r[3] must be set first.
    r[2] = res_y * f2;
    r[4] = r[3] * msx;
    r[5] = -(r[3] * mean_x);
    r[6] = msx != 0.0 ? limit_unit(-(mean_x / std::sqrt(msx))) : 0.0;
    // The same seven figures with x and y exchanged, for the line x = r[7] * y + r[8]; they fill
    // r[7] to r[13] in the order of r[0] to r[6].
    if (var_y != 0.0) {
        r[7] = (1.0 / var_y) * cov;
        r[8] = mean_x - r[7] * mean_y;
        r[10] = res_x / (n * var_y) * f2;
    } else {
        r[7] = kHuge;
        r[8] = kHuge;
        r[10] = kHuge * f2;
    }
    r[9] = res_x * f2;
    r[11] = r[10] * msy;
    r[12] = -(r[10] * mean_y);
    r[13] = msy != 0.0 ? limit_unit(-(mean_y / std::sqrt(msy))) : 0.0;
    r[14] = mean_x;
    r[15] = mean_y;
    r[16] = f1 * var_x;
    r[17] = f1 * var_y;
    r[18] = f1 * cov;
    r[19] = corr;
}

}  // namespace

extern "C" {

// Adds the real and imaginary parts separately; an empty vector gives 0.
int dsps_sum(const dsp_vector *in, dsp_vector *out)
{
    return dsp::guarded([&]() -> int {
        const int n = dsp::points_of(in);
        const double *x = in->data;
        if (dsp::is_complex(in)) {
            double s[2];
            block_sums(n, s, [&](int i, double *acc) {
                acc[0] += x[2 * i];
                acc[1] += x[2 * i + 1];
            });
            return write1(out, true, s[0], s[1]);
        }
        double s[1];
        block_sums(n, s, [&](int i, double *acc) { acc[0] += x[i]; });
        return write1(out, false, s[0]);
    });
}

int dsps_mean(const dsp_vector *in, dsp_vector *out)
{
    return dsp::guarded([&]() -> int {
        const int n = dsp::points_of(in);
        const double *x = in->data;
        // A factor of 0 for an empty vector makes its mean 0 without a division by zero.
        const double e = n > 0 ? 1.0 / n : 0.0;
        if (dsp::is_complex(in)) {
            double s[2];
            block_sums(n, s, [&](int i, double *acc) {
                acc[0] += x[2 * i];
                acc[1] += x[2 * i + 1];
            });
            return write1(out, true, s[0] * e, s[1] * e);
        }
        double s[1];
        block_sums(n, s, [&](int i, double *acc) { acc[0] += x[i]; });
        return write1(out, false, s[0] * e);
    });
}

namespace {
// Shared by dsps_magsq_sum and dsps_rms. A real element that out_of_range reports contributes
// kHuge in place of its square.
double magsq_sum(const dsp_vector *in)
{
    const int n = dsp::points_of(in);
    const double *x = in->data;
    double s[1];
    if (dsp::is_complex(in))
        block_sums(n, s,
                   [&](int i, double *acc) { acc[0] += guarded_magsq(x[2 * i], x[2 * i + 1]); });
    else
        block_sums(n, s,
                   [&](int i, double *acc) { acc[0] += out_of_range(x[i]) ? kHuge : x[i] * x[i]; });
    return s[0];
}
}  // namespace

int dsps_magsq_sum(const dsp_vector *in, dsp_vector *out)
{
    return dsp::guarded([&]() -> int { return write1(out, false, magsq_sum(in)); });
}

int dsps_rms(const dsp_vector *in, dsp_vector *out)
{
    return dsp::guarded([&]() -> int {
        const int n = dsp::points_of(in);
        // Divides by the number of elements, not of doubles, so a complex element counts once. For
        // 3 and 4: sqrt(25 / 2) = 3.536.
        return write1(out, false, n > 0 ? std::sqrt(magsq_sum(in) / n) : 0.0);
    });
}

namespace {
// Complex elements are ranked by squared magnitude, but the element itself is returned; of equal
// magnitudes the first wins.
int extreme(const dsp_vector *in, dsp_vector *out, bool find_min)
{
    const int n = dsp::points_of(in);
    const double *x = in->data;
    if (n == 0)
        return write1(out, dsp::is_complex(in), 0.0, 0.0);
    if (!dsp::is_complex(in)) {
        double best = find_min ? kHuge : -kHuge;
        for (int i = 0; i < n; ++i)
            if (find_min ? x[i] < best : x[i] > best)
                best = x[i];
        return write1(out, false, best);
    }
    double best = find_min ? kHuge : -kHuge;
    // These parts are returned if no element beats the sentinel: kHuge in both for a minimum, 0
    // for a maximum.
    double re = find_min ? kHuge : 0.0, im = find_min ? kHuge : 0.0;
    for (int i = 0; i < n; ++i) {
        const double m = guarded_magsq(x[2 * i], x[2 * i + 1]);
        if (find_min ? m < best : m > best) {
            best = m;
            re = x[2 * i];
            im = x[2 * i + 1];
        }
    }
    return write1(out, true, re, im);
}
}  // namespace

int dsps_min(const dsp_vector *in, dsp_vector *out)
{
    return dsp::guarded([&]() -> int { return extreme(in, out, true); });
}

int dsps_max(const dsp_vector *in, dsp_vector *out)
{
    return dsp::guarded([&]() -> int { return extreme(in, out, false); });
}

int dsps_median(const dsp_vector *in, dsp_vector *out)
{
    return dsp::guarded([&]() -> int {
        const int n = dsp::points_of(in);
        const bool cx = dsp::is_complex(in);
        if (n == 0)
            return write1(out, cx, 0.0, 0.0);
        // Sorting works on a private copy, so the input keeps its order unless the caller passes
        // it as the output too. rc stays -1 unless both the copy and the sort succeed, and the
        // copy is released either way.
        dsp_vector sorted;
        dsp_init(&sorted);
        int rc = -1;
        if (dsp_copy(&sorted, in) == 0 && dspi_sort(&sorted) == 0) {
            const double *s = sorted.data;
            // An odd count has its middle at h. An even one averages h - 1 and h: for 1, 2, 3, 10,
            // h = 2 and the median is (2 + 3) / 2 = 2.5. Complex data average the two parts
            // separately.
            const int h = n / 2;
            double re, im = 0.0;
            if (cx) {
                if (n % 2) {
                    re = s[2 * h];
                    im = s[2 * h + 1];
                } else {
                    re = (s[2 * (h - 1)] + s[2 * h]) * 0.5;
                    im = (s[2 * (h - 1) + 1] + s[2 * h + 1]) * 0.5;
                }
            } else {
                re = n % 2 ? s[h] : (s[h - 1] + s[h]) * 0.5;
            }
            rc = write1(out, cx, re, im);
        }
        dsp_destroy(&sorted);
        return rc;
    });
}

int dsps_gmean(const dsp_vector *in, dsp_vector *out)
{
    return dsp::guarded([&]() -> int {
        const int n = dsp::points_of(in);
        // Handled here because both mean functions divide by n.
        if (n == 0)
            return write1(out, dsp::is_complex(in), 0.0, 0.0);
        if (!dsp::is_complex(in))
            return write1(out, false, gmean_real(in->data, n));
        double re = 0.0, im = 0.0;
        gmean_complex(in->data, n, &re, &im);
        return write1(out, true, re, im);
    });
}

int dsps_hmean(const dsp_vector *in, dsp_vector *out)
{
    return dsp::guarded([&]() -> int {
        const int n = dsp::points_of(in);
        const double *x = in->data;
        if (!dsp::is_complex(in)) {
            // A zero is looked for before summing because its reciprocal would be infinite. For 1,
            // 2, 4 the reciprocals sum to 1.75 and the mean is 3 / 1.75 = 1.714.
            for (int i = 0; i < n; ++i)
                if (x[i] == 0.0)
                    return write1(out, false, 0.0);
            if (n == 0)
                return write1(out, false, 0.0);
            double s[1];
            block_sums(n, s, [&](int i, double *acc) { acc[0] += 1.0 / x[i]; });
            // Reciprocals can cancel, as for 1 and -1; the sum 0 then yields kHuge.
            return write1(out, false, s[0] == 0.0 ? kHuge : n / s[0]);
        }
        // A zero element has an infinite reciprocal: the harmonic mean is 0, as for real data.
        for (int i = 0; i < n; ++i)
            if (x[2 * i] == 0.0 && x[2 * i + 1] == 0.0)
                return write1(out, true, 0.0, 0.0);
        if (n == 0)
            return write1(out, true, 0.0, 0.0);
        double s[2];
        block_sums(n, s, [&](int i, double *acc) {
            const double re = clamp_component(x[2 * i]);
            const double im = clamp_component(x[2 * i + 1]);
            const double e = re * re + im * im;
            // The reciprocal of z is conj(z) / |z|^2, hence the minus sign on the imaginary sum. A
            // nonzero element can still have e = 0 when its squares underflow, and then kHuge
            // replaces the division.
            const double f = e > 0.0 ? 1.0 / e : kHuge;
            acc[0] += f * re;
            acc[1] += -(f * im);
        });
        // Inverts the sum S the same way, n * conj(S) / |S|^2. For the single element 2i, S =
        // -0.5i, m2 = 0.25 and b = 4, which gives 2i back.
        const double m2 = s[0] * s[0] + s[1] * s[1];
        const double b = m2 > 0.0 ? 1.0 / m2 : kHuge;
        return write1(out, true, n * b * s[0], -(n * b * s[1]));
    });
}

int dsps_pop_var(const dsp_vector *in, dsp_vector *out)
{
    return dsp::guarded([&]() -> int { return write1(out, false, population_variance(in)); });
}

int dsps_samp_var(const dsp_vector *in, dsp_vector *out)
{
    return dsp::guarded([&]() -> int {
        // Applying the factor to the finished population variance keeps the two variances
        // consistent, including the exact 0 for constant data.
        return write1(out, false, population_variance(in) * sample_factor(dsp::points_of(in)));
    });
}

int dsps_pop_stddev(const dsp_vector *in, dsp_vector *out)
{
    return dsp::guarded(
        [&]() -> int { return write1(out, false, std::sqrt(population_variance(in))); });
}

int dsps_samp_stddev(const dsp_vector *in, dsp_vector *out)
{
    return dsp::guarded([&]() -> int {
        return write1(out, false,
                      std::sqrt(population_variance(in) * sample_factor(dsp::points_of(in))));
    });
}

// Complex input is refused before out is touched. The three power sums are taken about an
// approximate centre and then converted to moments about the mean.
int dsps_skew(const dsp_vector *in, dsp_vector *out)
{
    return dsp::guarded([&]() -> int {
        if (dsp::is_complex(in))
            return -1;
        const int n = dsp::points_of(in);
        if (n == 0)
            return write1(out, false, 0.0);
        const double *x = in->data;
        const double c = shift_value(x, n, 1);
        double s[3];
        bool varied = false;
        block_sums(n, s, [&](int i, double *acc) {
            const double d = clamp_component(x[i] - c);
            const double d2 = d * d;
            varied |= x[i] != x[0];
            acc[0] += d;
            acc[1] += d2;
            acc[2] += d2 * d;
        });
        if (!varied)
            return write1(out, false, 0.0);
        const double e = 1.0 / n;
        const double m1 = e * s[0];
        const double m2 = e * s[1];
        const double f = m1 * m1;
        double var = m2 - f;
        if (var < 0.0)
            var = 0.0;  // rounding on constant data
        // Third central moment from moments about c: E[d^3] - 3 m1 m2 + 2 m1^3. For 0, 0, 3 the
        // centre is already the mean 1, so m1 = 0, m2 = 2, m3 = 2 and the skewness is 2 / 2^1.5 =
        // 0.707.
        const double m3 = e * s[2] - 3.0 * m1 * m2 + 2.0 * f * m1;
        // The variance to the power 1.5. It can underflow to 0 for data that do vary, so the
        // division is guarded apart from the varied test.
        const double h = std::sqrt(var) * var;
        double skew;
        if (h == 0.0)
            skew = m3 == 0.0 ? 0.0 : kHuge;
        else
            skew = m3 / h;
        return write1(out, false, skew);
    });
}

int dsps_excess(const dsp_vector *in, dsp_vector *out)
{
    return dsp::guarded([&]() -> int {
        if (dsp::is_complex(in))
            return -1;
        const int n = dsp::points_of(in);
        if (n == 0)
            return write1(out, false, -3.0);
        const double *x = in->data;
        // Unlike the skewness this takes two passes: the first finds the mean, the second sums
        // powers of the deviations from it, so no correction terms are needed.
        double sum[1];
        bool varied = false;
        block_sums(n, sum, [&](int i, double *acc) {
            varied |= x[i] != x[0];
            acc[0] += clamp_component(x[i]);
        });
        // sum / N of equal values need not give the value back.
        const double mean = varied ? sum[0] / n : clamp_component(x[0]);
        double s[2];
        block_sums(n, s, [&](int i, double *acc) {
            const double d = clamp_component(x[i] - mean);
            const double d2 = d * d;
            acc[0] += d2;
            acc[1] += d2 * d2;
        });
        const double m2 = (1.0 / n) * s[0];
        const double m4 = (1.0 / n) * s[1];
        // With no spread the ratio m4 / m2^2 is taken as 0, giving -3, the same as for an empty
        // vector. For -1, 1, -1, 1 both moments are 1 and the excess is -2.
        const double m22 = m2 * m2;
        double excess;
        if (m22 == 0.0)
            excess = m4 == 0.0 ? -3.0 : kHuge;
        else
            excess = m4 / m22 - 3.0;
        return write1(out, false, excess);
    });
}

int dsps_hist(const dsp_vector *in, dsp_vector *out, double lo, double width, int bins)
{
    return dsp::guarded([&]() -> int {
        if (bins < 0)
            return -1;
        const int n = dsp::points_of(in);
        const double *x = in->data;
        const bool cx = dsp::is_complex(in);
        // A histogram larger than the input cannot be built over it: count into a temporary.
        dsp_vector tmp;
        dsp_init(&tmp);
        // Shaping out when it shares storage with the input would destroy the samples before they
        // are counted.
        const bool use_tmp = aliased(in, out);
        dsp_vector *h = use_tmp ? &tmp : out;
        if (shape(h, bins, false) != 0) {
            dsp_destroy(&tmp);
            return -1;
        }
        h->delta = width;
        double *count = h->data;
        for (int b = 0; b < bins; ++b)
            count[b] = 0.0;
        // Slightly above bins, so that a value on the upper edge, or past it by rounding alone,
        // falls in the last bin. With lo = 0, width = 0.1 and 10 bins, 1.0 gives c = 10 and is
        // counted in bin 9.
        const double edge = bins * 1.0000000000000022;
        for (int i = 0; i < n; ++i) {
            double v;
            if (cx) {
                const double re = x[2 * i], im = x[2 * i + 1];
                v = out_of_range(re) || out_of_range(im) ? kHuge : std::sqrt(re * re + im * im);
            } else {
                v = x[i];
            }
            // Position in units of bins, truncated to the bin index: 0.35 with width 0.1 gives 3.5
            // and bin 3. With width 0 a value equal to lo goes to bin 0, and any other becomes
            // kHuge instead of being divided by zero. Values below the range and NaN are not
            // counted.
            double c = v - lo;
            if (width != 0.0)
                c = c / width;
            else if (c != 0.0)
                c = kHuge;
            if (c >= 0.0 && c < bins)
                count[static_cast<int>(c)] += 1.0;
            else if (bins > 0 && c >= bins && c < edge)
                count[bins - 1] += 1.0;
        }
        int rc = 0;
        if (use_tmp)
            rc = dsp_copy(out, &tmp);
        dsp_destroy(&tmp);
        return rc;
    });
}

// Returns two numbers, the peak height and its position in elements, not scaled by delta. For
// complex data the height is the squared magnitude.
int dsps_peak(const dsp_vector *in, dsp_vector *out, int flags, int index)
{
    return dsp::guarded([&]() -> int {
        const int n = dsp::points_of(in);
        const bool cx = dsp::is_complex(in);
        const double *x = in->data;
        const int interp = flags & DSP_PEAK_INTERP_MASK;
        double r[2] = {0.0, 0.0};
        if (interp > DSP_PEAK_INTERP_GAUSS3) {
            (void)write_real(out, r, 2);  // zeros, where it can; the call fails either way
            return -1;
        }
        if (n == 0)
            return write_real(out, r, 2);

        // A requested index is clamped into 0 ... n - 1; the empty case has already returned, so a
        // names an existing element.
        int a;
        if (flags & DSP_PEAK_AT_INDEX)
            a = index < 0 ? 0 : (index > n - 1 ? n - 1 : index);
        else
            a = peak_index(in, (flags & DSP_PEAK_FIND_MIN) != 0);
        auto y = [&](int k) {
            return cx ? x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1] : x[k];
        };

        int rc = 0;
        r[0] = y(a);
        r[1] = a;
        if (interp == DSP_PEAK_INTERP_PARABOLIC) {
            // A parabola needs a neighbour on both sides; at either end the element itself is
            // kept.
            if (a > 0 && a < n - 1) {
                const double L = y(a - 1), C = y(a), R = y(a + 1);
                // With t counted from a, the curve is C + d t + e t^2, its vertex at t = -d /
                // (2e). For 1, 3, 2: d = 0.5 and e = -1.5, so the peak moves by 0.167 and rises to
                // 3.042.
                const double d = (R - L) * 0.5;
                const double e = (R - 2.0 * C + L) * 0.5;
                // Three points on a line (a flat top included) have no vertex: keep the element.
                if (e != 0.0) {
                    r[0] = C - d * d / (4.0 * e);
                    r[1] = a - d / (2.0 * e);
                }
            }
        } else if (interp != DSP_PEAK_INTERP_NONE && n >= 2) {
            // Picks the element and its higher neighbour, the right one on a tie, as the pair
            // lower, lower + 1. At the ends the sole neighbour is used, so both indices are valid
            // for n >= 2.
            int lower = a;
            if (a == n - 1)
                lower = n - 2;
            else if (a > 0 && y(a - 1) > y(a + 1))
                lower = a - 1;
            const double y0 = y(lower), y1 = y(lower + 1);
            double f = std::log(y1 / y0) * 0.792233201343665;
            if (interp == DSP_PEAK_INTERP_GAUSS3)
                f = (1.0 - (f * f - 0.25) * 0.02036) * f;
            // Offset from lower: equal values give f = 0 and g = 0.5, halfway between the two.
            double g = f + 0.5;
            // A g outside [-0.5, 1.5] is limited and the call returns -1, but the limited peak is
            // still written below. The logarithm of a negative ratio is NaN and ends here too.
            if (!(g >= -0.5)) {  // NaN included
                g = -0.5;
                rc = -1;
            } else if (g > 1.5) {
                g = 1.5;
                rc = -1;
            }
            r[0] = y0 * std::exp(g * g * 0.315563649157834);
            r[1] = lower + g;
        }
        if (write_real(out, r, 2) != 0)
            return -1;
        return rc;
    });
}

int dsps_peval(const dsp_vector *coef, dsp_vector *out, double x)
{
    return dsp::guarded([&]() -> int {
        if (dsp::is_complex(coef))
            return -1;
        const int n = dsp::points_of(coef);
        const double *c = coef->data;
        double s = 0.0;
        if (n > 0) {
            // Horner's rule from the highest coefficient down; c[0] is the constant term. For 1,
            // 2, 3 at x = 2: 3, then 3 * 2 + 2 = 8, then 8 * 2 + 1 = 17. No coefficients give 0.
            s = c[n - 1];
            for (int k = n - 2; k >= 0; --k)
                s = s * x + c[k];
        }
        return write1(out, false, s);
    });
}

int dsps_lin_regres(const dsp_vector *in, dsp_vector *out)
{
    return dsp::guarded([&]() -> int {
        double r[20];
        regression(in, r);
        // Passes on the first two figures, slope and intercept of y on x; the full set is still
        // computed.
        return write_real(out, r, 2);
    });
}

int dsps_lin_regres2(const dsp_vector *in, dsp_vector *out)
{
    return dsp::guarded([&]() -> int {
        // Gathered in a local array, so out may be the input: regression has finished reading when
        // write_real reshapes it.
        double r[20];
        regression(in, r);
        return write_real(out, r, 20);
    });
}

}  // extern "C"
