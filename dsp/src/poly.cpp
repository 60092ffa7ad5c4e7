// Polynomials: coefficients from roots, closed-form roots to degree five, one real root, one
// complex root, and all roots by repeated root finding and deflation.
//
// The iterative solvers terminate on any input: iteration counts are bounded, a handful of
// starting points is tried, and a root is accepted only after its residual passes a test
// scaled by the spread of the coefficients (or lies at the rounding level of the evaluation).
// Closed-form and deflated roots are refined by Newton's method on the original polynomial.
#include "dsp_internal.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using dsp::kHuge;

constexpr double kEps52 = 2.220446049250313e-16;        // 2^-52
constexpr double kEps50 = 8.881784197001252e-16;        // 2^-50
constexpr double kEps49 = 1.7763568394002505e-15;       // 2^-49
constexpr double kEps104 = 4.930380657631324e-32;       // 2^-104
constexpr double kEps98 = 3.1554436208840472e-30;       // 2^-98
constexpr double kExcursion = 0.0078125;                // 2^-7
constexpr double kBoundMargin = 9.094947017729282e-13;  // 2^-40
constexpr double kRealCap = 1.4901161193847656e-08;     // 2^-26
constexpr double kHuge2 = 1e200;
constexpr double kThird = 0.3333333333333333;
constexpr double kPiThird = 1.0471975511965976;
constexpr double kHalfSqrt3 = 0.8660254037844386;

// ---- complex arithmetic, spelled out so that overflow guards stay visible -----------------

struct Cx {
    double re = 0.0, im = 0.0;
};

