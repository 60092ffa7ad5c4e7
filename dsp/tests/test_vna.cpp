// Network-analyzer correction: complex arithmetic, the copy-on-write matrix and its pool,
// inversion and product, the corrections, and circular interpolation.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "cmatrix.h"
#include "dsp.h"
#include "vna_kernels.h"

namespace {

using cd = std::complex<double>;
using Arr = std::vector<dsp_complex>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

dsp_complex dc(cd z) { return {z.real(), z.imag()}; }
cd cz(dsp_complex z) { return {z.re, z.im}; }
bool has_nan(dsp_complex z) { return std::isnan(z.re) || std::isnan(z.im); }
bool both_nan(dsp_complex z) { return std::isnan(z.re) && std::isnan(z.im); }
bool same_bits(dsp_complex a, dsp_complex b) { return std::memcmp(&a, &b, sizeof a) == 0; }

Arr filled(int n, cd z) { return Arr(static_cast<size_t>(n), dc(z)); }

// A random value of modulus below r.
cd rnd(std::mt19937 &g, double r)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    return cd(u(g), u(g)) * (r / std::sqrt(2.0));
}

// ---- Complex arithmetic ------------------------------------------------------------------------

TEST(VnaArith, SmithQuotient)
{
    struct Case {
        cd a, b;
    };
    // Both branches of Smith's method, tiny and huge parts that a naive quotient would
    // overflow or underflow.
    // clang-format off
    const Case cases[] = {
        {{1, 2}, {3, 4}},           {{1, 2}, {4, 3}},       {{-5, 0.5}, {0, 2}},
        {{2, -7}, {3, 0}},          {{1e300, 1e300}, {1e300, 1e300}},
        {{1e-300, 2e-300}, {3e-300, 4e-300}},
    };
    // clang-format on
    for (const auto &c : cases) {
        const cd q = cz(dsp::cx_div(dc(c.a), dc(c.b)));
        const cd want = c.a / c.b;
        EXPECT_NEAR(std::abs(q - want) / std::abs(want), 0.0, 4e-16) << c.a << " / " << c.b;
    }
    // Zero, NaN and infinite divisors give NaN in both parts.
    for (cd b : {cd(0, 0), cd(-0.0, 0), cd(kNaN, 1), cd(1, kNaN), cd(kInf, kInf)})
        EXPECT_TRUE(both_nan(dsp::cx_div({1, 1}, dc(b)))) << b;
}

TEST(VnaArith, MagnitudeWithoutOverflow)
{
    EXPECT_DOUBLE_EQ(dsp::cx_abs({3e200, 4e200}), 5e200);
    EXPECT_DOUBLE_EQ(dsp::cx_abs({3e-200, 4e-200}), 5e-200);
    EXPECT_DOUBLE_EQ(dsp::cx_abs({-3, 4}), 5.0);
    EXPECT_EQ(dsp::cx_abs({0, -2}), 2.0);
    EXPECT_EQ(dsp::cx_abs({kNaN, kInf}), kInf);
    EXPECT_TRUE(std::isnan(dsp::cx_abs({kNaN, 1})));
}

// ---- Copy-on-write matrix and pool -----------------------------------------------------------

TEST(VnaMatrix, CopyOnWrite)
{
    const auto before = dsp::matrix_pool_stats();
    {
        dsp::CMatrix a(2, 2);
        ASSERT_FALSE(a.empty());
        for (unsigned i = 0; i < 4; ++i)
            EXPECT_TRUE(same_bits(a.data()[i], {0.0, 0.0}));  // fresh storage is zeroed
        a.writable()[1] = {5, 6};
        dsp::CMatrix b = a;
        EXPECT_EQ(a.use_count(), 2);
        EXPECT_EQ(a.data(), b.data());
        EXPECT_EQ(dsp::matrix_pool_stats().handed_out, before.handed_out + 1);

        dsp_complex *w = b.writable();  // b detaches with a copy of the elements
        ASSERT_NE(w, nullptr);
        EXPECT_NE(b.data(), a.data());
        EXPECT_EQ(a.use_count(), 1);
        EXPECT_EQ(b.use_count(), 1);
        EXPECT_EQ(b(0, 1).re, 5.0);
        w[1] = {7, 8};
        EXPECT_EQ(a(0, 1).re, 5.0);
        EXPECT_EQ(dsp::matrix_pool_stats().handed_out, before.handed_out + 2);
    }
    const auto after = dsp::matrix_pool_stats();
    EXPECT_EQ(after.handed_out, 0);
    EXPECT_EQ(after.pooled, 0);
    EXPECT_EQ(after.allocations - before.allocations, after.frees - before.frees);
}

