// Interpolation of tabulated real functions: step, linear, three-point quadratic and cubic
// spline, and the second derivatives that define a spline under four kinds of end condition.
#include "dsp_internal.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

bool shares_storage(const dsp_vector *a, const dsp_vector *b)
{
    return a == b || (a->data != nullptr && a->data == b->data);
}

// One row of the tridiagonal system: lower * M[k-1] + diag * M[k] + upper * M[k+1] = rhs.
struct Row {
    double lower = 0, diag = 1, upper = 0, rhs = 0;
};

// The row saying that the cubic on [xl, xr], given by its end ordinates and second derivatives
// ml, mr, passes through the interior point (xm, ym): not-a-knot at xm.
Row through_point(double hl, double hr, double yl, double ym, double yr, bool at_start)
{
    Row r;
    const double near = hl + 2 * hr, far = 2 * hl + hr;
    r.diag = at_start ? near : far;
    const double other = at_start ? far : near;
    (at_start ? r.upper : r.lower) = other;
    r.rhs = 6 * ((yr - ym) / hr - (ym - yl) / hl);
    return r;
}

// Solves the tridiagonal system in place without pivoting: elimination from the last row
// upwards, then substitution downwards. The result replaces rhs.
void solve(std::vector<Row> &rows)
{
    const size_t r = rows.size();
    for (size_t k = r - 1; k > 0; --k) {
        // Row k now reads diag * M[k] + ... = rhs with no upper term; fold it into row k-1.
        const double f = rows[k - 1].upper / rows[k].diag;
        rows[k - 1].diag -= f * rows[k].lower;
        rows[k - 1].rhs -= f * rows[k].rhs;
        rows[k - 1].upper = 0;
    }
    rows[0].rhs /= rows[0].diag;
    for (size_t k = 1; k < r; ++k)
        rows[k].rhs = (rows[k].rhs - rows[k].lower * rows[k - 1].rhs) / rows[k].diag;
}

// Second derivatives of the single cubic through four points: the cubic's second derivative is
// linear, 2*f[x0,x1,x2] + 6*f[x0,x1,x2,x3]*(t - (x0 + x1 + x2)/3), from divided differences.
void four_point_cubic(const double *x, const double *y, double *m)
{
    const double d01 = (y[1] - y[0]) / (x[1] - x[0]);
    const double d12 = (y[2] - y[1]) / (x[2] - x[1]);
    const double d23 = (y[3] - y[2]) / (x[3] - x[2]);
    const double d012 = (d12 - d01) / (x[2] - x[0]);
    const double d123 = (d23 - d12) / (x[3] - x[1]);
    const double d0123 = (d123 - d012) / (x[3] - x[0]);
    const double s = x[0] + x[1] + x[2];
    for (int i = 0; i < 4; ++i)
        m[i] = 2 * d012 + d0123 * (6 * x[i] - 2 * s);
}

