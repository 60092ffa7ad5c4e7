// The small complex matrix of the network-analyzer corrections: copy-on-write storage handed
// out by the four-slot recycling pool, Gauss-Jordan inversion and the matrix product.
#include "cmatrix.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace dsp {

// ---- The matrix pool -------------------------------------------------------------------------

struct alignas(16) CMatrix::Block {
    unsigned rows;
    unsigned cols;
    int refs;

    dsp_complex *elems() { return reinterpret_cast<dsp_complex *>(this + 1); }
    size_t count() const { return static_cast<size_t>(rows) * cols; }
};

namespace {

constexpr int kPoolSlots = 4;

struct MatrixPool {
    CMatrix::Block *slot[kPoolSlots] = {};
    int handed_out = 0;
    // Held while the slots are searched or shifted; a nested acquisition or release (which
    // only re-entry could cause) bypasses the slots.
    int guard = 0;
    long long allocations = 0;
    long long frees = 0;
};
MatrixPool g_pool;

CMatrix::Block *block_new(unsigned rows, unsigned cols)
{
    const size_t n = static_cast<size_t>(rows) * cols;
    if (cols != 0 && n / cols != rows)
        return nullptr;
    if (n > (SIZE_MAX - sizeof(CMatrix::Block)) / sizeof(dsp_complex))
        return nullptr;
    // calloc: a fresh matrix holds 0 + 0i everywhere (all-zero bits).
    void *mem = std::calloc(1, sizeof(CMatrix::Block) + n * sizeof(dsp_complex));
    if (mem == nullptr)
        return nullptr;
    ++g_pool.allocations;
    auto *b = new (mem) CMatrix::Block;
    b->rows = rows;
    b->cols = cols;
    b->refs = 0;
    return b;
}

void block_free(CMatrix::Block *b)
{
    if (b == nullptr)
        return;
    ++g_pool.frees;
    b->~Block();
    std::free(b);
}

CMatrix::Block *pool_acquire(unsigned rows, unsigned cols)
{
    CMatrix::Block *b = nullptr;
    if (g_pool.guard == 0) {
        ++g_pool.guard;
        for (auto &s : g_pool.slot)
            if (s != nullptr && s->rows == rows && s->cols == cols) {
                b = s;
                s = nullptr;
                break;
            }
        --g_pool.guard;
    }
    if (b == nullptr && (b = block_new(rows, cols)) == nullptr)
        return nullptr;
    ++g_pool.handed_out;
    b->refs = 1;
    return b;
}

// b's last reference is gone.
void pool_release(CMatrix::Block *b)
{
    if (--g_pool.handed_out == 0) {
        for (auto &s : g_pool.slot) {
            block_free(s);
            s = nullptr;
        }
        block_free(b);
        return;
    }
    if (g_pool.guard != 0) {
        block_free(b);
        return;
    }
    ++g_pool.guard;
    // Into slot 0; the occupants move down as far as the first empty slot, and a matrix pushed
    // out of the last slot is freed.
    CMatrix::Block *carry = b;
    for (auto &s : g_pool.slot) {
        std::swap(carry, s);
        if (carry == nullptr)
            break;
    }
    block_free(carry);
    --g_pool.guard;
}

}  // namespace

MatrixPoolStats matrix_pool_stats()
{
    int pooled = 0;
    for (auto *s : g_pool.slot)
        pooled += s != nullptr;
    return {g_pool.allocations, g_pool.frees, g_pool.handed_out, pooled};
}

CMatrix::CMatrix(unsigned rows, unsigned cols) : b_(pool_acquire(rows, cols)) {}

CMatrix::CMatrix(const CMatrix &o) noexcept : b_(o.b_)
{
    if (b_ != nullptr)
        ++b_->refs;
}

// Self-assignment safe: the new reference is taken before the old one is dropped.
// NOLINTNEXTLINE(bugprone-unhandled-self-assignment)
CMatrix &CMatrix::operator=(const CMatrix &o) noexcept
{
    if (o.b_ != nullptr)
        ++o.b_->refs;
    reset();
    b_ = o.b_;
    return *this;
}

CMatrix &CMatrix::operator=(CMatrix &&o) noexcept
{
    if (this != &o) {
        reset();
        b_ = o.b_;
        o.b_ = nullptr;
    }
    return *this;
}

void CMatrix::reset() noexcept
{
    if (b_ != nullptr && --b_->refs == 0)
        pool_release(b_);
    b_ = nullptr;
}