TEST(VnaMatrix, PoolRecyclesFourSlots)
{
    const auto s0 = dsp::matrix_pool_stats();
    {
        dsp::CMatrix hold(3, 3);  // keeps the pool alive between the acquisitions below
        const dsp_complex *first = nullptr;
        {
            dsp::CMatrix x(3, 1);
            first = x.data();
            x.writable()[0] = {9, 9};
        }
        EXPECT_EQ(dsp::matrix_pool_stats().pooled, 1);
        {
            // Same shape: the pooled block comes back with its stale contents.
            dsp::CMatrix y(3, 1);
            EXPECT_EQ(y.data(), first);
            EXPECT_EQ(y(0, 0).re, 9.0);
            dsp::CMatrix z(1, 3);  // other shape: a new block
            EXPECT_NE(z.data(), first);
        }
        const auto s1 = dsp::matrix_pool_stats();
        EXPECT_EQ(s1.allocations - s0.allocations, 3);
        EXPECT_EQ(s1.pooled, 2);
        {
            std::vector<dsp::CMatrix> many;
            for (int i = 0; i < 6; ++i)
                many.emplace_back(2, 2);
        }
        // Six released into four slots: two were pushed out and freed.
        const auto s2 = dsp::matrix_pool_stats();
        EXPECT_EQ(s2.pooled, 4);
        EXPECT_EQ(s2.frees - s1.frees, 4);  // the 3x1 and 1x3 pooled before, then two of six
        EXPECT_EQ(s2.handed_out, 1);
    }
    const auto s3 = dsp::matrix_pool_stats();
    EXPECT_EQ(s3.pooled, 0);
    EXPECT_EQ(s3.handed_out, 0);
    EXPECT_EQ(s3.allocations - s0.allocations, s3.frees - s0.frees);
}

// ---- invert and MatrixMult -------------------------------------------------------------------

TEST(VnaInvert, SwapSingularAndThreshold)
{
    Arr swap = {{0, 0}, {1, 0}, {1, 0}, {0, 0}};
    const Arr swap0 = swap;
    EXPECT_EQ(invert(swap.data(), 2), 1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(cz(swap[i]), cz(swap0[i]));

    Arr sing = {{1, 0}, {2, 0}, {2, 0}, {4, 0}};
    const Arr sing0 = sing;
    EXPECT_EQ(invert(sing.data(), 2), 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(same_bits(sing[i], sing0[i]));

    struct Case {
        double pivot;
        int result;
    };
    // The threshold 2.220446049250313e-12 is absolute, on |pivot|.
    const Case cases[] = {{1e-12, 0}, {2.2e-12, 0}, {2.3e-12, 1}, {1.0, 1}, {kNaN, 1}};
    for (const auto &c : cases) {
        Arr one = {{0, c.pivot}};
        EXPECT_EQ(invert(one.data(), 1), c.result) << c.pivot;
    }
    Arr none = {{1, 0}};
    EXPECT_EQ(invert(none.data(), 0), 0);
    EXPECT_EQ(invert(none.data(), -3), 0);
    EXPECT_EQ(dsp::matrix_pool_stats().handed_out, 0);
}

TEST(VnaInvert, ThreeByThreeNeedingPivots)
{
    // Zero leading pivot, complex entries; checked by A * inverse(A) = I.
    const Arr a = {{0, 0}, {2, 1}, {1, -1}, {1, 2}, {0, 1}, {3, 0}, {-1, 0}, {1, 1}, {0, -2}};
    Arr inv = a;
    ASSERT_EQ(invert(inv.data(), 3), 1);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            cd s = 0;
            for (int t = 0; t < 3; ++t)
                s += cz(a[3 * r + t]) * cz(inv[3 * t + c]);
            EXPECT_NEAR(std::abs(s - cd(r == c ? 1.0 : 0.0)), 0.0, 1e-15) << r << c;
        }
}

TEST(VnaMatrixMult, ShapesAndColumnOrder)
{
    const Arr a = {{1, 0}, {2, 0}, {3, 0}, {4, 0}};
    const Arr b = {{5, 0}, {6, 1}};
    Arr out(4, {-7, -7});
    EXPECT_EQ(MatrixMult(a.data(), b.data(), out.data(), 2, 2, 1), 2);
    EXPECT_EQ(cz(out[0]), cd(17, 2));
    EXPECT_EQ(cz(out[1]), cd(39, 4));
    EXPECT_EQ(out[2].re, -7.0);

    // 2x2 times 2x2 is written column by column: out[1] holds element (1, 0).
    const Arr c = {{0, 1}, {1, 0}, {2, 0}, {0, -1}};
    Arr p(4);
    EXPECT_EQ(MatrixMult(a.data(), c.data(), p.data(), 2, 2, 2), 4);
    const cd want[4] = {cd(4, 1), cd(8, 3), cd(1, -2), cd(3, -4)};  // (0,0) (1,0) (0,1) (1,1)
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(cz(p[i]), want[i]) << i;

    // Fewer rows than inner, and negative dimensions: -1 with out untouched.
    struct Bad {
        int rows, inner, cols;
    };
    for (const Bad &s : {Bad{2, 3, 1}, Bad{-1, 0, 1}, Bad{1, 1, -1}, Bad{0, 1, 1}}) {
        Arr o(4, {-7, -7});
        EXPECT_EQ(MatrixMult(a.data(), b.data(), o.data(), s.rows, s.inner, s.cols), -1);
        EXPECT_EQ(o[0].re, -7.0);
    }
    // inner = 0: a zero product.
    Arr z(2, {-7, -7});
    EXPECT_EQ(MatrixMult(a.data(), b.data(), z.data(), 2, 0, 1), 2);
    EXPECT_TRUE(same_bits(z[0], {0.0, 0.0}));
}

// ---- Corrections -----------------------------------------------------------------------------

TEST(VnaCorrect1Port, IdentityTermsAndRanges)
{
    const int n = 5;
    Arr e00 = filled(n, 0), es = filled(n, 0), er = filled(n, 1), m(n), out(n, {-9, -9});
    for (int i = 0; i < n; ++i)
        m[i] = {0.1 * i, -0.2 * i};
    EXPECT_EQ(Correct1Port(e00.data(), es.data(), er.data(), m.data(), out.data(), 1, 4), 3);
    EXPECT_EQ(out[0].re, -9.0);
    EXPECT_EQ(out[4].re, -9.0);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(cz(out[i]), cz(m[i]));
    Arr keep = out;
    EXPECT_EQ(Correct1Port(e00.data(), es.data(), er.data(), m.data(), out.data(), 2, 2), 0);
    EXPECT_EQ(Correct1Port(e00.data(), es.data(), er.data(), m.data(), out.data(), 4, 1), -3);
    for (int i = 0; i < n; ++i)
        EXPECT_TRUE(same_bits(out[i], keep[i]));
}

TEST(VnaCompute1Port, IdealStandardsSingularAndControlWord)
{
    const int n = 3;
    Arr m1 = filled(n, 1), m2 = filled(n, -1), m3 = filled(n, 0);
    const Arr g1 = m1, g2 = m2, g3 = m3;
    // Point 2 has two equal standards: singular.
    m2[2] = m1[2];
    Arr g2s = g2;
    g2s[2] = g1[2];
    const unsigned word = 0x03070000u | 0x9fu;
    const unsigned old = set_fpscr(word);
    Compute1PortTerms(m1.data(), m2.data(), m3.data(), g1.data(), g2s.data(), g3.data(), 0, n);
    EXPECT_EQ(get_fpscr(), word);
    set_fpscr(old);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(std::abs(cz(m1[i])), 0.0, 1e-15);
        EXPECT_NEAR(std::abs(cz(m2[i])), 0.0, 1e-15);
        EXPECT_NEAR(std::abs(cz(m3[i]) - 1.0), 0.0, 1e-15);
    }
    EXPECT_TRUE(both_nan(m1[2]) && both_nan(m2[2]) && both_nan(m3[2]));
    EXPECT_EQ(dsp::matrix_pool_stats().handed_out, 0);
}

