// Network-analyzer error correction (1-port terms and correction, enhanced response, 12-term
// 2-port correction), the general complex inversion and product exports, and circular
// interpolation of calibration data between frequency grids.
#include "cmatrix.h"
#include "dsp_internal.h"
#include "vna_kernels.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace {

using dsp::CMatrix;
using dsp::cx_add;
using dsp::cx_div;
using dsp::cx_mul;
using dsp::cx_sub;

// Written to all three term arrays at a point whose system has no solution, so one bad point does
// not stop the others.
constexpr dsp_complex kNaN = {NAN, NAN};

// Keeps the caller's floating-point control word across a call.
class ControlWordScope {
public:
    // The word is read on construction and written back in the destructor, so each early return in
    // a function holding a scope restores it too.
    ControlWordScope() : saved_(get_fpscr()) {}
    ~ControlWordScope() { set_fpscr(saved_); }
    // Not copyable, because a copy would write the saved word back a second time at its own end of
    // life.
    ControlWordScope(const ControlWordScope &) = delete;
    ControlWordScope &operator=(const ControlWordScope &) = delete;

private:
    unsigned saved_;
};

inline dsp_complex cx_neg(dsp_complex a) { return {-a.re, -a.im}; }

// The matrix copies below size their memcpy calls by this type, and the vector kernels read arrays
// of it as plain doubles, so padding would break both.
static_assert(sizeof(dsp_complex) == 2 * sizeof(double), "dsp_complex is two packed doubles");

}  // namespace

// ---- Error correction ------------------------------------------------------------------------