[[nodiscard]] int cspline(const dsp_vector *xv, const dsp_vector *yv, dsp_vector *mv, double vstart,
                          double vend, int kstart, int kend)
{
    if (dsp::is_complex(xv) || dsp::is_complex(yv))
        return -1;
    if (kstart < 0 || kstart > 3 || kend < 0 || kend > 3)
        return -1;
    if (xv->points != yv->points)
        return -1;
    const int n = dsp::points_of(xv);
    if (n <= 3)
        return -1;
    // m may be x or y: work from copies.
    const std::vector<double> x(xv->data, xv->data + n), y(yv->data, yv->data + n);
    for (int i = 0; i + 1 < n; ++i)
        if (!(x[i + 1] - x[i] > 0))
            return -1;
    if (dsp::prepare_result(xv, yv, mv, false, false) != 0)
        return -1;
    double *m = mv->data;
    if (n == 4 && kstart == DSP_SPLINE_NOT_A_KNOT && kend == DSP_SPLINE_NOT_A_KNOT) {
        four_point_cubic(x.data(), y.data(), m);
        return 0;
    }

    // The knots of the system: a not-a-knot end drops the second (last but one) point, whose
    // interval merges with its neighbour; that point then constrains the merged cubic.
    std::vector<int> knot(static_cast<size_t>(n));
    size_t r = 0;  // at least 3 for n >= 4
    for (int i = 0; i < n; ++i)
        if (!(i == 1 && kstart == DSP_SPLINE_NOT_A_KNOT) &&
            !(i == n - 2 && kend == DSP_SPLINE_NOT_A_KNOT))
            knot[r++] = i;
    std::vector<Row> rows(r);
    auto h = [&](int i) { return x[static_cast<size_t>(i) + 1] - x[static_cast<size_t>(i)]; };
    for (size_t k = 1; k + 1 < r; ++k) {
        const int a = knot[k - 1], b = knot[k], c = knot[k + 1];
        const double hl = x[b] - x[a], hr = x[c] - x[b];
        rows[k] = {hl, 2 * (hl + hr), hr, 6 * ((y[c] - y[b]) / hr - (y[b] - y[a]) / hl)};
    }
    switch (kstart) {
    case DSP_SPLINE_NOT_A_KNOT:
        rows[0] = through_point(h(0), h(1), y[0], y[1], y[2], true);
        break;
    case DSP_SPLINE_FIRST:
        rows[0] = {0, 2 * h(0), h(0), 6 * ((y[1] - y[0]) / h(0) - vstart)};
        break;
    default:
        rows[0] = {0, 1, 0, kstart == DSP_SPLINE_SECOND ? vstart : 0.0};
        break;
    }
    switch (kend) {
    case DSP_SPLINE_NOT_A_KNOT:
        rows[r - 1] = through_point(h(n - 3), h(n - 2), y[n - 3], y[n - 2], y[n - 1], false);
        break;
    case DSP_SPLINE_FIRST:
        rows[r - 1] = {h(n - 2), 2 * h(n - 2), 0, 6 * (vend - (y[n - 1] - y[n - 2]) / h(n - 2))};
        break;
    default:
        rows[r - 1] = {0, 1, 0, kend == DSP_SPLINE_SECOND ? vend : 0.0};
        break;
    }
    solve(rows);
    for (size_t k = 0; k < r; ++k)
        m[knot[k]] = rows[k].rhs;
    // A dropped point lies inside a single cubic, whose second derivative is linear there.
    if (kstart == DSP_SPLINE_NOT_A_KNOT)
        m[1] = (h(0) * m[2] + h(1) * m[0]) / (h(0) + h(1));
    if (kend == DSP_SPLINE_NOT_A_KNOT)
        m[n - 2] = (h(n - 3) * m[n - 1] + h(n - 2) * m[n - 3]) / (h(n - 3) + h(n - 2));
    return 0;
}

// Evaluates the table at every query point into out (real, xi's length and spacing).
[[nodiscard]] int evaluate(const dsp_vector *xv, const dsp_vector *yv, const dsp_vector *mv,
                           const dsp_vector *xiv, dsp_vector *out, int scheme, bool hold)
{
    const int n = dsp::points_of(xv);
    const int count = dsp::points_of(xiv);
    const double *x = xv->data, *y = yv->data, *m = mv ? mv->data : nullptr;
    const double *xi = xiv->data;
    const double spacing = xiv->delta;
    out->points = count;
    out->complex = 0;
    if (dsp_alloc(out) != 0)
        return -1;
    out->delta = spacing;
    double *yi = out->data;  // may be xi's block: each t is read before its slot is written

    if (n <= 0) {
        std::fill(yi, yi + count, 0.0);
        return 0;
    }
    if (n == 1) {
        for (int j = 0; j < count; ++j) {
            const double u = xi[j] - x[0];
            yi[j] = scheme == DSP_INTERP_SPLINE ? m[0] * u * u / 2 + y[0] : y[0];
        }
        return 0;
    }
    if (scheme == DSP_INTERP_QUAD && n <= 2)
        scheme = DSP_INTERP_LINEAR;

    int j = 0;
    if (hold)
        for (; j < count && xi[j] < x[0]; ++j)
            yi[j] = y[0];
    int h = 1;
    if (!(x[1] - x[0] != 0))
        return -1;
    for (; j < count; ++j) {
        const double t = xi[j];
        while (h < n - 1 && t >= x[h]) {
            ++h;
            if (!(x[h] - x[h - 1] != 0))
                return -1;
        }
        if (t >= x[n - 1] && (hold || scheme == DSP_INTERP_STEP)) {
            if (hold) {
                std::fill(yi + j, yi + count, y[n - 1]);
                return 0;
            }
            yi[j] = y[n - 1];
            continue;
        }
        const double x0 = x[h - 1], x1 = x[h];
        switch (scheme) {
        case DSP_INTERP_STEP:
            yi[j] = y[h - 1];
            break;
        case DSP_INTERP_LINEAR:
            yi[j] = ((x1 - t) * y[h - 1] + (t - x0) * y[h]) / (x1 - x0);
            break;
        case DSP_INTERP_SPLINE: {
            const double g = x1 - x0, o = x1 - t, u = t - x0;
            yi[j] = ((o * o / g - g) * o * m[h - 1] + (u * u / g - g) * u * m[h]) / 6 +
                    (y[h - 1] * o + y[h] * u) / g;
            break;
        }
        default: {  // quadratic around the nearest table point, kept inside 1 ... n-2
            int c = (t - x0 <= x1 - t) ? h - 1 : h;
            c = std::clamp(c, 1, n - 2);
            const double t1 = x[c] - x[c - 1], t2 = x[c + 1] - x[c];
            if (t1 * t2 * (t1 + t2) == 0)
                return -1;
            const double a = t - x[c];
            yi[j] = y[c - 1] * a * (a - t2) / (t1 * (t1 + t2)) -
                    y[c] * (a + t1) * (a - t2) / (t1 * t2) +
                    y[c + 1] * a * (a + t1) / (t2 * (t1 + t2));
            break;
        }
        }
    }
    return 0;
}

