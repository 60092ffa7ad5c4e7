// Element-wise binary operations: (a, b, r) with r allowed to be either operand.
//
// Every operation reads the operands' kinds first, prepares r (which may change an operand's
// record when r is that operand) and then runs one pass. Equal kinds run forwards: element i
// of r occupies the same doubles as element i of the operands. Mixed kinds run backwards: a
// real operand whose record becomes the complex result is spread to twice its width, and only
// a backward pass reads each of its samples before they are overwritten.
#include "dsp_internal.h"
#include "elementwise.h"

#include <climits>
#include <cstring>

namespace {

using dsp::kHuge;

struct Z {
    double re, im;
};

// The block r owns before it is prepared, or null.
const double *owned_block(const dsp_vector *r) { return r->allocated > 0 ? r->data : nullptr; }

// Where the samples of operand v are once r has been prepared. A record that views the block
// r owned (sharing it without owning it) still points there, but growing r may have moved or
// released that block: its samples are then in r's block.
const double *samples_of(const dsp_vector *v, const dsp_vector *r, const double *r_block)
{
    return r_block != nullptr && v->data == r_block ? r->data : v->data;
}

// Runs one element-wise operation with a formula for each pair of kinds:
//   rr(x, u) -> double          both real
//   cc(x, y, u, v) -> Z         both complex
//   cr(x, y, u) -> Z            complex a, real b
//   rc(x, u, v) -> Z            real a, complex b
template <class RR, class CC, class CR, class RC>
[[nodiscard]] int binary(const dsp_vector *a, const dsp_vector *b, dsp_vector *r, RR rr, CC cc,
                         CR cr, RC rc)
{
    const bool ac = dsp::is_complex(a), bc = dsp::is_complex(b);
    const double *r_block = owned_block(r);
    if (dsp::prepare_result(a, b, r, ac, bc) != 0)
        return -1;
    const int n = dsp::points_of(r);
    // Read after the preparation: when r is an operand (or shares its block) the block may
    // have moved.
    const double *x = samples_of(a, r, r_block);
    const double *y = samples_of(b, r, r_block);
    double *out = r->data;
    if (!ac && !bc) {
        for (int i = 0; i < n; ++i)
            out[i] = rr(x[i], y[i]);
    } else if (ac && bc) {
        for (int i = 0; i < n; ++i) {
            const Z z = cc(x[2 * i], x[2 * i + 1], y[2 * i], y[2 * i + 1]);
            out[2 * i] = z.re;
            out[2 * i + 1] = z.im;
        }
    } else if (ac) {
        for (int i = n - 1; i >= 0; --i) {
            const Z z = cr(x[2 * i], x[2 * i + 1], y[i]);
            out[2 * i] = z.re;
            out[2 * i + 1] = z.im;
        }
    } else {
        for (int i = n - 1; i >= 0; --i) {
            const Z z = rc(x[i], y[2 * i], y[2 * i + 1]);
            out[2 * i] = z.re;
            out[2 * i + 1] = z.im;
        }
    }
    return 0;
}

int add_equal(const dsp_vector *a, const dsp_vector *b, dsp_vector *r)
{
    return binary(
        a, b, r, [](double x, double u) { return x + u; },
        [](double x, double y, double u, double v) {
            return Z{x + u, y + v};
        },
        [](double x, double y, double u) {
            return Z{x + u, y};
        },
        [](double x, double u, double v) {
            return Z{x + u, v};
        });
}

int sub_equal(const dsp_vector *a, const dsp_vector *b, dsp_vector *r)
{
    return binary(
        a, b, r, [](double x, double u) { return x - u; },
        [](double x, double y, double u, double v) {
            return Z{x - u, y - v};
        },
        [](double x, double y, double u) {
            return Z{x - u, y};
        },
        [](double x, double u, double v) {
            return Z{x - u, -v};
        });
}

// a + b or a - b where the shorter operand is replaced by a zero-padded copy of itself.
int add_or_sub(const dsp_vector *a, const dsp_vector *b, dsp_vector *r,
               int (*op)(const dsp_vector *, const dsp_vector *, dsp_vector *))
{
    if (a->points == b->points)
        return op(a, b, r);
    const bool a_shorter = a->points < b->points;
    const dsp_vector *shorter = a_shorter ? a : b;
    const dsp_vector *longer = a_shorter ? b : a;
    dsp_vector pad;
    dsp_init(&pad);
    int rc = dsp_copy(&pad, shorter);
    if (rc == 0)
        rc = dspi_zpad(&pad, longer->points);
    if (rc == 0)
        rc = a_shorter ? op(&pad, b, r) : op(a, &pad, r);
    dsp_destroy(&pad);
    return rc;
}

// One product of elements of any kinds (y = 0 and v = 0 stand for real operands, whose
// products take the reduced forms).
template <bool AC, bool BC>
inline Z product(double x, double y, double u, double v)
{
    if constexpr (AC && BC)
        return Z{x * u - y * v, y * u + x * v};
    else if constexpr (AC)
        return Z{x * u, y * u};
    else if constexpr (BC)
        return Z{x * u, x * v};
    else
        return Z{x * u, 0.0};
}

template <bool AC, bool BC>
void pmul_kernel(const double *a, int na, const double *b, int nb, double *r)
{
    constexpr int wa = AC ? 2 : 1, wb = BC ? 2 : 1;
    for (int i = 0; i < na; ++i) {
        const double x = a[wa * i], y = AC ? a[wa * i + 1] : 0.0;
        for (int j = 0; j < nb; ++j) {
            const double u = b[wb * j], v = BC ? b[wb * j + 1] : 0.0;
            const Z p = product<AC, BC>(x, y, u, v);
            if constexpr (AC || BC) {
                r[2 * (i + j)] += p.re;
                r[2 * (i + j) + 1] += p.im;
            } else {
                r[i + j] += p.re;
            }
        }
    }
}

template <bool AC, bool BC>
Z dot_kernel(const double *a, const double *b, int n)
{
    constexpr int wa = AC ? 2 : 1, wb = BC ? 2 : 1;
    Z sum{0.0, 0.0};
    for (int i = 0; i < n; ++i) {
        const Z p = product<AC, BC>(a[wa * i], AC ? a[wa * i + 1] : 0.0, b[wb * i],
                                    BC ? b[wb * i + 1] : 0.0);
        sum.re = p.re + sum.re;
        sum.im = p.im + sum.im;
    }
    return sum;
}

// Guarded |z|^2 of both operands of dspb_min/dspb_max, a real one counting as (x, 0).
inline double msq(double re, double im) { return dsp::guarded_magsq(re, im); }

}  // namespace