TEST(VnaCompute1Port, RecoversRandomTerms)
{
    std::mt19937 g(7);
    const int n = 64;
    Arr m1(n), m2(n), m3(n), g1(n), g2(n), g3(n), e00(n), es(n), er(n);
    for (int i = 0; i < n; ++i) {
        const cd d = rnd(g, 0.1), s = rnd(g, 0.2), t = cd(0.8, 0.3) + rnd(g, 0.1);
        const cd act[3] = {cd(-0.98, 0.05) + rnd(g, 0.02), cd(0.99, -0.1) + rnd(g, 0.02),
                           rnd(g, 0.05)};
        Arr *ms[3] = {&m1, &m2, &m3}, *gs[3] = {&g1, &g2, &g3};
        for (int k = 0; k < 3; ++k) {
            (*gs[k])[i] = dc(act[k]);
            (*ms[k])[i] = dc(d + t * act[k] / (1.0 - s * act[k]));
        }
        e00[i] = dc(d), es[i] = dc(s), er[i] = dc(t);
    }
    Compute1PortTerms(m1.data(), m2.data(), m3.data(), g1.data(), g2.data(), g3.data(), 0, n);
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(std::abs(cz(m1[i]) - cz(e00[i])), 0.0, 1e-13) << i;
        EXPECT_NEAR(std::abs(cz(m2[i]) - cz(es[i])), 0.0, 1e-13) << i;
        EXPECT_NEAR(std::abs(cz(m3[i]) - cz(er[i])), 0.0, 1e-13) << i;
    }
}

TEST(VnaEnhancedResponse, IdealTermsAndFlag)
{
    const int n = 2;
    const cd lm(0.1, -0.05);
    Arr e00 = filled(n, 0), es = filled(n, 0), er = filled(n, 1), et = filled(n, 1);
    Arr el = filled(n, lm), m11 = filled(n, cd(0.3, 0.2)), m21 = filled(n, cd(0.5, -0.4));
    for (bool flag : {false, true}) {
        Arr s11(n, {-9, -9}), s21(n, {-9, -9});
        EXPECT_EQ(ApplyEnhancedResponse(e00.data(), es.data(), er.data(), el.data(), et.data(),
                                        m11.data(), m21.data(), s11.data(), s21.data(), 0, 1, flag),
                  1);
        EXPECT_EQ(cz(s21[0]), cz(m21[0]));
        const cd want = flag ? cz(m11[0]) - lm * (cz(m21[0]) * cz(m21[0])) : cz(m11[0]);
        EXPECT_NEAR(std::abs(cz(s11[0]) - want), 0.0, 1e-16) << flag;
        EXPECT_EQ(s11[1].re, -9.0);
        // Each output may be skipped.
        Arr only(n, {-9, -9});
        ApplyEnhancedResponse(e00.data(), es.data(), er.data(), el.data(), et.data(), m11.data(),
                              m21.data(), nullptr, only.data(), 0, 1, flag);
        EXPECT_EQ(cz(only[0]), cz(m21[0]));
        ApplyEnhancedResponse(e00.data(), es.data(), er.data(), el.data(), et.data(), m11.data(),
                              m21.data(), only.data(), nullptr, 0, 1, flag);
        EXPECT_NEAR(std::abs(cz(only[0]) - want), 0.0, 1e-16);
    }
}

