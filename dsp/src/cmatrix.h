// Complex arithmetic and the small complex matrix behind the network-analyzer corrections:
// copy-on-write storage handed out by a four-slot recycling pool, Gauss-Jordan inversion and the
// matrix product. Never installed.
#ifndef DSP_CMATRIX_H
#define DSP_CMATRIX_H

#include "dsp.h"

#include <cmath>
#include <cstddef>

namespace dsp {

inline dsp_complex cx_add(dsp_complex a, dsp_complex b) { return {a.re + b.re, a.im + b.im}; }
inline dsp_complex cx_sub(dsp_complex a, dsp_complex b) { return {a.re - b.re, a.im - b.im}; }
// (a + bi)(c + di) = (ac - bd) + (bc + ad)i
inline dsp_complex cx_mul(dsp_complex a, dsp_complex b)
{
    return {a.re * b.re - a.im * b.im, a.im * b.re + a.re * b.im};
}

// Smith's quotient a / b. A zero divisor, a divisor with a NaN part, or a zero or NaN
// intermediate denominator gives NaN in both parts.
inline dsp_complex cx_div(dsp_complex a, dsp_complex b)
{
    const double c = b.re;
    const double d = b.im;
    // |d| >= |c|: r = c/d, den = r*c + d, quotient ((re*r + im), (im*r - re)) / den;
    // otherwise r = d/c, den = r*d + c, quotient ((re + im*r), (im - re*r)) / den.
    // Both forms are written as selects: on random data the branch would be unpredictable.
    const bool dmaj = std::fabs(d) >= std::fabs(c);
    const double big = dmaj ? d : c;
    const double small = dmaj ? c : d;
    const double r = small / big;
    const double den = r * small + big;
    const double s = 1.0 / den;
    const double rr = a.re * r;
    const double ir = a.im * r;
    const double re = dmaj ? (rr + a.im) * s : (a.re + ir) * s;
    const double im = dmaj ? (ir - a.re) * s : (a.im - rr) * s;
    if (std::isnan(c) || std::isnan(d) || (c == 0.0 && d == 0.0) || den == 0.0 || std::isnan(den))
        return {NAN, NAN};
    return {re, im};
}

// |z| without intermediate overflow or underflow; an infinite part gives +infinity (also with
// a NaN in the other part, as hypot does).
inline double cx_abs(dsp_complex z)
{
    double a = std::fabs(z.re);
    double b = std::fabs(z.im);
    if (std::isinf(a) || std::isinf(b))
        return INFINITY;
    if (a < b) {
        const double t = a;
        a = b;
        b = t;
    }
    // a >= b here unless one is NaN; NaN falls through to a NaN result.
    if (b == 0.0)
        return a;
    if (a < 1e150 && b > 1e-150)
        return std::sqrt(a * a + b * b);
    const double r = b / a;
    return a * std::sqrt(1.0 + r * r);
}

// Pivot magnitudes below this make a matrix singular.
constexpr double kSingularPivot = 2.220446049250313e-12;

// A rows x cols complex matrix, elements in row-major order. Copies share the elements until
// one of them asks to write (copy on write). Storage comes from a process-wide pool of four
// recycled matrices: acquiring looks for a pooled matrix of the same shape (its elements are
// stale then; a fresh one is zeroed), releasing puts the matrix back into slot 0, and the pool
// is emptied when the last handed-out matrix comes back, so nothing outlives an exported call.
// Not thread-safe (the library is serialised by its callers).
class CMatrix {
public:
    CMatrix() = default;
    // Acquires a matrix from the pool; empty() when memory runs out.
    CMatrix(unsigned rows, unsigned cols);
    CMatrix(const CMatrix &o) noexcept;
    CMatrix(CMatrix &&o) noexcept : b_(o.b_) { o.b_ = nullptr; }
    CMatrix &operator=(const CMatrix &o) noexcept;
    CMatrix &operator=(CMatrix &&o) noexcept;
    ~CMatrix() { reset(); }

    // Drops this reference; the storage returns to the pool with the last one.
    void reset() noexcept;
    bool empty() const { return b_ == nullptr; }
    unsigned rows() const;
    unsigned cols() const;
    // References to the shared elements (1 for a sole owner, 0 when empty).
    int use_count() const;

    const dsp_complex *data() const;
    const dsp_complex &operator()(unsigned r, unsigned c) const { return data()[r * cols() + c]; }
    // The elements for writing: a shared matrix first gets elements of its own. nullptr when
    // that copy cannot be allocated (the matrix is unchanged then).
    [[nodiscard]] dsp_complex *writable();

    struct Block;

private:
    Block *b_ = nullptr;
};

// Gauss-Jordan inversion in place of the n x n matrix a (row-major) with row pivoting: the
// pivot of column k is the first row r >= k of largest |a[r][k]|; a pivot magnitude below
// kSingularPivot stops with false, leaving a as the elimination left it.
[[nodiscard]] bool gauss_jordan(dsp_complex *a, int n);
// The same on a square matrix (false also when it is not square or cannot be written).
[[nodiscard]] bool gauss_jordan(CMatrix &a);
// p * q for an r x s and an s x c matrix, each element summed from 0 + 0i over t = 0 ... s-1 in
// order. Empty when the shapes do not fit or memory runs out.
[[nodiscard]] CMatrix multiply(const CMatrix &p, const CMatrix &q);

// Counters of the matrix pool, for tests and benchmarks.
struct MatrixPoolStats {
    long long allocations;  // blocks obtained from the heap since load
    long long frees;        // blocks returned to the heap since load
    int handed_out;         // matrices currently acquired
    int pooled;             // matrices waiting in the four slots
};
MatrixPoolStats matrix_pool_stats();

}  // namespace dsp

#endif