inline Cx operator+(Cx a, Cx b) { return {a.re + b.re, a.im + b.im}; }
inline Cx operator-(Cx a, Cx b) { return {a.re - b.re, a.im - b.im}; }
inline Cx operator*(Cx a, Cx b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
inline Cx operator*(double s, Cx a) { return {s * a.re, s * a.im}; }
inline bool is_zero(Cx a) { return a.re == 0.0 && a.im == 0.0; }
inline double norm_cx(Cx a) { return a.re * a.re + a.im * a.im; }
// |a|: the plain square root where the squares cannot overflow or underflow, hypot otherwise.
inline double abs_cx(Cx a)
{
    const double n = norm_cx(a);
    return n < 1e300 && n > 1e-300 ? std::sqrt(n) : std::hypot(a.re, a.im);
}

// a / b by Smith's method (no intermediate overflow for well-scaled quotients); b != 0.
Cx divide(Cx a, Cx b)
{
    if (std::fabs(b.re) >= std::fabs(b.im)) {
        const double r = b.im / b.re, d = b.re + b.im * r;
        return {(a.re + a.im * r) / d, (a.im - a.re * r) / d};
    }
    const double r = b.re / b.im, d = b.re * r + b.im;
    return {(a.re * r + a.im) / d, (a.im * r - a.re) / d};
}

// |z|^2, counted as 1e200 when a part exceeds 1e100 in magnitude.
double guarded_sq(Cx z)
{
    if (std::fabs(z.re) > kHuge || std::fabs(z.im) > kHuge)
        return kHuge2;
    return z.re * z.re + z.im * z.im;
}

// ---- coefficient vectors -------------------------------------------------------------------

// Coefficients without leading zeros.
std::vector<double> trimmed(const double *c, int n)
{
    while (n > 0 && c[n - 1] == 0.0)
        --n;
    return std::vector<double>(c, c + n);
}

bool all_finite(const dsp_vector *v)
{
    const long long n = dsp::need_doubles(v);
    for (long long i = 0; i < n; ++i)
        if (!std::isfinite(v->data[i]))
            return false;
    return true;
}

// Acceptance scale K = N * R / 4, R the coefficient spread: the largest |c| over the smallest
// |c| that still matters against it (at least largest * 2^-52; the search starts at 1e100).
double tolerance_scale(const std::vector<double> &c)
{
    double big = 0.0;
    for (double v : c)
        big = std::max(big, std::fabs(v));
    double spread = 1.0;
    if (big != 0.0) {
        const double floor = big * kEps52;
        double small = kHuge;
        for (double v : c)
            if (std::fabs(v) >= floor && std::fabs(v) < small)
                small = std::fabs(v);
        spread = big / small;
    }
    return static_cast<double>(c.size()) * spread * 0.25;
}

// p, p' and p'' at a real point.
struct RealEval {
    double p, d1, d2;
};
RealEval eval_real(const std::vector<double> &c, double x)
{
    const int n = static_cast<int>(c.size());
    double p = c[n - 1], d1 = 0.0, d2 = 0.0;
    for (int k = n - 2; k >= 0; --k) {
        d2 = d2 * x + d1;
        d1 = d1 * x + p;
        p = p * x + c[k];
    }
    return {p, d1, 2.0 * d2};
}

struct CxEval {
    Cx p, d1, d2;
};
CxEval eval_cx(const std::vector<double> &c, Cx z)
{
    const int n = static_cast<int>(c.size());
    Cx p{c[n - 1], 0.0}, d1, d2;
    for (int k = n - 2; k >= 0; --k) {
        d2 = d2 * z + d1;
        d1 = d1 * z + p;
        p = p * z + Cx{c[k], 0.0};
    }
    return {p, d1, 2.0 * d2};
}

// |p(z)| no larger than the rounding error bound of its Horner evaluation,
// N * 2^-50 * sum |c[k]| |z|^k (four times the textbook bound).
bool at_rounding_level(const std::vector<double> &c, Cx z)
{
    const double r = abs_cx(z);
    double scale = 0.0;
    for (size_t k = c.size(); k-- > 0;)
        scale = scale * r + std::fabs(c[k]);
    const double p = abs_cx(eval_cx(c, z).p);
    return std::isfinite(scale) && p <= static_cast<double>(c.size()) * kEps50 * scale;
}

// ---- real root -----------------------------------------------------------------------------

// Upper bound of the positive real roots: 1 + (|m / a|)^(1/k), a the leading coefficient, k
// one more than the run of coefficients below it with a's sign (or 0), m the coefficient of
// the opposite sign largest in magnitude among the rest.
double upper_bound(const std::vector<double> &c)
{
    const int n = static_cast<int>(c.size());
    const double a = c[n - 1];
    const double sign = a > 0.0 ? 1.0 : -1.0;
    int k = 1, i = n - 2;
    while (i >= 0 && sign * c[i] >= 0.0) {
        ++k;
        --i;
    }
    double m = 0.0;
    for (; i >= 0; --i)
        m = std::min(m, sign * c[i]);
    // exp(ln(x) / k) carries a relative error of up to |ln x| ulps (some 700 at most): the
    // bound is widened by 2^-40 so that a root lying on it stays inside.
    return (std::exp(std::log(std::fabs(m / a)) / k) + 1.0) * (1.0 + kBoundMargin);
}

struct RealBounds {
    double lo, hi;
};
RealBounds real_bounds(const std::vector<double> &c)
{
    std::vector<double> mirrored(c);  // p(-x)
    for (size_t i = 1; i < mirrored.size(); i += 2)
        mirrored[i] = -mirrored[i];
    return {-upper_bound(mirrored), upper_bound(c)};
}

enum class Method { Laguerre, Newton };

double real_step(const std::vector<double> &c, double x, Method method)
{
    const RealEval e = eval_real(c, x);
    if (method == Method::Newton)
        return e.d1 != 0.0 ? e.p / e.d1 : e.p * kHuge;
    if (e.p == 0.0)
        return 0.0;
    const double n = static_cast<double>(c.size() - 1);
    const double g = e.d1 / e.p;
    const double h = g * g - e.d2 / e.p;
    const double arg = (n * h - g * g) * (n - 1.0);
    double den = g;
    if (arg > 0.0)
        den = g + (g < 0.0 ? -1.0 : 1.0) * std::sqrt(arg);
    return den != 0.0 ? n / den : kHuge;
}

// |p(y)|, divided by |p'(y)| when that exceeds 1, below tol. A residual at the rounding level
// of the evaluation passes as well: it is as small as p can be computed there, and the
// scaled test alone can refuse a root one ulp from the exact one (x - 1.5 at 1.5 - 1 ulp).
bool real_residual_ok(const std::vector<double> &c, double y, double tol)
{
    const RealEval e = eval_real(c, y);
    double v = e.p;
    if (std::fabs(e.d1) > 1.0)
        v /= std::fabs(e.d1);
    return std::fabs(v) < tol || at_rounding_level(c, Cx{y, 0.0});
}

// Iterates from x; steps that leave [b.lo, b.hi] are pulled back inside, each excursion
// further from the bound than the last.
bool real_iterate(const std::vector<double> &c, double x, RealBounds b, Method method, double K,
                  double *root)
{
    const int n = static_cast<int>(c.size());
    const double width = b.hi - b.lo;
    int excursions = 0;
    double y = x, rel = 0.0, before = HUGE_VAL;
    for (int it = 0; it < 16 * n; ++it) {
        y = x - real_step(c, x, method);
        if (y > b.hi)
            y = b.hi - width * excursions++ * kExcursion;
        else if (y < b.lo)
            y = b.lo + width * excursions++ * kExcursion;
        rel = y != 0.0 ? (x - y) / y : (x - y) * kHuge;
        // Back where it was two steps ago by a step of a few ulps: swinging between
        // neighbouring doubles.
        if (std::fabs(rel) < kEps52 || (std::fabs(rel) < 4.0 * kEps52 && y == before)) {
            *root = y;
            return real_residual_ok(c, y, K * kEps52);
        }
        before = x;
        x = y;
    }
    *root = y;
    return std::fabs(rel) < n * kEps50 && real_residual_ok(c, y, K * kEps50);
}

// One real root of c (no leading zeros, degree >= 1, finite) near x0.
[[nodiscard]] bool find_real_root(const std::vector<double> &c, double x0, double *root)
{
    const RealBounds b = real_bounds(c);
    const double K = tolerance_scale(c);
    double start = x0;
    if (!(start >= b.lo))
        start = std::isnan(start) ? (b.lo + b.hi) * 0.5 : b.lo;
    else if (start > b.hi)
        start = b.hi;
    const double starts[4] = {start, (b.lo + b.hi) * 0.5, b.lo, b.hi};
    for (Method m : {Method::Laguerre, Method::Newton})
        for (double s : starts)
            if (real_iterate(c, s, b, m, K, root))
                return true;
    return false;
}

// ---- complex root --------------------------------------------------------------------------

// The step from a point where p, p' and p'' are e.
Cx complex_step(const std::vector<double> &c, const CxEval &e, Method method)
{
    if (method == Method::Newton)
        return is_zero(e.d1) ? kHuge * e.p : divide(e.p, e.d1);
    if (is_zero(e.p))
        return {};
    const double n = static_cast<double>(c.size() - 1);
    const Cx g = divide(e.d1, e.p);
    const Cx g2 = g * g;
    const Cx h = g2 - divide(e.d2, e.p);
    const Cx w = (n - 1.0) * (n * h - g2);
    // sqrt(w) in polar form.
    const double mag = std::fabs(w.re) > kHuge ? kHuge : abs_cx(w);
    const double angle = is_zero(w) ? 0.0 : std::atan2(w.im, w.re) * 0.5;
    const double root = std::sqrt(mag);
    const Cx sq{root * std::cos(angle), root * std::sin(angle)};
    const Cx plus = g + sq, minus = g - sq;
    const Cx den = norm_cx(plus) > norm_cx(minus) ? plus : minus;
    if (is_zero(den))
        return {kHuge, kHuge};
    return divide(Cx{n, 0.0}, den);
}

struct CxRoot {
    Cx z;
    bool complex = false;
};

// The complex counterpart of real_residual_ok.
bool complex_residual_ok(const std::vector<double> &c, Cx y, double tol)
{
    const CxEval e = eval_cx(c, y);
    Cx v = e.p;
    const double d =
        (std::fabs(e.d1.re) > kHuge || std::fabs(e.d1.im) > kHuge) ? kHuge : abs_cx(e.d1);
    if (d > 1.0)
        v = (1.0 / d) * v;
    return (std::fabs(v.re) < tol && std::fabs(v.im) < tol) || at_rounding_level(c, y);
}

// Iterates from z. With `lenient` the fall-back acceptance of an unconverged iteration is
// looser (N * 2^-52 instead of N^3 * 2^-98).
[[nodiscard]] bool complex_iterate(const std::vector<double> &c, Cx z, Method method, bool lenient,
                                   double K, CxRoot *out)
{
    const int n = static_cast<int>(c.size());
    Cx y = z;
    double ratio = kHuge2;
    bool converged = false;
    Cx before{HUGE_VAL, HUGE_VAL};  // the iterate before z
    Cx best = z;                    // the iterate of smallest |p|
    double best_p = HUGE_VAL;
    for (int it = 0; it < 20 * n && !converged; ++it) {
        const CxEval e = eval_cx(c, z);
        const double pz = guarded_sq(e.p);
        if (pz < best_p) {
            best_p = pz;
            best = z;
        }
        const Cx s = complex_step(c, e, method);
        y = z - s;
        // Relative change of the magnitude. For a root near an axis the relative change of
        // the small part stays at rounding level and the test per part below never passes;
        // this one is therefore applied from the start (not only in the last 4 N
        // iterations), which saves some 16 N idle iterations on each such root.
        const double ss = guarded_sq(s), yy = guarded_sq(y);
        ratio = yy != 0.0 ? ss / yy : ss * kHuge;
        // An iteration that comes back to where it was two steps ago with a step of a few
        // ulps is swinging between neighbouring doubles: it has converged as far as the
        // arithmetic allows, though the swing can exceed the relative threshold.
        converged =
            ratio < kEps104 || (ratio < 16.0 * kEps104 && y.re == before.re && y.im == before.im);
        if (it < 16 * n && !converged) {
            // Relative change of each part.
            const double rr = y.re != 0.0 ? s.re / y.re : s.re * kHuge;
            const double ri = y.im != 0.0 ? s.im / y.im : s.im * kHuge;
            converged = std::fabs(rr) < kEps52 && std::fabs(ri) < kEps52;
        }
        before = z;
        z = y;
    }
    double tol = K * kEps52;
    if (!converged) {
        tol = K * kEps50;
        const double limit = lenient ? n * kEps52 : static_cast<double>(n) * n * n * kEps98;
        if (!(ratio < limit)) {
            // A root of multiplicity m is only located to within 2^(-52/m): the iteration
            // wanders in that cloud with steps of its size and never settles. Its best
            // iterate is a root all the same when p there is at the rounding level of the
            // evaluation itself.
            if (!at_rounding_level(c, best))
                return false;
            y = best;
        }
    }
    if (!complex_residual_ok(c, y, tol))
        return false;
    out->z = y;
    // The residual tolerance grows with the coefficient spread; as a test of whether the
    // imaginary part is rounding it is capped, or widely spread coefficients would pass
    // plainly complex roots as real.
    const double inv_re = y.re != 0.0 ? 1.0 / y.re : kHuge;
    out->complex = c[0] != 0.0 && std::fabs(y.im * inv_re) >= std::min(tol, kRealCap);
    return true;
}

// One root of c (no leading zeros, degree >= 1, finite) near (re0, im0).
[[nodiscard]] bool find_complex_root(const std::vector<double> &c, double re0, double im0,
                                     CxRoot *root)
{
    const double K = tolerance_scale(c);
    Cx starts[4];
    starts[0] = {re0, im0};
    starts[1] = {1.5 * re0 + 1.0, 1.2 * im0 + 1.2};
    starts[2] = {-0.7444444444444445 * starts[1].re - 3.0,
                 -0.34444444444444444 * starts[1].im - 5.0};
    starts[3] = {starts[2].im, 0.987654321 * starts[2].re};
    for (int i = 0; i < 4; ++i) {
        const bool lenient = i == 3;
        if (complex_iterate(c, starts[i], Method::Laguerre, lenient, K, root)) {
            CxRoot polished;
            if (complex_iterate(c, root->z, Method::Newton, lenient, K, &polished))
                *root = polished;
            return true;
        }
    }
    for (const Cx &s : starts)
        if (complex_iterate(c, s, Method::Newton, true, K, root))
            return true;
    return false;
}

// ---- deflation -----------------------------------------------------------------------------

// Index k of the term |c[k]| |r|^k that dominates p at |r|. Deflation takes the quotient's
// coefficients above it from the top (forward) and those below it from the constant term
// (backward): forward division alone amplifies rounding by |r| per step and goes wrong on a
// large root, backward division alone on a small one.
template <class Abs>
int dominant_term(size_t n, Abs abs_coef, double mag)
{
    if (mag == 0.0)
        return 0;
    const double lr = std::log(mag);
    int best = 0;
    double best_log = -HUGE_VAL;
    for (size_t k = 0; k < n; ++k) {
        const double a = abs_coef(k);
        if (a == 0.0)
            continue;
        const double t = std::log(a) + static_cast<double>(k) * lr;
        if (t > best_log) {
            best_log = t;
            best = static_cast<int>(k);
        }
    }
    return best;
}

// c becomes c / (x - r); the remainder is dropped.
void deflate_linear(std::vector<double> &c, double r)
{
    const int n = static_cast<int>(c.size());
    const int m = n - 1;  // quotient coefficients
    const int split =
        std::min(dominant_term(
                     c.size(), [&](size_t k) { return std::fabs(c[k]); }, std::fabs(r)),
                 m);
    std::vector<double> q(static_cast<size_t>(m));
    if (m > 0)
        q[m - 1] = c[n - 1];
    for (int k = m - 1; k > split; --k)  // c[k] = q[k-1] - r q[k]
        q[k - 1] = c[k] + r * q[k];
    for (int k = 0; k < split; ++k)
        q[k] = ((k > 0 ? q[k - 1] : 0.0) - c[k]) / r;
    c.swap(q);
}

// The same with complex coefficients and root.
void deflate_linear(std::vector<Cx> &c, Cx r)
{
    const int n = static_cast<int>(c.size());
    const int m = n - 1;
    const int split = std::min(dominant_term(
                                   c.size(), [&](size_t k) { return abs_cx(c[k]); }, abs_cx(r)),
                               m);
    std::vector<Cx> q(static_cast<size_t>(m));
    if (m > 0)
        q[m - 1] = c[n - 1];
    for (int k = m - 1; k > split; --k)
        q[k - 1] = c[k] + r * q[k];
    for (int k = 0; k < split; ++k)
        q[k] = divide((k > 0 ? q[k - 1] : Cx{}) - c[k], r);
    c.swap(q);
}

// c becomes c / ((x - r)(x - conj(r))), dividing by one root at a time so that each step
// splits at the coefficient that dominates at |r|; the quotient is real up to rounding,
// whose imaginary residue is dropped with the remainder.
void deflate_pair(std::vector<double> &c, Cx r)
{
    std::vector<Cx> z(c.size());
    for (size_t k = 0; k < c.size(); ++k)
        z[k] = {c[k], 0.0};
    deflate_linear(z, r);
    deflate_linear(z, Cx{r.re, -r.im});
    c.resize(z.size());
    for (size_t k = 0; k < z.size(); ++k)
        c[k] = z[k].re;
}

// ---- refinement ----------------------------------------------------------------------------

// Refines approximate roots against the polynomial c by Newton's method (at most 8 steps per
// root). The closed forms lose accuracy to cancellation on widely spread coefficients and
// near multiple roots, and every deflation leaves rounding in the quotient that shifts the
// roots found after it. A step is kept only while it lowers |p| and stays within half the
// distance to the nearest other root, so no root wanders into a neighbour's basin and the
// order of the roots is kept. pair[i] marks the first root of a conjugate pair; the second
// follows it and is set to its conjugate.
void polish_roots(const std::vector<double> &c, std::vector<Cx> &roots,
                  const std::vector<bool> &pair)
{
    const size_t n = roots.size();
    for (size_t i = 0; i < n; ++i) {
        if (i > 0 && pair[i - 1])
            continue;  // the conjugate of the root before
        const Cx start = roots[i];
        double nearest = HUGE_VAL;
        for (size_t j = 0; j < n; ++j)
            if (j != i)
                nearest = std::min(nearest, abs_cx(roots[j] - start));
        Cx z = start;
        double res = abs_cx(eval_cx(c, z).p);
        for (int it = 0; it < 8 && res > 0.0; ++it) {
            const CxEval e = eval_cx(c, z);
            if (is_zero(e.d1))
                break;
            const Cx s = divide(e.p, e.d1);
            const Cx next = z - s;
            const double next_res = abs_cx(eval_cx(c, next).p);
            if (!(abs_cx(next - start) < 0.5 * nearest) || !(next_res < res))
                break;
            z = next;
            res = next_res;
            if (abs_cx(s) <= kEps52 * abs_cx(z))
                break;
        }
        roots[i] = z;
        if (pair[i])
            roots[i + 1] = {z.re, -z.im};
    }
}

// ---- closed forms --------------------------------------------------------------------------

struct Roots {
    Cx r[5];
    int count = 0;
    bool complex = false;
    void add(double re, double im = 0.0) { r[count++] = {re, im}; }
};

// c0 + c1 x + c2 x^2, c2 != 0: real roots ascending, or a conjugate pair with the negative
// imaginary part first.
void quadratic(double c0, double c1, double c2, Roots *out)
{
    const double d = c1 * c1 - 4.0 * c0 * c2;
    if (d >= 0.0) {
        const double e = std::sqrt(d);
        const double t = c1 > 0.0 ? (-c1 - e) * 0.5 : (e - c1) * 0.5;
        const double r1 = t / c2;
        const double r2 = t != 0.0 ? c0 / t : c0;
        out->add(std::min(r1, r2));
        out->add(std::max(r1, r2));
        return;
    }
    const double re = -c1 / (2.0 * c2);
    const double im = std::fabs(std::sqrt(-d) / (2.0 * c2));
    out->add(re, -im);
    out->add(re, im);
    out->complex = true;
}

// The closed-form cubic roots: three real roots ascending, or the real root and a conjugate
// pair.
void cubic_closed_form(double c0, double c1, double c2, double c3, Roots *out)
{
    const double a = 1.0 / c3;
    const double s = c2 * a * kThird;
    const double q = (c1 * a * 0.5 - s * s) * s - c0 * a * 0.5;
    const double p = c1 * a * kThird - s * s;
    const double e = p * p * p;
    if (q * q + e <= 0.0) {
        double g = 0.0;
        if (p != 0.0) {
            // Rounding can push the cosine a hair past +-1 at a double root.
            const double cos3g = std::max(-1.0, std::min(1.0, q / std::sqrt(-e)));
            g = std::acos(cos3g) * kThird;
        }
        const double h = 2.0 * std::sqrt(-p);
        out->add(-s - std::cos(g - kPiThird) * h);
        out->add(-s - std::cos(g + kPiThird) * h);
        out->add(std::cos(g) * h - s);
        return;
    }
    auto cbrt = [](double x) { return x == 0.0 ? 0.0 : std::exp(std::log(x) * kThird); };
    const double f = std::sqrt(q * q + e);
    double A, B;
    if (q > 0.0) {
        B = cbrt(f + q);
        A = -p / B;
    } else {
        A = -cbrt(f - q);
        B = -p / A;
    }
    out->add(A + B - s);
    out->add((A + B) * -0.5 - s, (A - B) * kHalfSqrt3);
    out->add((A + B) * -0.5 - s, -((A - B) * kHalfSqrt3));
    out->complex = true;
}

// c0 + c1 x + c2 x^2 + c3 x^3, c3 != 0: three real roots ascending, or the real root and a
// conjugate pair. The closed forms give the root of largest magnitude to full precision but
// the others only to about 2^-52 of it (and to 2^-26 near a double root, where the arc
// cosine is ill-conditioned), so the smaller roots are recovered from the large one: by
// deflation and the quadratic rule, or for a small real root from the product of the roots.
void cubic(double c0, double c1, double c2, double c3, Roots *out)
{
    Roots cf;
    cubic_closed_form(c0, c1, c2, c3, &cf);
    const std::vector<double> c = {c0, c1, c2, c3};
    if (!cf.complex) {
        int big = 0;
        for (int i = 1; i < 3; ++i)
            if (std::fabs(cf.r[i].re) > std::fabs(cf.r[big].re))
                big = i;
        std::vector<double> q(c);
        deflate_linear(q, cf.r[big].re);
        Roots rest;
        quadratic(q[0], q[1], q[2], &rest);
        if (!rest.complex) {
            double v[3] = {cf.r[big].re, rest.r[0].re, rest.r[1].re};
            std::sort(v, v + 3);
            for (int i = 0; i < 3; ++i)
                cf.r[i] = {v[i], 0.0};
        } else {
            // The discriminant's sign was rounding at the scale of the large root; at the
            // scale of the small ones they are a complex pair.
            cf.r[0] = cf.r[big];
            cf.r[1] = rest.r[0];
            cf.r[2] = rest.r[1];
            cf.complex = true;
        }
    } else if (std::fabs(cf.r[0].re) >= abs_cx(cf.r[1])) {
        std::vector<double> q(c);
        deflate_linear(q, cf.r[0].re);
        Roots pair;
        quadratic(q[0], q[1], q[2], &pair);
        if (pair.complex) {
            const bool flip = (cf.r[1].im < 0.0) != (pair.r[0].im < 0.0);
            cf.r[1] = flip ? pair.r[1] : pair.r[0];
            cf.r[2] = flip ? pair.r[0] : pair.r[1];
        } else {  // as above: at their own scale the small roots are real
            double v[3] = {cf.r[0].re, pair.r[0].re, pair.r[1].re};
            std::sort(v, v + 3);
            for (int i = 0; i < 3; ++i)
                cf.r[i] = {v[i], 0.0};
            cf.complex = false;
        }
    } else {
        const double m2 = cf.r[1].re * cf.r[1].re + cf.r[1].im * cf.r[1].im;
        cf.r[0].re = -c0 / (c3 * m2);
    }
    *out = cf;
}

// Puts real roots first in ascending order, the complex pairs after them by real part, then
// by the size of the imaginary part, the negative imaginary part first.
void order_real_first(Roots *roots)
{
    std::stable_sort(roots->r, roots->r + roots->count, [](const Cx &a, const Cx &b) {
        const bool ra = a.im == 0.0, rb = b.im == 0.0;
        if (ra != rb)
            return ra;
        if (a.re != b.re)
            return a.re < b.re;
        if (std::fabs(a.im) != std::fabs(b.im))
            return std::fabs(a.im) < std::fabs(b.im);
        return a.im < b.im;
    });
}

// Polishes closed-form roots against the coefficients c[0 ... n-1].
void polish_closed_form(const double *c, int n, Roots *roots)
{
    std::vector<Cx> z(roots->r, roots->r + roots->count);
    std::vector<bool> pair(z.size(), false);
    for (size_t i = 0; i + 1 < z.size(); ++i)
        if (z[i].im != 0.0 && z[i + 1].re == z[i].re && z[i + 1].im == -z[i].im) {
            pair[i] = true;
            ++i;
        }
    polish_roots(std::vector<double>(c, c + n), z, pair);
    std::copy(z.begin(), z.end(), roots->r);
}

// Ferrari's method for c0 + ... + c4 x^4, c4 != 0.
void quartic(const double *c, Roots *out)
{
    const double b = c[3] / c[4], cc = c[2] / c[4], d = c[1] / c[4], e = c[0] / c[4];
    const double b2 = b * b * 0.25;
    Roots res;
    cubic(-4.0 * e * (b2 - cc) - d * d, b * d - 4.0 * e, -cc, 1.0, &res);
    double y;
    if (res.complex) {
        y = res.r[0].re;
    } else {
        // Both square-root arguments non-negative up to rounding, which is relative to the
        // size of the terms that cancel in them (a fixed allowance is too strict for large
        // coefficients and lets wrong roots through for small ones).
        auto usable = [&](double t) {
            const double ta = std::max({std::fabs(t), b2, std::fabs(cc)});
            const double tb = std::max(t * t * 0.25, std::fabs(e));
            return t + b2 - cc >= -kEps49 * ta && t * t * 0.25 - e >= -kEps49 * tb;
        };
        y = usable(res.r[1].re) ? res.r[1].re : usable(res.r[2].re) ? res.r[2].re : res.r[0].re;
    }
    // x^4 + ... = (x^2 + b/2 x + y/2)^2 - (alpha x + beta)^2 with 2 alpha beta = b y / 2 - d.
    const double alpha = std::sqrt(std::max(0.0, y + b2 - cc));
    const double beta2 = y * y * 0.25 - e;
    double beta = std::sqrt(std::max(0.0, beta2));
    if (b * y * 0.5 - d < 0.0)
        beta = -beta;
    // The constant terms y/2 -+ beta multiply to e: the one that cancels is taken as e over
    // the other.
    double k1 = y * 0.5 - beta, k2 = y * 0.5 + beta;
    if (beta2 > 0.0) {
        if (std::fabs(k1) < std::fabs(k2))
            k1 = k2 != 0.0 ? e / k2 : k1;
        else
            k2 = k1 != 0.0 ? e / k1 : k2;
    }
    // The factor with the larger roots (larger constant term) comes out accurate; the
    // coefficients of the other one can be mostly rounding. The large pair is refined on the
    // quartic and divided out, and the quotient gives the small pair.
    const bool first_big = std::fabs(k1) >= std::fabs(k2);
    Roots big;
    quadratic(first_big ? k1 : k2, b * 0.5 + (first_big ? -alpha : alpha), 1.0, &big);
    std::vector<double> monic = {e, d, cc, b, 1.0};
    polish_closed_form(monic.data(), 5, &big);
    if (big.complex) {
        deflate_pair(monic, big.r[0]);
    } else {  // one root at a time: their magnitudes may differ widely
        deflate_linear(monic, big.r[0].re);
        deflate_linear(monic, big.r[1].re);
    }
    for (int i = 0; i < 2; ++i)
        out->add(big.r[i].re, big.r[i].im);
    quadratic(monic[0], monic[1], monic[2], out);
    out->complex = out->complex || big.complex;
    order_real_first(out);
}

[[nodiscard]] int write_roots(dsp_vector *out, const Roots &roots)
{
    out->points = roots.count;
    out->complex = roots.complex ? 1 : 0;
    if (dsp_alloc(out) != 0)
        return -1;
    for (int i = 0; i < roots.count; ++i) {
        if (roots.complex) {
            out->data[2 * i] = roots.r[i].re;
            out->data[2 * i + 1] = roots.r[i].im;
        } else {
            out->data[i] = roots.r[i].re;
        }
    }
    return 0;
}

// The zero polynomial vanishes everywhere: no finite list of roots describes it.
bool all_zero(const dsp_vector *v)
{
    const int n = dsp::points_of(v);
    if (n == 0)
        return false;
    for (int i = 0; i < n; ++i)
        if (v->data[i] != 0.0)
            return false;
    return true;
}

[[nodiscard]] int closed_form_roots(const dsp_vector *coef, dsp_vector *roots)
{
    if (dsp::is_complex(coef) || coef->points > 6 || !all_finite(coef) || all_zero(coef))
        return -1;
    int n = dsp::points_of(coef);
    double c[6] = {};
    std::copy(coef->data, coef->data + n, c);
    Roots r;
    if (n < 2)
        return write_roots(roots, r);
    while (n > 2 && c[n - 1] == 0.0)
        --n;
    switch (n - 1) {
    case 1:
        if (c[1] != 0.0)
            r.add(-c[0] / c[1]);
        break;
    case 2:
        quadratic(c[0], c[1], c[2], &r);
        break;
    case 3:
        cubic(c[0], c[1], c[2], c[3], &r);
        break;
    case 4:
        quartic(c, &r);
        r.complex = r.r[0].im != 0.0 || r.r[1].im != 0.0 || r.r[2].im != 0.0 || r.r[3].im != 0.0;
        break;
    default: {  // 5
        const std::vector<double> full(c, c + 6);
        double x1 = 0.0;
        if (!find_real_root(full, 0.0, &x1))
            return -1;
        std::vector<double> q(full);
        deflate_linear(q, x1);
        quartic(q.data(), &r);
        r.add(x1);
        r.complex = false;
        for (int i = 0; i < r.count; ++i)
            r.complex = r.complex || r.r[i].im != 0.0;
        if (!r.complex) {
            polish_closed_form(c, n, &r);
            if (write_roots(roots, r) != 0)
                return -1;
            return dspi_sort(roots);
        }
        order_real_first(&r);
        break;
    }
    }
    polish_closed_form(c, n, &r);
    return write_roots(roots, r);
}

[[nodiscard]] int all_roots(dsp_vector *v)
{
    if (dsp::is_complex(v) || !all_finite(v) || all_zero(v))
        return -1;
    std::vector<double> c = trimmed(v->data, dsp::points_of(v));
    const int n = static_cast<int>(c.size());
    std::vector<Cx> found;
    std::vector<bool> pair;
    if (n >= 2) {
        const double inv = 1.0 / c[n - 1];
        for (double &x : c)
            x *= inv;
        const std::vector<double> original(c);
        const int degree = n - 1;
        found.reserve(static_cast<size_t>(degree));
        while (static_cast<int>(found.size()) < degree) {
            CxRoot r;
            if (!find_complex_root(c, 0.0, 0.0, &r))
                return -1;
            const int left = degree - static_cast<int>(found.size());
            if (r.complex && r.z.im != 0.0 && left >= 2) {
                found.push_back(r.z);
                found.push_back({r.z.re, -r.z.im});
                pair.push_back(true);
                pair.push_back(false);
                deflate_pair(c, r.z);
            } else {
                found.push_back({r.z.re, 0.0});
                pair.push_back(false);
                deflate_linear(c, r.z.re);
            }
        }
        polish_roots(original, found, pair);
    }
    v->points = static_cast<int>(found.size());
    v->complex = 1;
    if (dsp_alloc(v) != 0)
        return -1;
    for (size_t i = 0; i < found.size(); ++i) {
        v->data[2 * i] = found[i].re;
        v->data[2 * i + 1] = found[i].im;
    }
    return dspi_sort(v);
}

[[nodiscard]] int coefficients_from_roots(dsp_vector *v)
{
    const int n = dsp::points_of(v);
    const bool cx = dsp::is_complex(v);
    const std::vector<double> roots(v->data, v->data + dsp::need_doubles(v));
    v->points = n + 1;
    if (dsp_alloc(v) != 0)
        return -1;
    double *c = v->data;
    const int stride = cx ? 2 : 1;
    std::fill(c, c + stride * (n + 1), 0.0);
    c[0] = 1.0;
    for (int j = 0; j < n; ++j) {
        if (cx) {
            const Cx d{-roots[2 * j], -roots[2 * j + 1]};
            for (int k = n; k >= 1; --k) {
                const Cx r = Cx{c[2 * k], c[2 * k + 1]} * d + Cx{c[2 * k - 2], c[2 * k - 1]};
                c[2 * k] = r.re;
                c[2 * k + 1] = r.im;
            }
            const Cx r0 = Cx{c[0], c[1]} * d;
            c[0] = r0.re;
            c[1] = r0.im;
        } else {
            const double d = -roots[j];
            for (int k = n; k >= 1; --k)
                c[k] = c[k] * d + c[k - 1];
            c[0] = c[0] * d;
        }
    }
    return 0;
}

[[nodiscard]] bool usable_coefficients(const dsp_vector *coef, std::vector<double> *c)
{
    if (dsp::is_complex(coef) || !all_finite(coef))
        return false;
    *c = trimmed(coef->data, dsp::points_of(coef));
    return c->size() >= 2;
}

}  // namespace