// The sixteen term arrays of a 2-port correction.
struct TwoPort {
    explicit TwoPort(int n) : a(16, Arr(static_cast<size_t>(n))) {}
    std::vector<Arr> a;  // T11 T12 T21 T22 E.. X.. M..
    Arr &t(int k) { return a[k]; }
    Arr &e(int k) { return a[4 + k]; }
    Arr &x(int k) { return a[8 + k]; }
    Arr &m(int k) { return a[12 + k]; }
    int run(Arr *s[4], int start, int end)
    {
        const dsp_complex *p[16];
        for (int k = 0; k < 16; ++k)
            p[k] = a[k].data();
        return call(p, s, start, end);
    }
    static int call(const dsp_complex *const p[16], Arr *s[4], int start, int end)
    {
        dsp_complex *o[4];
        for (int k = 0; k < 4; ++k)
            o[k] = s[k] != nullptr ? s[k]->data() : nullptr;
        return Correct2Port(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10],
                            p[11], p[12], p[13], p[14], p[15], o[0], o[1], o[2], o[3], start, end);
    }
};

TEST(VnaCorrect2Port, IdentityTermsNullArraysAndSingular)
{
    const int n = 4;
    TwoPort tp(n);
    std::mt19937 g(3);
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < n; ++i) {
            tp.t(k)[i] = {1, 0};
            tp.e(k)[i] = {0, 0};
            tp.x(k)[i] = {0, 0};
            tp.m(k)[i] = dc(rnd(g, 0.9));
        }
    Arr s11(n, {-9, -9}), s12 = s11, s21 = s11, s22 = s11;
    Arr *outs[4] = {&s11, nullptr, &s21, &s22};
    EXPECT_EQ(tp.run(outs, 0, 3), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(cz(s11[i]), cz(tp.m(0)[i]));
        EXPECT_EQ(cz(s21[i]), cz(tp.m(2)[i]));
        EXPECT_EQ(cz(s22[i]), cz(tp.m(3)[i]));
    }
    EXPECT_EQ(s11[3].re, -9.0);
    EXPECT_EQ(s12[0].re, -9.0);

    // Any null input: 0 and nothing written.
    for (int k = 0; k < 16; ++k) {
        const dsp_complex *p[16];
        for (int j = 0; j < 16; ++j)
            p[j] = tp.a[j].data();
        p[k] = nullptr;
        Arr o(n, {-9, -9});
        Arr *os[4] = {&o, &o, &o, &o};
        EXPECT_EQ(TwoPort::call(p, os, 0, n), 0) << k;
        EXPECT_EQ(o[0].re, -9.0);
    }
    EXPECT_EQ(tp.run(outs, 3, 1), -2);

    // A = I + E o N with a zero first column: singular, all outputs NaN at that point only.
    tp.e(0)[1] = dc(-1.0 / cz(tp.m(0)[1]));
    tp.e(2)[1] = {0, 0};
    Arr *all[4] = {&s11, &s12, &s21, &s22};
    EXPECT_EQ(tp.run(all, 0, n), n);
    for (Arr *s : all) {
        EXPECT_TRUE(both_nan((*s)[1]));
        EXPECT_FALSE(has_nan((*s)[0]));
        EXPECT_FALSE(has_nan((*s)[2]));
    }
}

// Non-finite inputs give NaN at their point and nowhere else, without traps.
TEST(VnaCorrections, NonFiniteInputsGiveNaN)
{
    const cd bad[] = {cd(kNaN, 0), cd(0, kNaN), cd(kInf, 0), cd(-kInf, 0.5), cd(0.2, kInf)};
    for (cd b : bad) {
        const int n = 3;
        Arr e00 = filled(n, cd(0.05, 0.01)), es = filled(n, cd(0.1, -0.1));
        Arr er = filled(n, cd(0.9, 0.1)), m = filled(n, cd(0.3, 0.3)), out(n);
        m[1] = dc(b);
        Correct1Port(e00.data(), es.data(), er.data(), m.data(), out.data(), 0, n);
        EXPECT_TRUE(has_nan(out[1])) << b;
        EXPECT_FALSE(has_nan(out[0]) || has_nan(out[2]));

        TwoPort tp(n);
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < n; ++i) {
                tp.t(k)[i] = {0.9, 0.1 * k};
                tp.e(k)[i] = {0.05 * k, 0.02};
                tp.x(k)[i] = {0.01, -0.01 * k};
                tp.m(k)[i] = {0.2 + 0.1 * k, 0.1};
            }
        for (int k = 0; k < 4; ++k) {
            TwoPort q = tp;
            q.m(k)[1] = dc(b);
            Arr s11(n), s12(n), s21(n), s22(n);
            Arr *all[4] = {&s11, &s12, &s21, &s22};
            q.run(all, 0, n);
            for (Arr *s : all) {
                EXPECT_TRUE(has_nan((*s)[1])) << b << " in M" << k;
                EXPECT_FALSE(has_nan((*s)[0]) || has_nan((*s)[2]));
            }
        }
    }
}

