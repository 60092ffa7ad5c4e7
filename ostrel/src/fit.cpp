// Polynomial curve fit: normalised abscissas, a design matrix decomposed by the Golub-Reinsch
// singular value decomposition, small singular values dropped, and the coefficients mapped
// back to powers of (x - centre).
#include "fit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <stdexcept>

#include "ostrel_internal.h"

namespace ostrel {

namespace {

// Fits one polynomial at a time and keeps the result in a single process-wide object that the
// exports share. performCurveFit creates or replaces that object when a request outgrows it,
// copies the points into its workspace, scales the abscissas to -1 ... 1, solves by singular value
// decomposition and turns the solution into coefficients of powers of (x - centre). The other
// exports read the stored result, so a fit has to come first; without one the response is 0 and
// the coefficient outputs stay untouched. Workspace arrays count from 1, the caller's arrays and
// the final coefficients from 0.
CurveFit *g_fit = nullptr;
int g_sized_order = 0;
int g_sized_points = 0;

// A workspace above this many doubles counts as an allocation failure (16 GiB would be
// zero-filled before the request could fail on an overcommitting system).
size_t g_workspace_limit = size_t{1} << 28;

// sqrt(a^2 + b^2) without destructive overflow or underflow.
double pythag(double a, double b)
{
    // Factoring out the larger magnitude keeps the squared ratio at or below 1: 3e200 and 4e200
    // give 4e200 * sqrt(1 + 0.5625) = 5e200, where squaring them directly would overflow.
    const double fa = std::fabs(a), fb = std::fabs(b);
    if (fa > fb) {
        const double r = fb / fa;
        return fa * std::sqrt(1.0 + r * r);
    }
    if (fb == 0.0)
        return 0.0;
    const double r = fa / fb;
    return fb * std::sqrt(1.0 + r * r);
}

// A zero sign counts as positive, so formulas that add the result to f still get a nonzero sum
// when f is 0.
double with_sign(double magnitude, double sign)
{
    return sign >= 0.0 ? std::fabs(magnitude) : -std::fabs(magnitude);
}

// Doubles of the workspace for order m and N points, or SIZE_MAX when that overflows.
size_t workspace_doubles(long long m, long long n)
{
    // A negative argument would wrap here; the PolyFit constructor tests order and points first
    // and relies on the short circuit.
    const unsigned long long cols = static_cast<unsigned long long>(m) + 1;
    const unsigned long long rows = static_cast<unsigned long long>(n);
    const unsigned long long big = UINT64_MAX / 8;
    // The product is tested by division so that the test itself cannot wrap; the margin below
    // UINT64_MAX leaves room for the smaller terms added next.
    if (cols > big / (rows + cols + 1))
        return SIZE_MAX;
    // Must match the arrays the constructor assigns: u and v, six of cols + 1 and four of rows +
    // 1. Order 2 with 10 points needs 3 * 13 + 6 * 4 + 4 * 11 = 107 doubles.
    const unsigned long long total = cols * (rows + cols) + 6 * (cols + 1) + 4 * (rows + 1);
    return total > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(total);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// PolyFit
// ---------------------------------------------------------------------------------------------

PolyFit::PolyFit(int order, int points)
    : NamedObject("PolyFit", 0), m_(order), n_(points), cols_(static_cast<size_t>(order) + 1)
{
    // Tested before the first assign, so an oversized request fails without touching memory and
    // looks to callers like a real allocation failure.
    if (order < 0 || points < 0 || workspace_doubles(order, points) > g_workspace_limit)
        throw std::bad_alloc();
    const size_t rows = static_cast<size_t>(points);
    // The one-dimensional arrays get an extra slot so that index N is valid when counting from 1;
    // u_ and v_ need none because their accessors subtract 1.
    coef_.assign(cols_ + 1, 0.0);
    x_.assign(rows + 1, 0.0);
    y_.assign(rows + 1, 0.0);
    sig_.assign(rows + 1, 0.0);
    u_.assign(rows * cols_, 0.0);
    v_.assign(cols_ * cols_, 0.0);
    w_.assign(cols_ + 1, 0.0);
    a_.assign(cols_ + 1, 0.0);
    tmp_.assign(cols_ + 1, 0.0);
    rv1_.assign(cols_ + 1, 0.0);
    basis_.assign(cols_ + 1, 0.0);
    b_.assign(rows + 1, 0.0);
}

// Computes a = v diag(1 / w) u^T b, the least-squares solution. Both arguments may be smaller than
// the sizes the workspace was built for: the row stride stays cols_ and just the leading block is
// used.
void PolyFit::solve(int points, int order)
{
    const int n = order + 1;
    // Unit deviations give every point the same weight, so inv is 1 below.
    for (int i = 1; i <= points; ++i)
        sig_[i] = 1.0;
    for (int i = 1; i <= points; ++i) {
        // A design row holds the powers of one abscissa, each from the one before: 0.5 with order
        // 2 gives 1, 0.5, 0.25.
        basis_[1] = 1.0;
        for (int j = 2; j <= n; ++j)
            basis_[j] = basis_[j - 1] * x_[i];
        const double inv = 1.0 / sig_[i];
        for (int j = 1; j <= n; ++j)
            u(i, j) = basis_[j] * inv;
        b_[i] = y_[i] * inv;
    }
    decompose(points, n);

    double wmax = 0.0;
    for (int j = 1; j <= n; ++j)
        wmax = std::max(wmax, w_[j]);
    // Directions the points hardly determine show up as tiny singular values, and dividing by them
    // would blow up rounding errors. With wmax = 3 everything under 3e-5 is dropped.
    const double threshold = 1e-5 * wmax;
    for (int j = 1; j <= n; ++j)
        if (w_[j] < threshold)
            w_[j] = 0.0;

    for (int j = 1; j <= n; ++j) {
        double s = 0.0;
        // A dropped value contributes 0 instead of a division by 0, which picks the smallest-norm
        // solution.
        if (w_[j] != 0.0) {
            for (int i = 1; i <= points; ++i)
                s += u(i, j) * b_[i];
            s /= w_[j];
        }
        tmp_[j] = s;
    }
    for (int j = 1; j <= n; ++j) {
        double s = 0.0;
        for (int k = 1; k <= n; ++k)
            s += v(j, k) * tmp_[k];
        a_[j] = s;
    }
}

// Decomposes u (rows x cols, rows >= cols) into u diag(w) v^T in place: Householder reduction
// to bidiagonal form, accumulation of the right- and left-hand transformations, then
// implicitly shifted QR sweeps on the bidiagonal form (at most 30 per singular value).
void PolyFit::decompose(int rows, int cols)
{
    double *rv1 = rv1_.data();
    double *w = w_.data();
    double g = 0.0, scale = 0.0, anorm = 0.0;
    int l = 0;

    for (int i = 1; i <= cols; ++i) {
        l = i + 1;
        // Stores the superdiagonal element left by the previous pass. On the first pass both
        // factors are 0, which is why rv1[1] is 0.
        rv1[i] = scale * g;
        g = scale = 0.0;
        double s = 0.0;
        if (i <= rows) {
            for (int k = i; k <= rows; ++k)
                scale += std::fabs(u(k, i));
            // A column that is zero from row i down needs no reflection, and scale would be a zero
            // divisor.
            if (scale != 0.0) {
                for (int k = i; k <= rows; ++k) {
                    u(k, i) /= scale;
                    s += u(k, i) * u(k, i);
                }
                const double f = u(i, i);
                // g takes the sign opposite to f, so f - g adds magnitudes and cannot cancel. A
                // column (3, 4) gives scale 7, s = 25/49, g = -5/7 and finally w = -5.
                g = -with_sign(std::sqrt(s), f);
                // h is minus half the squared length of the reflection vector, so adding t / h
                // times that vector reflects each later column.
                const double h = f * g - s;
                u(i, i) = f - g;
                for (int j = l; j <= cols; ++j) {
                    double t = 0.0;
                    for (int k = i; k <= rows; ++k)
                        t += u(k, i) * u(k, j);
                    const double ff = t / h;
                    for (int k = i; k <= rows; ++k)
                        u(k, j) += ff * u(k, i);
                }
                // The reflection vector stays in column i at full scale; the left-hand
                // accumulation reads it from there.
                for (int k = i; k <= rows; ++k)
                    u(k, i) *= scale;
            }
        }
        w[i] = scale * g;
        g = scale = 0.0;
        s = 0.0;
        // The same reflection for row i, right of the diagonal, which the last column does not
        // have.
        if (i <= rows && i != cols) {
            for (int k = l; k <= cols; ++k)
                scale += std::fabs(u(i, k));
            if (scale != 0.0) {
                for (int k = l; k <= cols; ++k) {
                    u(i, k) /= scale;
                    s += u(i, k) * u(i, k);
                }
                const double f = u(i, l);
                g = -with_sign(std::sqrt(s), f);
                const double h = f * g - s;
                u(i, l) = f - g;
                // The entries of rv1 past i are scratch space here; each receives its own
                // superdiagonal value when its pass begins.
                for (int k = l; k <= cols; ++k)
                    rv1[k] = u(i, k) / h;
                for (int j = l; j <= rows; ++j) {
                    double t = 0.0;
                    for (int k = l; k <= cols; ++k)
                        t += u(j, k) * u(i, k);
                    for (int k = l; k <= cols; ++k)
                        u(j, k) += t * rv1[k];
                }
                for (int k = l; k <= cols; ++k)
                    u(i, k) *= scale;
            }
        }
        // anorm is the largest column sum of the bidiagonal matrix. Later a value counts as
        // negligible when adding it leaves anorm unchanged in double precision.
        anorm = std::max(anorm, std::fabs(w[i]) + std::fabs(rv1[i]));
    }

    // Right-hand transformations.
    for (int i = cols; i >= 1; --i) {
        // Working backwards, g and l carry rv1[i + 1] and i + 1 over from the previous pass, and
        // the first pass uses neither.
        if (i < cols) {
            if (g != 0.0) {
                // Divided twice to avoid a possible underflow.
                for (int j = l; j <= cols; ++j)
                    v(j, i) = (u(i, j) / u(i, l)) / g;
                for (int j = l; j <= cols; ++j) {
                    double s = 0.0;
                    for (int k = l; k <= cols; ++k)
                        s += u(i, k) * v(k, j);
                    for (int k = l; k <= cols; ++k)
                        v(k, j) += s * v(k, i);
                }
            }
            for (int j = l; j <= cols; ++j)
                v(i, j) = v(j, i) = 0.0;
        }
        v(i, i) = 1.0;
        g = rv1[i];
        l = i;
    }

    // Left-hand transformations.
    for (int i = std::min(rows, cols); i >= 1; --i) {
        l = i + 1;
        g = w[i];
        for (int j = l; j <= cols; ++j)
            u(i, j) = 0.0;
        if (g != 0.0) {
            g = 1.0 / g;
            for (int j = l; j <= cols; ++j) {
                double s = 0.0;
                for (int k = l; k <= rows; ++k)
                    s += u(k, i) * u(k, j);
                const double f = (s / u(i, i)) * g;
                for (int k = i; k <= rows; ++k)
                    u(k, j) += f * u(k, i);
            }
            for (int j = i; j <= rows; ++j)
                u(j, i) *= g;
        } else {
            // With w[i] = 0 there is no reflection to apply: the column is cleared and the 1 added
            // below leaves a unit vector.
            for (int j = i; j <= rows; ++j)
                u(j, i) = 0.0;
        }
        u(i, i) += 1.0;
    }

    // Diagonalisation of the bidiagonal form.
    for (int k = cols; k >= 1; --k) {
        // The bound on sweeps keeps a value that will not settle from looping forever.
        for (int its = 1; its <= 30; ++its) {
            bool split = true;
            int nm = 0;
            // Searches upwards for the start of the block that still needs work. A negligible
            // rv1[l] separates it cleanly; a negligible w[l - 1] first needs rv1[l] rotated away.
            for (l = k; l >= 1; --l) {
                nm = l - 1;
                if (std::fabs(rv1[l]) + anorm == anorm) {
                    split = false;
                    break;
                }
                // rv1[1] is always 0, so l = 1 leaves the loop above before nm = 0 is read.
                if (std::fabs(w[nm]) + anorm == anorm)
                    break;
            }
            if (split) {
                // Cancellation of rv1[l] when w[l - 1] is negligible.
                double c = 0.0, s = 1.0;
                for (int i = l; i <= k; ++i) {
                    const double f = s * rv1[i];
                    rv1[i] = c * rv1[i];
                    if (std::fabs(f) + anorm == anorm)
                        break;
                    g = w[i];
                    double h = pythag(f, g);
                    w[i] = h;
                    h = 1.0 / h;
                    c = g * h;
                    s = -f * h;
                    for (int j = 1; j <= rows; ++j) {
                        const double y = u(j, nm), z = u(j, i);
                        u(j, nm) = y * c + z * s;
                        u(j, i) = z * c - y * s;
                    }
                }
            }
            double z = w[k];
            if (l == k) {
                // Converged; make the singular value non-negative.
                if (z < 0.0) {
                    w[k] = -z;
                    for (int j = 1; j <= cols; ++j)
                        v(j, k) = -v(j, k);
                }
                break;
            }
            // Shift from the bottom 2 x 2 minor, then one QR sweep.
            double x = w[l];
            nm = k - 1;
            double y = w[nm];
            g = rv1[nm];
            double h = rv1[k];
            double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
            g = pythag(f, 1.0);
            f = ((x - z) * (x + z) + h * ((y / (f + with_sign(g, f))) - h)) / x;
            double c = 1.0, s = 1.0;
            // Rotations in pairs push the unwanted element down the block. Applying one of each
            // pair to v and the other to u keeps the product u diag(w) v^T unchanged.
            for (int j = l; j <= nm; ++j) {
                const int i = j + 1;
                g = rv1[i];
                y = w[i];
                h = s * g;
                g = c * g;
                z = pythag(f, h);
                rv1[j] = z;
                c = f / z;
                s = h / z;
                f = x * c + g * s;
                g = g * c - x * s;
                h = y * s;
                y *= c;
                for (int jj = 1; jj <= cols; ++jj) {
                    const double xv = v(jj, j), zv = v(jj, i);
                    v(jj, j) = xv * c + zv * s;
                    v(jj, i) = zv * c - xv * s;
                }
                z = pythag(f, h);
                w[j] = z;
                // With z = 0 any rotation will do, so c and s keep their values and the division
                // is skipped.
                if (z != 0.0) {
                    z = 1.0 / z;
                    c = f * z;
                    s = h * z;
                }
                f = c * g + s * y;
                x = c * y - s * g;
                for (int jj = 1; jj <= rows; ++jj) {
                    const double yu = u(jj, j), zu = u(jj, i);
                    u(jj, j) = yu * c + zu * s;
                    u(jj, i) = zu * c - yu * s;
                }
            }
            // The new last superdiagonal element f shrinks from sweep to sweep; the next pass
            // tests it first.
            rv1[l] = 0.0;
            rv1[k] = f;
            w[k] = x;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// CurveFit
// ---------------------------------------------------------------------------------------------

CurveFit::CurveFit(int order, int points)
    : NamedObject("CurveFit", 0), fit_(order, points), c_(static_cast<size_t>(order) + 1, 0.0)
{
}

void CurveFit::perform(int points, const double *x, const double *y, int order)
{
    // The caller's arrays are only read.
    DspVector xs(const_cast<double *>(x), points, false, true);
    // Borrowing avoids a copy, and the destructors leave the caller's memory alone.
    DspVector ys(const_cast<double *>(y), points, false, true);

    degree_ = order;
    if (c_.size() < static_cast<size_t>(order) + 1)
        c_.assign(static_cast<size_t>(order) + 1, 0.0);
    // A fit that stops below holds zeros, not the previous fit's coefficients.
    std::fill(c_.begin(), c_.end(), 0.0);

    // The workspace does not grow here: a larger request ends with zero coefficients rather than
    // writing past the arrays.
    if (order > fit_.order() || points > fit_.points())
        return;
    double *ax = fit_.x();
    double *ay = fit_.y();
    for (int i = 0; i < points; ++i) {
        ax[i + 1] = *xs.element(i);
        ay[i + 1] = *ys.element(i);
    }
    // The decomposition needs at least as many rows as columns, so order 3 takes 4 points or more.
    if (points < order + 1)
        return;

    // The range starts from the first abscissa: fixed starting bounds (such as +-1e11) would
    // stay in place for abscissas beyond them and leave the points off -1 ... 1.
    double hi = ax[1], lo = ax[1];
    for (int i = 2; i <= points; ++i) {
        if (ax[i] > hi)
            hi = ax[i];
        if (ax[i] < lo)
            lo = ax[i];
    }
    // Equal abscissas would give 2 / 0: keep them unscaled, and the decomposition then gives
    // the least-squares constant (the mean) with every other coefficient 0.
    const double scale = hi > lo ? 2.0 / (hi - lo) : 1.0;
    // Abscissas 10 ... 30 give scale 0.1 and centre 20, so 10 maps to -1 and 30 to 1.
    const double centre = (hi + lo) * 0.5;
    for (int i = 1; i <= points; ++i)
        ax[i] = (ax[i] - centre) * scale;

    fit_.solve(points, order);

    const double *a = fit_.a();
    double p = 1.0;
    for (int k = 0; k <= order; ++k) {
        // The solver worked in scale * (x - centre), so power k picks up scale^k: at scale 0.1 a
        // solved quadratic term of 5 becomes 0.05.
        c_[k] = a[k + 1] * p;
        p *= scale;
    }
    centre_ = centre;
}

// Horner's rule in (x - centre): coefficients 1, 2, 3 at a distance of 2 give 3, then 8, then 17.
double CurveFit::response(double x) const
{
    const double t = x - centre_;
    double r = coefficient(degree_);
    for (int k = degree_ - 1; k >= 0; --k)
        r = r * t + coefficient(k);
    return r;
}

double CurveFit::coefficient(int k) const
{
    return k >= 0 && static_cast<size_t>(k) < c_.size() ? c_[k] : 0.0;
}

namespace fit {
CurveFit *state() { return g_fit; }
int sizedOrder() { return g_sized_order; }
int sizedPoints() { return g_sized_points; }
size_t workspaceLimit() { return g_workspace_limit; }
// Applies to objects built afterwards; a live one keeps its workspace.
void setWorkspaceLimit(size_t doubles) { g_workspace_limit = doubles; }
}  // namespace fit

}  // namespace ostrel

// ---------------------------------------------------------------------------------------------
// Exports
// ---------------------------------------------------------------------------------------------

using ostrel::g_fit;

extern "C" {

void performCurveFit(int points, const double *x, const double *y, int order)
{
    ostrel::guarded([&] {
        // Rejected before anything changes, so a bad call leaves the earlier fit readable.
        if (points < 1 || order < 0 || !x || !y)
            return;
        // An object sized for order 3 and 100 points serves order 2 with 50 points, but order 4
        // with 10 points replaces it.
        if (g_fit && (order > ostrel::g_sized_order || points > ostrel::g_sized_points)) {
            // Freed before the new one is requested, so two workspaces never coexist; if the
            // request then fails, no fit remains.
            delete g_fit;
            g_fit = nullptr;
        }
        if (!g_fit) {
            ostrel::g_sized_order = order;
            ostrel::g_sized_points = points;
            try {
                g_fit = new ostrel::CurveFit(order, points);
            } catch (...) {
                g_fit = nullptr;
                return;
            }
        }
        g_fit->perform(points, x, y, order);
    });
}

// The caller's array needs room for the degree of the last fit plus 1 doubles.
void coefficientsOfCurveFit(double *centre, double *coefficients)
{
    ostrel::guarded([&] {
        if (!g_fit || !centre || !coefficients)
            return;
        *centre = g_fit->centre();
        for (int k = 0; k <= g_fit->degree(); ++k)
            coefficients[k] = g_fit->coefficient(k);
    });
}

double responseOfCurveFit(double x)
{
    return ostrel::guarded(0.0, [&] { return g_fit ? g_fit->response(x) : 0.0; });
}

void purgeCurveFitResources(void)
{
    ostrel::guarded([] {
        delete g_fit;
        // The null pointer makes the next performCurveFit build a new object, so the recorded
        // sizes need no reset.
        g_fit = nullptr;
    });
}

}  // extern "C"