unsigned CMatrix::rows() const { return b_ != nullptr ? b_->rows : 0; }
unsigned CMatrix::cols() const { return b_ != nullptr ? b_->cols : 0; }
int CMatrix::use_count() const { return b_ != nullptr ? b_->refs : 0; }
const dsp_complex *CMatrix::data() const { return b_ != nullptr ? b_->elems() : nullptr; }

dsp_complex *CMatrix::writable()
{
    if (b_ == nullptr)
        return nullptr;
    if (b_->refs > 1) {
        Block *own = pool_acquire(b_->rows, b_->cols);
        if (own == nullptr)
            return nullptr;
        if (own->count() != 0)
            std::memcpy(own->elems(), b_->elems(), own->count() * sizeof(dsp_complex));
        --b_->refs;
        b_ = own;
    }
    return b_->elems();
}

// ---- Inversion and product -------------------------------------------------------------------

namespace {

// The elimination for a size known at compile time (Fixed > 0, unrolled for the 2x2 and 3x3
// systems of the per-point loops) or at run time (Fixed = 0).
template <int Fixed>
bool gauss_jordan_n(dsp_complex *a, int n_run)
{
    const int n = Fixed > 0 ? Fixed : n_run;
    // Row permutation; the sizes used per frequency point stay on the stack.
    int small[8];
    std::unique_ptr<int[]> big;
    int *p = small;
    if (n > 8) {
        big.reset(new (std::nothrow) int[static_cast<size_t>(n)]);
        if (!big)
            return false;
        p = big.get();
    }
    for (int i = 0; i < n; ++i)
        p[i] = i;
    const size_t un = static_cast<size_t>(n);
    auto at = [=](int r, int c) -> dsp_complex & {
        return a[static_cast<size_t>(r) * un + static_cast<size_t>(c)];
    };

    for (int k = 0; k < n; ++k) {
        int piv = k;
        double best = cx_abs(at(k, k));
        for (int r = k + 1; r < n; ++r) {
            const double m = cx_abs(at(r, k));
            if (m > best) {
                best = m;
                piv = r;
            }
        }
        if (best < kSingularPivot)
            return false;
        if (piv != k) {
            for (int j = 0; j < n; ++j)
                std::swap(at(k, j), at(piv, j));
            std::swap(p[k], p[piv]);
        }
        const dsp_complex inv = cx_div({1.0, 0.0}, at(k, k));
        at(k, k) = {1.0, 0.0};
        for (int j = 0; j < n; ++j)
            at(k, j) = cx_mul(at(k, j), inv);
        for (int i = 0; i < n; ++i) {
            if (i == k)
                continue;
            const dsp_complex f = at(i, k);
            at(i, k) = {0.0, 0.0};
            for (int j = 0; j < n; ++j)
                at(i, j) = cx_sub(at(i, j), cx_mul(f, at(k, j)));
        }
    }
    // Row swaps of the elimination become column swaps of the inverse.
    for (int j = 0; j < n; ++j) {
        if (p[j] == j)
            continue;
        int m = j + 1;
        while (p[m] != j)
            ++m;
        for (int r = 0; r < n; ++r)
            std::swap(at(r, j), at(r, m));
        std::swap(p[j], p[m]);
    }
    return true;
}

}  // namespace

bool gauss_jordan(dsp_complex *a, int n)
{
    switch (n) {
    case 2:
        return gauss_jordan_n<2>(a, 2);
    case 3:
        return gauss_jordan_n<3>(a, 3);
    default:
        return n >= 1 && gauss_jordan_n<0>(a, n);
    }
}

bool gauss_jordan(CMatrix &a)
{
    if (a.empty() || a.rows() != a.cols() || a.rows() > INT_MAX)
        return false;
    dsp_complex *e = a.writable();
    return e != nullptr && gauss_jordan(e, static_cast<int>(a.rows()));
}

CMatrix multiply(const CMatrix &p, const CMatrix &q)
{
    if (p.empty() || q.empty() || p.cols() != q.rows())
        return CMatrix();
    const unsigned r = p.rows();
    const unsigned s = p.cols();
    const unsigned c = q.cols();
    CMatrix out(r, c);
    dsp_complex *o = out.writable();
    if (o == nullptr)
        return CMatrix();
    const dsp_complex *pe = p.data();
    const dsp_complex *qe = q.data();
    for (unsigned i = 0; i < r; ++i)
        for (unsigned j = 0; j < c; ++j) {
            dsp_complex sum = {0.0, 0.0};
            for (unsigned t = 0; t < s; ++t)
                sum = cx_add(sum, cx_mul(pe[static_cast<size_t>(i) * s + t],
                                         qe[static_cast<size_t>(t) * c + j]));
            o[static_cast<size_t>(i) * c + j] = sum;
        }
    return out;
}

}  // namespace dsp