// Awkward complex values: random ones mixed with zeros, NaN, infinities, denormals, huge parts.
Arr awkward(int n, unsigned seed, double r, cd offset)
{
    std::mt19937 g(seed);
    const double special[] = {0.0, -0.0, kNaN, kInf, -kInf, 4e-320, 1e300, -1e-300};
    Arr v(static_cast<size_t>(n));
    for (auto &z : v) {
        z = dc(offset + rnd(g, r));
        if (g() % 6 == 0)
            z.re = special[g() % 8];
        if (g() % 6 == 0)
            z.im = special[g() % 8];
    }
    return v;
}

// (a + bi)(c + di) with every product and sum rounded on its own.
cd product_rounded_apart(cd a, cd b)
{
    volatile double ac = a.real() * b.real(), bd = a.imag() * b.imag();
    volatile double bc = a.imag() * b.real(), ad = a.real() * b.imag();
    return {ac - bd, bc + ad};
}

// Products and sums are rounded separately (no fused multiply-add sneaking in through the
// compiler), and the four-point blocks of the vectorised paths give the bits of the scalar
// path, which a range of one point takes.
TEST(VnaCorrections, RoundingAndBlocksMatchTheScalarPath)
{
    std::mt19937 g(5);
    const int rows = 7, inner = 3, cols = 5;
    Arr a(rows * inner), b(inner * cols), out(rows * cols);
    for (auto &z : a)
        z = dc(rnd(g, 3.0));
    for (auto &z : b)
        z = dc(rnd(g, 3.0));
    ASSERT_EQ(MatrixMult(a.data(), b.data(), out.data(), rows, inner, cols), rows * cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            cd sum = 0;
            for (int t = 0; t < inner; ++t) {
                const cd p = product_rounded_apart(cz(a[r * inner + t]), cz(b[t * cols + c]));
                volatile double re = sum.real() + p.real(), im = sum.imag() + p.imag();
                sum = cd(re, im);
            }
            EXPECT_TRUE(same_bits(out[c * rows + r], dc(sum))) << r << " " << c;
        }

    const int n = 103;
    const Arr e00 = awkward(n, 1, 0.1, 0), es = awkward(n, 2, 0.2, 0);
    const Arr er = awkward(n, 3, 0.1, 0.9), m = awkward(n, 4, 0.9, 0);
    Arr whole(n), single(n);
    Correct1Port(e00.data(), es.data(), er.data(), m.data(), whole.data(), 0, n);
    for (int i = 0; i < n; ++i) {
        Correct1Port(e00.data(), es.data(), er.data(), m.data(), single.data(), i, i + 1);
        const cd d(m[i].re - e00[i].re, m[i].im - e00[i].im);
        const cd p = product_rounded_apart(d, cz(es[i]));
        volatile double dre = p.real() + er[i].re, dim = p.imag() + er[i].im;
        const dsp_complex want = dsp::cx_div(dc(d), {dre, dim});
        EXPECT_TRUE(same_bits(single[i], want) || (both_nan(single[i]) && both_nan(want))) << i;
        EXPECT_TRUE(same_bits(whole[i], single[i])) << i;
    }

    TwoPort tp(n);
    for (int k = 0; k < 16; ++k)
        tp.a[k] = awkward(n, 10u + static_cast<unsigned>(k), k < 4 ? 0.1 : 0.5, k < 4 ? 0.9 : 0);
    Arr w[4] = {Arr(n), Arr(n), Arr(n), Arr(n)}, p1[4] = {Arr(n), Arr(n), Arr(n), Arr(n)};
    Arr *wo[4] = {&w[0], &w[1], &w[2], &w[3]}, *po[4] = {&p1[0], &p1[1], &p1[2], &p1[3]};
    tp.run(wo, 0, n);
    for (int i = 0; i < n; ++i)
        tp.run(po, i, i + 1);
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < n; ++i)
            EXPECT_TRUE(same_bits(w[k][i], p1[k][i])) << k << " " << i;
}

// The 2-port correction of one point the straightforward way, on the pooled matrices: N and
// A = I + E o N, the general Gauss-Jordan inversion, the general product.
std::array<dsp_complex, 4> two_port_reference(TwoPort &tp, int i)
{
    dsp::CMatrix nm(2, 2), am(2, 2);
    dsp_complex *n = nm.writable(), *a = am.writable();
    for (int k = 0; k < 4; ++k) {
        n[k] = dsp::cx_div(dsp::cx_sub(tp.m(k)[i], tp.x(k)[i]), tp.t(k)[i]);
        a[k] = dsp::cx_mul(n[k], tp.e(k)[i]);
    }
    a[0].re += 1.0;
    a[3].re += 1.0;
    std::array<dsp_complex, 4> r;
    r.fill({kNaN, kNaN});
    if (dsp::gauss_jordan(am)) {
        const dsp::CMatrix s = dsp::multiply(nm, am);
        for (int k = 0; k < 4; ++k)
            r[static_cast<size_t>(k)] = s.data()[k];
    }
    return r;
}