extern "C" {

// m1, m2 and m3 are both input and output: they enter as the measured values of three standards
// with known reflections g1, g2, g3, and leave as e00, es and er. Each point in [start, end) is
// solved on its own from m = e00 + er g / (1 - es g), multiplied out so that it is linear in x0,
// x1, x2. With g3 = 0 the third row reads (0, 1, 0), so e00 is simply m3.
void Compute1PortTerms(dsp_complex *m1, dsp_complex *m2, dsp_complex *m3, const dsp_complex *g1,
                       const dsp_complex *g2, const dsp_complex *g3, int start, int end)
{
    return dsp::guarded([&] {
        if (start >= end)
            return;
        ControlWordScope keep;
        // The 3x3 system lives across the loop; the right-hand side and the product cycle through
        // the pool from point to point.
        CMatrix sys(3, 3);
        for (int i = start; i < end; ++i) {
            // Copied first because the results overwrite these same elements.
            const dsp_complex m[3] = {m1[i], m2[i], m3[i]};
            const dsp_complex g[3] = {g1[i], g2[i], g3[i]};
            CMatrix rhs(3, 1);
            // The inversion below leaves the inverse in sys, so all nine entries have to be filled
            // again for each point.
            dsp_complex *a = sys.writable();
            dsp_complex *b = rhs.writable();
            bool solved = false;
            if (a != nullptr && b != nullptr) {
                // Row k: (g_k, 1, -(g_k m_k)), unknowns x0 = er - e00 es, x1 = e00, x2 = -es.
                for (int k = 0; k < 3; ++k) {
                    a[3 * k] = g[k];
                    a[3 * k + 1] = {1.0, 0.0};
                    a[3 * k + 2] = cx_mul(cx_neg(g[k]), m[k]);
                    b[k] = m[k];
                }
                // sys now holds its own inverse, so multiplying it by rhs gives the unknowns.
                if (dsp::gauss_jordan(sys)) {
                    CMatrix x = dsp::multiply(sys, rhs);
                    if (!x.empty()) {
                        m1[i] = x(1, 0);
                        m2[i] = cx_neg(x(2, 0));
                        // x0 - x1 x2 = (er - e00 es) + e00 es = er.
                        m3[i] = cx_sub(x(0, 0), cx_mul(x(1, 0), x(2, 0)));
                        solved = true;
                    }
                }
            }
            if (!solved)
                m1[i] = m2[i] = m3[i] = kNaN;
        }
    });
}

// Computes (m - e00) / ((m - e00) es + er) per point. An empty or reversed range writes nothing
// and still returns end - start, so 5 to 3 gives -2.
int Correct1Port(const dsp_complex *e00, const dsp_complex *es, const dsp_complex *er,
                 const dsp_complex *measured, dsp_complex *out, int start, int end)
{
    return dsp::guarded([&]() -> int {
        DSP_KERNELS(vna_kernels).correct1(e00, es, er, measured, out, start, end);
        return end - start;
    });
}

// Forward-only correction: s21 = er m21 / ((er + es d) et) and s11 = d / (er + es d), with d = m11
// - e00. Either output may be null. Inputs of a point are all read before its outputs are stored,
// so an output may be the same array as an input.
int ApplyEnhancedResponse(const dsp_complex *e00, const dsp_complex *es, const dsp_complex *er,
                          const dsp_complex *el, const dsp_complex *et, const dsp_complex *m11,
                          const dsp_complex *m21, dsp_complex *s11, dsp_complex *s21, int start,
                          int end, bool load_match)
{
    return dsp::guarded([&]() -> int {
        for (int i = start; i < end; ++i) {
            const dsp_complex d = cx_sub(m11[i], e00[i]);
            const dsp_complex den = cx_add(er[i], cx_mul(es[i], d));
            const dsp_complex t = cx_div(cx_mul(er[i], m21[i]), cx_mul(den, et[i]));
            // Read even when load_match is false, so el must be a valid array in both cases.
            const dsp_complex lm = el[i];
            if (s21 != nullptr)
                s21[i] = t;
            if (s11 != nullptr) {
                // The load-match term uses t squared where the full formula has S21 S12, which
                // assumes equal transmission both ways. With el = 0.1 and t = 0.5 it subtracts
                // 0.025.
                dsp_complex r = cx_div(d, den);
                if (load_match)
                    r = cx_sub(r, cx_mul(lm, cx_mul(t, t)));
                s11[i] = r;
            }
        }
        return end - start;
    });
}

// The kernel forms N = (M - X) / T element by element, then A = I + N E, also element by element,
// and returns S = N inverse(A) as a matrix product. With E all zero, A is the identity and S
// equals N. A singular A gives NaN in the outputs of that point.
int Correct2Port(const dsp_complex *t11, const dsp_complex *t12, const dsp_complex *t21,
                 const dsp_complex *t22, const dsp_complex *e11, const dsp_complex *e12,
                 const dsp_complex *e21, const dsp_complex *e22, const dsp_complex *x11,
                 const dsp_complex *x12, const dsp_complex *x21, const dsp_complex *x22,
                 const dsp_complex *m11, const dsp_complex *m12, const dsp_complex *m21,
                 const dsp_complex *m22, dsp_complex *s11, dsp_complex *s12, dsp_complex *s21,
                 dsp_complex *s22, int start, int end)
{
    return dsp::guarded([&]() -> int {
        // Each group must stay in the order 11, 12, 21, 22: the kernel takes elements 0 and 3 as
        // the diagonal and multiplies the groups as row-major matrices.
        const dsp::TwoPortArrays a = {{t11, t12, t21, t22},
                                      {e11, e12, e21, e22},
                                      {x11, x12, x21, x22},
                                      {m11, m12, m21, m22},
                                      {s11, s12, s21, s22}};
        // Only the input groups are tested; the kernel skips a null output array.
        for (int k = 0; k < 4; ++k)
            if (a.t[k] == nullptr || a.e[k] == nullptr || a.x[k] == nullptr || a.m[k] == nullptr)
                return 0;
        if (start < end)
            DSP_KERNELS(vna_kernels).correct2(a, start, end);
        return end - start;
    });
}

// Inverts the n by n matrix z in place, returning 1 on success and 0 otherwise. The elimination
// runs on a copy, so z is unchanged whenever 0 is returned.
int invert(dsp_complex *z, int n)
{
    return dsp::guarded([&]() -> int {
        // 46340 squared is 2147395600, while 46341 squared already exceeds INT_MAX.
        if (n < 1 || n > 46340)  // n * n must fit an int
            return 0;
        ControlWordScope keep;
        const unsigned un = static_cast<unsigned>(n);
        CMatrix work(un, un);
        dsp_complex *w = work.writable();
        if (w == nullptr)
            return 0;
        const size_t bytes = static_cast<size_t>(un) * un * sizeof(dsp_complex);
        std::memcpy(w, z, bytes);
        if (!dsp::gauss_jordan(w, n))
            return 0;
        std::memcpy(z, w, bytes);
        return 1;
    });
}

// Takes a and b row by row but writes out column by column: with 2 rows, element (0, 1) lands in
// out[2]. Returns rows * cols, or -1 with out untouched. Since both factors are copied first, out
// may overlap them.
int MatrixMult(const dsp_complex *a, const dsp_complex *b, dsp_complex *out, int rows, int inner,
               int cols)
{
    return dsp::guarded([&]() -> int {
        // Widened so that the size checks themselves cannot overflow an int.
        const long long r = rows, q = inner, c = cols;
        // For a positive inner size the first test rejects rows < inner: 2 x 3 gives 6 < 9 and
        // fails, 3 x 2 gives 6 < 4 and passes.
        if (r * q < q * q || r < 0 || q < 0 || c < 0 || r * c > INT_MAX)
            return -1;
        CMatrix pa(static_cast<unsigned>(rows), static_cast<unsigned>(inner));
        CMatrix pb(static_cast<unsigned>(inner), static_cast<unsigned>(cols));
        dsp_complex *wa = pa.writable();
        dsp_complex *wb = pb.writable();
        if (wa == nullptr || wb == nullptr)
            return -1;
        // A zero-sized factor is not copied, so its pointer is never passed to memcpy.
        if (r * q > 0)
            std::memcpy(wa, a, static_cast<size_t>(r * q) * sizeof(dsp_complex));
        if (q * c > 0)
            std::memcpy(wb, b, static_cast<size_t>(q * c) * sizeof(dsp_complex));
        CMatrix prod = dsp::multiply(pa, pb);
        if (prod.empty())
            return -1;
        for (int j = 0; j < cols; ++j)
            for (int i = 0; i < rows; ++i)
                out[static_cast<size_t>(j) * static_cast<size_t>(rows) + static_cast<size_t>(i)] =
                    prod(static_cast<unsigned>(i), static_cast<unsigned>(j));
        return rows * cols;
    });
}

}  // extern "C"

