// The small complex matrix behind the network-analyzer corrections: copy-on-write storage handed
// out by a four-slot recycling pool, Gauss-Jordan inversion and the matrix product. Never
// installed.
#ifndef DSP_CMATRIX_H
#define DSP_CMATRIX_H

#include "complex_scalar.h"
#include "dsp.h"

#include <cstddef>

namespace dsp {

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