extern "C" {

int dspi_pztoc(dsp_vector *v)
{
    return dsp::guarded([&] { return coefficients_from_roots(v); });
}

int dsps_proots(const dsp_vector *coef, dsp_vector *roots)
{
    return dsp::guarded([&] { return closed_form_roots(coef, roots); });
}

int dsps_psolve(const dsp_vector *coef, dsp_vector *root, double x0)
{
    return dsp::guarded([&] {
        std::vector<double> c;
        if (!usable_coefficients(coef, &c))
            return -1;
        double x = 0.0;
        const bool ok = find_real_root(c, x0, &x);
        root->points = 1;
        root->complex = 0;
        if (dsp_alloc(root) != 0)
            return -1;
        root->data[0] = ok ? x : 0.0;
        return ok ? 0 : -1;
    });
}

int dsps_pcsolve(const dsp_vector *coef, dsp_vector *root, double re0, double im0)
{
    return dsp::guarded([&] {
        std::vector<double> c;
        if (!usable_coefficients(coef, &c))
            return -1;
        CxRoot r;
        const bool ok = find_complex_root(c, re0, im0, &r);
        root->points = 1;
        root->complex = 1;
        if (dsp_alloc(root) != 0)
            return -1;
        root->data[0] = ok ? r.z.re : 0.0;
        root->data[1] = ok ? r.z.im : 0.0;
        if (ok)
            root->complex = r.complex ? 1 : 0;
        return ok ? 0 : -1;
    });
}

int dspi_proots(dsp_vector *v)
{
    return dsp::guarded([&] { return all_roots(v); });
}

}  // extern "C"