// ---- Circular interpolation ------------------------------------------------------------------

namespace {

constexpr double kRoundAddend = 2.220446049250313e-16;
// Smallest size allowed for the differences that the circle construction divides by.
constexpr double kMinStep = 1.1920928955078125e-7;  // 2^-23
// In radians; a rotation no larger than this is replaced by a straight line.
constexpr double kMinRotation = 0.00087266;

// Frequency rounded to a whole number: integer part of f + 2^-52, plus 1 when the fractional
// part exceeds one half.
double round_frequency(double f)
{
    double ip = 0.0;
    // The addend tips exact halves upward only while it survives the addition: 0.5 gives 1 and 1.5
    // gives 2, but 2.5 stays 2.5 and gives 2. A negative f has a negative fraction, so it is cut
    // toward zero. The result still never decreases as f grows, which the search below needs.
    const double frac = std::modf(f + kRoundAddend, &ip);
    return frac > 0.5 ? ip + 1.0 : ip;
}

enum Direction { kAscending = 0, kDescending = 1, kNonMonotonic = 2 };

// Direction of v[0 ... k-1] read through index map idx; equal neighbours are neutral and a NaN
// makes the list non-monotonic.
template <class Get>
Direction direction(int k, Get v)
{
    // The end values set the expected direction and each unequal pair must then agree with it: 1,
    // 3, 2 expects ascending and fails at 3, 2. A constant or one-element list counts as
    // ascending. k must be at least 1.
    const int d = v(0) > v(k - 1) ? kDescending : kAscending;
    for (int i = 0; i + 1 < k; ++i) {
        const double a = v(i);
        const double b = v(i + 1);
        if (a == b)
            continue;
        int run;
        if (a < b)
            run = kAscending;
        else if (a > b)
            run = kDescending;
        else
            return kNonMonotonic;
        if (run != d)
            return kNonMonotonic;
    }
    return static_cast<Direction>(d);
}

// A point in the complex plane: x is the real part and y the imaginary part, not a frequency.
struct Pt {
    double x;
    double y;
};

}  // namespace