extern "C" {

int dspb_add(const dsp_vector *a, const dsp_vector *b, dsp_vector *r)
{
    return dsp::guarded([&]() -> int { return add_or_sub(a, b, r, add_equal); });
}

int dspb_sub(const dsp_vector *a, const dsp_vector *b, dsp_vector *r)
{
    return dsp::guarded([&]() -> int { return add_or_sub(a, b, r, sub_equal); });
}

int dspb_mul(const dsp_vector *a, const dsp_vector *b, dsp_vector *r)
{
    return dsp::guarded([&]() -> int {
        return binary(
            a, b, r, [](double x, double u) { return x * u; },
            [](double x, double y, double u, double v) {
                return Z{x * u - y * v, y * u + x * v};
            },
            [](double x, double y, double u) {
                return Z{x * u, y * u};
            },
            [](double x, double u, double v) {
                return Z{x * u, x * v};
            });
    });
}

int dspb_conj_mul(const dsp_vector *a, const dsp_vector *b, dsp_vector *r)
{
    return dsp::guarded([&]() -> int {
        return binary(
            a, b, r, [](double x, double u) { return x * u; },
            [](double x, double y, double u, double v) {
                return Z{x * u + y * v, y * u - x * v};
            },
            [](double x, double y, double u) {
                return Z{x * u, y * u};
            },
            [](double x, double u, double v) {
                return Z{x * u, -x * v};
            });
    });
}

int dspb_div(const dsp_vector *a, const dsp_vector *b, dsp_vector *r)
{
    return dsp::guarded([&]() -> int {
        // Division by zero is not a failure: 0 when the numerator is 0, else the (positive) huge
        // value, in both parts of a complex result.
        return binary(
            a, b, r, [](double x, double u) { return u != 0.0 ? x / u : (x == 0.0 ? 0.0 : kHuge); },
            [](double x, double y, double u, double v) {
                const double d = v * v + u * u;
                if (d > 0.0) {
                    const double q = 1.0 / d;
                    return Z{(y * v + u * x) * q, (y * u - v * x) * q};
                }
                const double h = (x != 0.0 || y != 0.0 || u != 0.0 || v != 0.0) ? kHuge : 0.0;
                return Z{h, h};
            },
            [](double x, double y, double u) {
                if (u != 0.0) {
                    const double q = 1.0 / u;
                    return Z{x * q, y * q};
                }
                const double h = (x != 0.0 || y != 0.0) ? kHuge : 0.0;
                return Z{h, h};
            },
            [](double x, double u, double v) {
                const double d = v * v + u * u;
                if (d > 0.0) {
                    const double q = 1.0 / d;
                    return Z{u * x * q, -v * x * q};
                }
                const double h = (x != 0.0 || u != 0.0 || v != 0.0) ? kHuge : 0.0;
                return Z{h, h};
            });
    });
}

int dspb_avg_add(const dsp_vector *a, const dsp_vector *b, dsp_vector *r, double w)
{
    return dsp::guarded([&]() -> int {
        return binary(
            a, b, r, [w](double x, double u) { return (x - u) * w + u; },
            [w](double x, double y, double u, double v) {
                return Z{(x - u) * w + u, (y - v) * w + v};
            },
            [w](double x, double y, double u) {
                return Z{(x - u) * w + u, w * y};
            },
            [w](double x, double u, double v) {
                return Z{(x - u) * w + u, (1.0 - w) * v};
            });
    });
}

int dspb_min(const dsp_vector *a, const dsp_vector *b, dsp_vector *r)
{
    return dsp::guarded([&]() -> int {
        return binary(
            a, b, r, [](double x, double u) { return u <= x ? u : x; },
            [](double x, double y, double u, double v) {
                return msq(x, y) >= msq(u, v) ? Z{u, v} : Z{x, y};
            },
            [](double x, double y, double u) {
                return msq(x, y) >= msq(u, 0.0) ? Z{u, 0.0} : Z{x, y};
            },
            [](double x, double u, double v) {
                return msq(x, 0.0) >= msq(u, v) ? Z{u, v} : Z{x, 0.0};
            });
    });
}

int dspb_max(const dsp_vector *a, const dsp_vector *b, dsp_vector *r)
{
    return dsp::guarded([&]() -> int {
        return binary(
            a, b, r, [](double x, double u) { return u >= x ? u : x; },
            [](double x, double y, double u, double v) {
                return msq(x, y) > msq(u, v) ? Z{x, y} : Z{u, v};
            },
            [](double x, double y, double u) {
                return msq(x, y) > msq(u, 0.0) ? Z{x, y} : Z{u, 0.0};
            },
            [](double x, double u, double v) {
                return msq(x, 0.0) > msq(u, v) ? Z{x, 0.0} : Z{u, v};
            });
    });
}

int dspb_inter(const dsp_vector *a, const dsp_vector *b, dsp_vector *r)
{
    return dsp::guarded([&]() -> int {
        if (a->points != b->points)
            return -1;
        const int n = dsp::points_of(a);
        if (n > INT_MAX / 2)
            return -1;
        const int wa = dsp::width_of(a), wb = dsp::width_of(b);
        const bool complex = wa == 2 || wb == 2;
        const double delta = (a->delta + b->delta) * 0.25;
        const double *r_block = owned_block(r);
        if (dsp::prepare_result_sized(a, b, r, 2 * n, complex) != 0)
            return -1;
        r->delta = delta;
        const double *x = samples_of(a, r, r_block);
        const double *y = samples_of(b, r, r_block);
        double *out = r->data;
        // Backwards: result pair i lies at or beyond operand element i.
        for (int i = n - 1; i >= 0; --i) {
            const double are = x[wa * i], aim = wa == 2 ? x[wa * i + 1] : 0.0;
            const double bre = y[wb * i], bim = wb == 2 ? y[wb * i + 1] : 0.0;
            if (complex) {
                out[4 * i] = are;
                out[4 * i + 1] = aim;
                out[4 * i + 2] = bre;
                out[4 * i + 3] = bim;
            } else {
                out[2 * i] = are;
                out[2 * i + 1] = bre;
            }
        }
        return 0;
    });
}

int dspb_ritoc(const dsp_vector *a, const dsp_vector *b, dsp_vector *r)
{
    return dsp::guarded([&]() -> int {
        if (a->complex || b->complex || a->points != b->points)
            return -1;
        const int n = dsp::points_of(a);
        const double delta = (a->delta + b->delta) * 0.5;
        const int old_points = r->points, old_complex = r->complex;
        const double *r_block = owned_block(r);
        r->complex = 1;
        r->points = n;
        r->delta = delta;
        // Always grown keeping r's samples, so that r may be a or b.
        if (dsp_realloc(r, old_points, old_complex) != 0)
            return -1;
        const double *x = samples_of(a, r, r_block);
        const double *y = samples_of(b, r, r_block);
        double *out = r->data;
        for (int i = n - 1; i >= 0; --i) {
            const double re = x[i], im = y[i];
            out[2 * i] = re;
            out[2 * i + 1] = im;
        }
        return 0;
    });
}

int dspb_pmul(const dsp_vector *a, const dsp_vector *b, dsp_vector *r)
{
    return dsp::guarded([&]() -> int {
        const bool ac = dsp::is_complex(a), bc = dsp::is_complex(b);
        const int na = dsp::points_of(a), nb = dsp::points_of(b);
        const long long np = (na <= 0 || nb <= 0) ? 0 : static_cast<long long>(na) + nb - 1;
        if (np > INT_MAX)
            return -1;
        const double delta = (a->delta + b->delta) * 0.5;
        // Into one of its operands: computed aside, then copied.
        const bool shared = (r->data != nullptr && (r->data == a->data || r->data == b->data));
        dsp_vector tmp;
        dsp_vector *out = r;
        if (shared) {
            dsp_init(&tmp);
            out = &tmp;
        }
        out->delta = delta;
        out->complex = (ac || bc) ? 1 : 0;
        out->points = static_cast<int>(np);
        int rc = dsp_alloc(out);
        if (rc == 0) {
            if (np > 0)
                std::memset(out->data, 0,
                            static_cast<size_t>(dsp::need_doubles(out)) * sizeof(double));
            if (ac && bc)
                pmul_kernel<true, true>(a->data, na, b->data, nb, out->data);
            else if (ac)
                pmul_kernel<true, false>(a->data, na, b->data, nb, out->data);
            else if (bc)
                pmul_kernel<false, true>(a->data, na, b->data, nb, out->data);
            else
                pmul_kernel<false, false>(a->data, na, b->data, nb, out->data);
        }
        if (shared) {
            if (rc == 0)
                rc = dsp_copy(r, &tmp);
            dsp_destroy(&tmp);
        }
        return rc;
    });
}

int dspbs_dot(const dsp_vector *a, const dsp_vector *b, dsp_vector *r)
{
    return dsp::guarded([&]() -> int {
        if (a->points != b->points)
            return -1;
        const bool ac = dsp::is_complex(a), bc = dsp::is_complex(b);
        const int n = dsp::points_of(a);
        // Summed before r is prepared: r may be an operand whose samples the one-point result
        // would otherwise cut off (a borrowed block keeps only what the new size holds).
        Z sum;
        if (ac && bc)
            sum = dot_kernel<true, true>(a->data, b->data, n);
        else if (ac)
            sum = dot_kernel<true, false>(a->data, b->data, n);
        else if (bc)
            sum = dot_kernel<false, true>(a->data, b->data, n);
        else
            sum = dot_kernel<false, false>(a->data, b->data, n);
        const double delta = r->delta;
        if (dsp::prepare_result_sized(a, b, r, 1, ac || bc) != 0)
            return -1;
        r->delta = delta;
        r->data[0] = sum.re;
        if (r->complex)
            r->data[1] = sum.im;
        return 0;
    });
}

}  // extern "C"