// Points that take every branch of the inversion: T = 1 and X = 0 so that N = M, E chosen to
// place A's elements (A = M o E + I). Ties of the first column keep row 0; a larger second row
// swaps; pivots below 2.22e-12 in either column are singular; NaN, infinite, 1e200 and
// denormal parts; all-zero points; random terms in between.
TwoPort hard_two_port(int n)
{
    TwoPort tp(n);
    std::mt19937 g(21);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 4; ++k) {
            tp.t(k)[i] = dc(cd(0.9, 0.1 * k) + rnd(g, 0.1));
            tp.e(k)[i] = dc(rnd(g, 0.5));
            tp.x(k)[i] = dc(rnd(g, 0.05));
            tp.m(k)[i] = dc(rnd(g, 0.9));
        }
    // A's rows (a00 a01 / a10 a11) for the planted points.
    const cd planted[][4] = {
        {{0.5, 0.25}, {0.3, -0.1}, {0.25, 0.5}, {0.7, 0.2}},        // tie: no swap
        {{0.5, 0.25}, {0.3, -0.1}, {0.25, 0.5000001}, {0.7, 0.2}},  // swap
        {{0.0, 1e-12}, {0.3, 0.1}, {1e-12, 0.0}, {0.7, 0.2}},       // singular first column
        {{1.0, 0.0}, {2.0, 0.0}, {2.0, 0.0}, {4.0, 1e-12}},         // singular second pivot
        {{1.0, 0.0}, {2.0, 0.0}, {2.0, 0.0}, {4.0, 3e-12}},         // second pivot just above
        {{0.0, 0.0}, {1.0, 0.0}, {1.0, 0.0}, {0.0, 0.0}},           // pure swap
        {{1e200, 1.0}, {0.3, 0.1}, {0.2, 0.1}, {0.7, 0.2}},         // huge part
        {{1e200, 1e199}, {0.3, 0.1}, {1.5e200, 1.0}, {0.7, 0.2}},   // huge pivots compared
        {{3e-160, 2e-155}, {0.3, 0.1}, {0.2, 0.1}, {0.7, 0.2}},     // tiny parts
        {{0.5, 0.0}, {4e-320, 0.1}, {0.0, -0.0}, {0.7, 0.2}},       // zero second row pivot
    };
    int i = 0;
    for (const auto &row : planted) {
        if (i >= n)
            break;
        for (int k = 0; k < 4; ++k) {
            tp.t(k)[i] = {1.0, 0.0};
            tp.x(k)[i] = {0.0, 0.0};
            const bool diag = k == 0 || k == 3;
            tp.m(k)[i] = dc(diag ? row[k] - 1.0 : row[k]);
            tp.e(k)[i] = {1.0, 0.0};
        }
        i += 3;  // planted points at several lanes of a block
    }
    const double special[] = {kNaN, kInf, -kInf, 1e200, 0.0};
    for (int s = 0; s < 5 && i < n; ++s, i += 5)
        tp.m(s % 4)[i].im = special[s];
    for (int z = i; z < i + 2 && z < n; ++z)  // all-zero points
        for (int k = 0; k < 16; ++k)
            tp.a[k][z] = {0.0, 0.0};
    return tp;
}

// Correct2Port gives the straightforward computation's bits at every point, whatever block of
// the vector form a point falls into and whether that block takes the fast path.
TEST(VnaCorrect2Port, MatchesTheMatrixPathBitForBit)
{
    const int n = 203;
    TwoPort awkward_terms(n);
    for (int k = 0; k < 16; ++k)
        awkward_terms.a[k] =
            awkward(n, 40u + static_cast<unsigned>(k), k < 4 ? 0.1 : 0.5, k < 4 ? 0.9 : 0);
    for (TwoPort tp : {hard_two_port(n), awkward_terms}) {
        Arr s[4] = {Arr(n), Arr(n), Arr(n), Arr(n)};
        Arr *outs[4] = {&s[0], &s[1], &s[2], &s[3]};
        for (int start : {0, 1, 3}) {
            ASSERT_EQ(tp.run(outs, start, n), n - start);
            for (int i = start; i < n; ++i) {
                const auto want = two_port_reference(tp, i);
                for (int k = 0; k < 4; ++k)
                    EXPECT_TRUE(same_bits(s[k][i], want[static_cast<size_t>(k)]) ||
                                (both_nan(s[k][i]) && both_nan(want[static_cast<size_t>(k)])))
                        << "point " << i << " S" << k << " from " << start;
            }
        }
    }
}