// Finds each query among the source frequencies, both rounded to whole numbers. An equal frequency
// copies the source value; otherwise the value is taken along the circle through three
// neighbouring points, or along a straight line. Returns -1 for an empty or non-monotonic source,
// -2 for a query out of range, 0 if some value was interpolated and 1 if none was. On a negative
// return neither out nor *interpolated is written.
extern "C" int CircularInterpolation(int n, const double *x, const dsp_complex *z, int m,
                                     const double *xq, dsp_complex *out, int *interpolated)
{
    return dsp::guarded([&]() -> int {
        if (n < 1)
            return -1;
        const Direction dir = direction(n, [x](int i) { return x[i]; });
        if (dir == kNonMonotonic)
            return -1;
        // A descending source is read in reverse instead of being copied.
        const bool rev = dir == kDescending;
        auto src = [rev, n](int i) { return rev ? n - 1 - i : i; };
        auto fx = [x, src](int i) { return x[src(i)]; };
        auto fz = [z, src](int i) { return z[src(i)]; };

        if (m > 0) {
            const double lo = fx(0);
            // The range test below is a negated "inside", so a NaN query fails it as well.
            const double hi = fx(n - 1);
            // Every query is checked (not only the first and last): the search below relies on it.
            for (int j = 0; j < m; ++j)
                if (!(xq[j] >= lo && xq[j] <= hi))
                    return -2;
        }
        const bool ascending_queries =
            m > 0 && direction(m, [xq](int j) { return xq[j]; }) == kAscending;

        int matches = 0;
        // Lets ascending queries resume the search instead of starting at 0. It resumes one index
        // lower, because the next query may fall in the same bracket.
        int prev_upper = 0;
        for (int j = 0; j < m; ++j) {
            const double t = round_frequency(xq[j]);
            // Invariant: R(x[lo]) <= t <= R(x[hi]) (R is monotonic and the query lies in range).
            int lo = ascending_queries && prev_upper > 0 ? prev_upper - 1 : 0;
            int hi = n - 1;
            int exact = -1;
            int k = -1;  // upper index of the bracket [k-1, k]
            // Each round looks at mid and mid + 1, which is at most hi. For sources 10, 20, 30, 40
            // and t = 33, mid = 1 fails on both sides and moves lo to 2; then 30 < 33 < 40 gives k
            // = 3.
            while (lo < hi) {
                const int mid = (lo + hi) / 2;
                const double rm = round_frequency(fx(mid));
                if (t == rm) {
                    exact = mid;
                    break;
                }
                if (t < rm) {
                    hi = mid;
                    continue;
                }
                const double rn = round_frequency(fx(mid + 1));
                if (t == rn) {
                    exact = mid + 1;
                    break;
                }
                if (t < rn) {
                    k = mid + 1;
                    break;
                }
                lo = mid + 1;
            }
            if (exact < 0 && k < 0)
                exact = lo;  // lo == hi: only t == R(x[lo]) remains possible
            if (exact >= 0) {
                out[j] = fz(exact);
                ++matches;
                prev_upper = exact;
                continue;
            }
            prev_upper = k;

            // The rounded ends lie strictly on either side of t, so x0 and x1 differ and the
            // divisions by x1 - x0 below are defined.
            const double x0 = fx(k - 1);
            const double x1 = fx(k);
            const dsp_complex zl = fz(k - 1);
            const dsp_complex zu = fz(k);
            // Stays zero with fewer than three source points, which selects the straight line.
            double rot = 0.0;
            Pt centre = {0.0, 0.0};
            Pt lower = {zl.re, zl.im};
            if (n >= 3) {
                // Three neighbours A, B, C; the bracket is (B, C) at the top end, else (A, B).
                const bool top = k == n - 1;
                // With n = 5, k = 4 uses points 2, 3, 4 and k = 2 uses 1, 2, 3, so the indices
                // stay in range.
                const dsp_complex za = fz(top ? k - 2 : k - 1);
                const dsp_complex zb = fz(top ? k - 1 : k);
                const dsp_complex zc = fz(top ? k : k + 1);
                Pt A = {za.re, za.im}, B = {zb.re, zb.im}, C = {zc.re, zc.im};
                // A horizontal chord has a vertical bisector, so B is nudged to keep the slope
                // finite. C is tested afterwards, against the B already moved.
                if (std::fabs(B.y - A.y) < kMinStep)
                    B.y = A.y + kMinStep;
                // Bisectors of AB and BC as y = s x + b. For (1, 0), (0, 1), (-1, 0) they are y =
                // x and y = -x, which meet at the centre (0, 0).
                const double s1 = (A.x - B.x) / (B.y - A.y);
                const double b1 = (A.y + B.y) * 0.5 - s1 * ((A.x + B.x) * 0.5);
                if (std::fabs(C.y - B.y) < kMinStep)
                    C.y = B.y + kMinStep;
                double s2 = (B.x - C.x) / (C.y - B.y);
                const double b2 = (B.y + C.y) * 0.5 - s2 * ((B.x + C.x) * 0.5);
                // Points on one line have parallel bisectors; the nudge keeps the intersection
                // finite.
                if (std::fabs(s2 - s1) < kMinStep)
                    s2 = s1 + kMinStep;
                centre.y = (b2 * s1 - b1 * s2) / (s1 - s2);
                // With s1 near zero, x cannot come from the first bisector, so the second is used;
                // s2 is nonzero there because it is kept apart from s1.
                centre.x = std::fabs(s1) < kMinStep ? (b1 - b2) / s2 : (centre.y - b1) / s1;
                // The nudged coordinates stand for the bracket points on the circle as well.
                lower = top ? B : A;
                const Pt upper = top ? C : B;
                const double a_lo = std::atan2(lower.y - centre.y, lower.x - centre.x);
                const double a_hi = std::atan2(upper.y - centre.y, upper.x - centre.x);
                const double u = (t - x0) / (x1 - x0);
                // The asin of the sine removes the jump of atan2 at pi: angles 3.0 and -3.0 differ
                // by -6, which becomes about 0.283. The full angle stays within a quarter turn
                // either way, and u is the fraction of the bracket covered.
                rot = std::asin(std::sin(a_hi - a_lo)) * u;
            }
            // A NaN rotation fails this comparison and takes the straight line.
            if (std::fabs(rot) > kMinRotation) {
                const dsp_complex rel = {lower.x - centre.x, lower.y - centre.y};
                // Multiplying by cos + i sin turns the lower point about the centre without
                // changing its radius.
                const dsp_complex p = cx_mul(rel, {std::cos(rot), std::sin(rot)});
                out[j] = {centre.x + p.re, centre.y + p.im};
            } else {
                // Straight line through the bracket points, at the rounded frequency.
                const double s = 1.0 / (x1 - x0);
                // Uses the source values, not the nudged ones. From 1 at x0 = 10 to 3 at x1 = 20
                // the slope is 0.2, and t = 15 gives 3 + (3 - 4) = 2.
                const double sre = (zu.re - zl.re) * s;
                const double sim = (zu.im - zl.im) * s;
                out[j] = {sre * t + (zu.re - sre * x1), sim * t + (zu.im - sim * x1)};
            }
        }
        // With m = 0 nothing was interpolated, so the flag is 0 and the call returns 1.
        const int flag = matches != m ? 1 : 0;
        *interpolated = flag;
        return flag ? 0 : 1;
    });
}