[[nodiscard]] int interp(const dsp_vector *x, const dsp_vector *y, const dsp_vector *m,
                         const dsp_vector *xi, dsp_vector *yi, int mode)
{
    const int scheme = mode & 7;
    const bool hold = (mode & DSP_INTERP_HOLD) != 0;
    if (scheme != DSP_INTERP_STEP && scheme != DSP_INTERP_LINEAR && scheme != DSP_INTERP_QUAD &&
        scheme != DSP_INTERP_SPLINE)
        return -1;

    dsp_vector own_m;
    dsp_init(&own_m);
    struct Release {
        dsp_vector *v;
        ~Release() { dsp_destroy(v); }
    } release_m{&own_m};
    if (scheme == DSP_INTERP_SPLINE && m == nullptr) {
        const int rc = cspline(x, y, &own_m, 0, 0, DSP_SPLINE_NOT_A_KNOT, DSP_SPLINE_NOT_A_KNOT);
        if (rc != 0)
            return rc;
        m = &own_m;
    }
    if (dsp::is_complex(x) || dsp::is_complex(y) || dsp::is_complex(xi) || x->points != y->points)
        return -1;
    if (scheme == DSP_INTERP_SPLINE && (dsp::is_complex(m) || m->points != x->points))
        return -1;

    // A result that shares storage with the table is computed aside and copied over.
    const bool aliased = shares_storage(yi, x) || shares_storage(yi, y) ||
                         (scheme == DSP_INTERP_SPLINE && shares_storage(yi, m)) ||
                         (yi != xi && shares_storage(yi, xi));
    if (!aliased)
        return evaluate(x, y, scheme == DSP_INTERP_SPLINE ? m : nullptr, xi, yi, scheme, hold);
    dsp_vector tmp;
    dsp_init(&tmp);
    Release release_tmp{&tmp};
    if (evaluate(x, y, scheme == DSP_INTERP_SPLINE ? m : nullptr, xi, &tmp, scheme, hold) != 0)
        return -1;
    return dsp_copy(yi, &tmp);
}

}  // namespace

extern "C" {

int dspb_cspline_2d(const dsp_vector *x, const dsp_vector *y, dsp_vector *m, double vstart,
                    double vend, int kstart, int kend)
{
    return dsp::guarded([&] { return cspline(x, y, m, vstart, vend, kstart, kend); });
}

int dsp_interp(const dsp_vector *x, const dsp_vector *y, const dsp_vector *m, const dsp_vector *xi,
               dsp_vector *yi, int mode)
{
    return dsp::guarded([&] { return interp(x, y, m, xi, yi, mode); });
}

int dsp_cspline(const dsp_vector *x, const dsp_vector *y, const dsp_vector *m, const dsp_vector *xi,
                dsp_vector *yi)
{
    return dsp::guarded([&]() -> int { return dsp_interp(x, y, m, xi, yi, DSP_INTERP_SPLINE); });
}

}  // extern "C"