// Every kernel path against the portable twins, on the same inputs.
TEST(VnaKernels, EveryPathMatchesThePortableTwins)
{
    std::vector<std::pair<const char *, const dsp::VnaKernels *>> paths = {
        {"base", &dsp::base::vna_kernels}};
#if defined(RF_DISPATCH_AVX2)
    if (dsp::cpu_has_avx2())
        paths.push_back({"avx2", &dsp::avx2::vna_kernels});
#endif
    const int n = 203;
    TwoPort tp = hard_two_port(n);
    const dsp::TwoPortArrays twin_in = {
        {tp.t(0).data(), tp.t(1).data(), tp.t(2).data(), tp.t(3).data()},
        {tp.e(0).data(), tp.e(1).data(), tp.e(2).data(), tp.e(3).data()},
        {tp.x(0).data(), tp.x(1).data(), tp.x(2).data(), tp.x(3).data()},
        {tp.m(0).data(), tp.m(1).data(), tp.m(2).data(), tp.m(3).data()},
        {nullptr, nullptr, nullptr, nullptr}};
    Arr want[4] = {Arr(n), Arr(n), Arr(n), Arr(n)};
    dsp::TwoPortArrays a = twin_in;
    for (int k = 0; k < 4; ++k)
        a.s[k] = want[k].data();
    dsp::base::correct2_scalar(a, 0, n);
    const Arr e00 = awkward(n, 1, 0.1, 0), es = awkward(n, 2, 0.2, 0);
    const Arr er = awkward(n, 3, 0.1, 0.9), m = awkward(n, 4, 0.9, 0);
    Arr want1(n);
    dsp::base::correct1_scalar(e00.data(), es.data(), er.data(), m.data(), want1.data(), 0, n);
    auto same = [](dsp_complex x, dsp_complex y) {
        return same_bits(x, y) || (both_nan(x) && both_nan(y));
    };
    for (const auto &[name, k] : paths) {
        Arr got[4] = {Arr(n, {-9, -9}), Arr(n, {-9, -9}), Arr(n, {-9, -9}), Arr(n, {-9, -9})};
        dsp::TwoPortArrays b = twin_in;
        b.s[0] = got[0].data();
        b.s[2] = got[2].data();  // S12 and S22 skipped
        k->correct2(b, 1, n);
        Arr got1(n, {-9, -9});
        k->correct1(e00.data(), es.data(), er.data(), m.data(), got1.data(), 1, n);
        for (int i = 0; i < n; ++i) {
            if (i == 0) {
                EXPECT_EQ(got[0][0].re, -9.0) << name;
                EXPECT_EQ(got1[0].re, -9.0) << name;
                continue;
            }
            EXPECT_TRUE(same(got[0][i], want[0][i]) && same(got[2][i], want[2][i]))
                << name << " point " << i;
            EXPECT_EQ(got[1][i].re, -9.0);
            EXPECT_TRUE(same(got1[i], want1[i])) << name << " point " << i;
        }
    }
}

// The pool keeps the per-point loops free of heap calls: the matrices a call allocates do not
// depend on the number of points, and all are returned by the end of the call.
TEST(VnaCorrections, PerPointLoopsAllocateNothing)
{
    auto allocs_2port = [](int n) {
        TwoPort tp(n);
        for (auto &arr : tp.a)
            for (auto &z : arr)
                z = {0.5, 0.1};
        for (int k = 0; k < 4; ++k)
            for (auto &z : tp.t(k))
                z = {1.0, 0.2};
        Arr s(static_cast<size_t>(n));
        Arr *outs[4] = {&s, &s, &s, &s};
        const auto before = dsp::matrix_pool_stats();
        tp.run(outs, 0, n);
        const auto after = dsp::matrix_pool_stats();
        EXPECT_EQ(after.handed_out, 0);
        EXPECT_EQ(after.pooled, 0);
        EXPECT_EQ(after.frees - before.frees, after.allocations - before.allocations);
        return after.allocations - before.allocations;
    };
    EXPECT_EQ(allocs_2port(1), 0);  // N and A live in registers or on the stack
    EXPECT_EQ(allocs_2port(10001), 0);

    auto allocs_1port = [](int n) {
        Arr m1 = filled(n, 0.9), m2 = filled(n, -0.9), m3 = filled(n, 0.05);
        const Arr g1 = filled(n, 1), g2 = filled(n, -1), g3 = filled(n, 0);
        const auto before = dsp::matrix_pool_stats();
        Compute1PortTerms(m1.data(), m2.data(), m3.data(), g1.data(), g2.data(), g3.data(), 0, n);
        const auto after = dsp::matrix_pool_stats();
        EXPECT_EQ(after.handed_out, 0);
        EXPECT_EQ(after.frees - before.frees, after.allocations - before.allocations);
        return after.allocations - before.allocations;
    };
    EXPECT_EQ(allocs_1port(1), 3);  // the system, the right-hand side and the product
    EXPECT_EQ(allocs_1port(10001), 3);
}

// ---- Circular interpolation ------------------------------------------------------------------

struct Interp {
    int result;
    int flag;
    Arr out;
};

Interp interp(const std::vector<double> &x, const Arr &z, const std::vector<double> &q)
{
    Interp r{0, -5, Arr(q.size(), {-9, -9})};
    r.result = CircularInterpolation(static_cast<int>(x.size()), x.data(), z.data(),
                                     static_cast<int>(q.size()), q.data(), r.out.data(), &r.flag);
    return r;
}

TEST(VnaCircular, ExactMatchesAfterRounding)
{
    const std::vector<double> x = {0, 1, 2, 3, 1000, 2000};
    Arr z(x.size());
    for (size_t i = 0; i < z.size(); ++i)
        z[i] = {1.0 + static_cast<double>(i), -0.5 * static_cast<double>(i)};
    // 0.4 -> 0, 1.5 -> 2, 2.5 -> 2, 1000.3 -> 1000, 2.9 -> 3: every query takes a source value.
    const std::vector<double> q = {0.4, 1.5, 2.5, 1000.3, 2.9, 1999.6};
    const size_t want[] = {0, 2, 2, 4, 3, 5};
    const Interp r = interp(x, z, q);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.flag, 0);
    for (size_t j = 0; j < q.size(); ++j)
        EXPECT_TRUE(same_bits(r.out[j], z[want[j]])) << q[j];
}

TEST(VnaCircular, PointsOnACircle)
{
    // Unit circle at 0, 10, 20 Hz with angles 0, 0.5, 1.0.
    const std::vector<double> x = {0, 10, 20};
    const Arr z = {dc(std::polar(1.0, 0.0)), dc(std::polar(1.0, 0.5)), dc(std::polar(1.0, 1.0))};
    const Interp r = interp(x, z, {15, 5, 10});
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.flag, 1);
    EXPECT_NEAR(std::abs(cz(r.out[0]) - std::polar(1.0, 0.75)), 0.0, 1e-14);
    EXPECT_NEAR(std::abs(cz(r.out[1]) - std::polar(1.0, 0.25)), 0.0, 1e-14);
    EXPECT_TRUE(same_bits(r.out[2], z[1]));

    // A circle of radius 0.3 around 0.2 - 0.4i with an angle per Hz, on a grid of 11 points;
    // queries anywhere between stay on the circle at the proportional angle.
    std::vector<double> xs;
    Arr zs;
    const cd c(0.2, -0.4);
    for (int i = 0; i <= 10; ++i) {
        xs.push_back(1e6 + 100.0 * i);
        zs.push_back(dc(c + std::polar(0.3, 0.002 * 100.0 * i + 1.0)));
    }
    std::vector<double> q;
    for (int j = 0; j <= 40; ++j)
        q.push_back(1e6 + 25.0 * j);
    const Interp s = interp(xs, zs, q);
    EXPECT_EQ(s.result, 0);
    for (size_t j = 0; j < q.size(); ++j) {
        const cd want = c + std::polar(0.3, 0.002 * (q[j] - 1e6) + 1.0);
        EXPECT_NEAR(std::abs(cz(s.out[j]) - want), 0.0, 1e-12) << q[j];
    }
}

TEST(VnaCircular, DescendingSourceAndStraightLines)
{
    const std::vector<double> x = {0, 10, 10, 20, 35};
    Arr z = {{1, 0}, {0.8, 0.5}, {0.8, 0.5}, {0.3, 0.9}, {-0.2, 1.0}};
    const std::vector<double> q = {3, 17, 10, 33.2, 12};
    const Interp up = interp(x, z, q);
    const std::vector<double> xd(x.rbegin(), x.rend());
    const Arr zd(z.rbegin(), z.rend());
    const Interp down = interp(xd, zd, q);
    EXPECT_EQ(up.result, 0);
    EXPECT_EQ(down.result, up.result);
    EXPECT_EQ(down.flag, up.flag);
    for (size_t j = 0; j < q.size(); ++j)
        EXPECT_TRUE(same_bits(down.out[j], up.out[j])) << q[j];

    // Collinear points (rotation below the limit) and two-point sources interpolate on the
    // straight line at the rounded frequency.
    const Arr line = {{0, 0}, {1, 2}, {2, 4}};
    const Interp l3 = interp({0, 10, 20}, line, {5.2, 14});
    EXPECT_NEAR(std::abs(cz(l3.out[0]) - cd(0.5, 1.0)), 0.0, 1e-15);
    EXPECT_NEAR(std::abs(cz(l3.out[1]) - cd(1.4, 2.8)), 0.0, 1e-15);
    const Interp l2 = interp({0, 10}, {{0, 0}, {1, 2}}, {4});
    EXPECT_EQ(l2.result, 0);
    EXPECT_NEAR(std::abs(cz(l2.out[0]) - cd(0.4, 0.8)), 0.0, 1e-15);
}

TEST(VnaCircular, Errors)
{
    const Arr z(4, {1, 1});
    struct Case {
        std::vector<double> x, q;
        int result;
    };
    // clang-format off
    const Case cases[] = {
        {{0, 10, 20, 5}, {5}, -1},                // rises then falls
        {{0, 10, kNaN, 30}, {5}, -1},             // NaN source
        {{30, kNaN, 10, 0}, {5}, -1},             // NaN inside a descending source
        {{0, 10, 20, 30}, {5, 31}, -2},           // last query beyond
        {{0, 10, 20, 30}, {-1, 5}, -2},           // first query below
        {{0, 10, 20, 30}, {5, 40, 6}, -2},        // a middle query beyond
        {{0, 10, 20, 30}, {5, kNaN, 6}, -2},      // NaN query
        {{30, 20, 10, 0}, {29.9, 30.1}, -2},      // descending source, beyond its top
        {{0, 10, 20, 30}, {}, 1},                 // no queries: nothing checked
    };
    // clang-format on
    for (const auto &c : cases) {
        const Interp r = interp(c.x, z, c.q);
        EXPECT_EQ(r.result, c.result);
        if (c.result < 0) {
            EXPECT_EQ(r.flag, -5);
            for (const auto &o : r.out)
                EXPECT_EQ(o.re, -9.0);
        }
    }
    int flag = -5;
    dsp_complex out = {-9, -9};
    EXPECT_EQ(CircularInterpolation(0, nullptr, nullptr, 1, nullptr, &out, &flag), -1);
}

}  // namespace
