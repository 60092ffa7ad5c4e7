// Element-wise binary operations: formulas for every pair of kinds, the result as either
// operand (also borrowed), division by zero, unequal lengths, failed allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dsp.h"
#include "dsp_internal.h"
#include "test_util.h"

using dsptest::Vec;
using cd = std::complex<double>;
using BinOp = int (*)(const dsp_vector *, const dsp_vector *, dsp_vector *);

namespace {

constexpr double H = 1e100;

int avg_add_03(const dsp_vector *a, const dsp_vector *b, dsp_vector *r)
{
    return dspb_avg_add(a, b, r, 0.3);
}

// |z|^2 as the operations see it (operands here are in range).
double msq(cd z) { return std::norm(z); }

struct OpCase {
    const char *name;
    BinOp op;
    // The expected element from elements of the (promoted) operands.
    std::function<cd(cd, cd, bool both_real)> want;
};

// clang-format off
const OpCase kOps[] = {
    {"add", dspb_add, [](cd a, cd b, bool) { return a + b; }},
    {"sub", dspb_sub, [](cd a, cd b, bool) { return a - b; }},
    {"mul", dspb_mul, [](cd a, cd b, bool) { return a * b; }},
    {"conj_mul", dspb_conj_mul, [](cd a, cd b, bool) { return a * std::conj(b); }},
    {"div", dspb_div, [](cd a, cd b, bool) { return a / b; }},
    {"avg_add", avg_add_03, [](cd a, cd b, bool) { return (a - b) * 0.3 + b; }},
    {"min", dspb_min,
     [](cd a, cd b, bool real) {
         return real ? (b.real() <= a.real() ? b : a) : (msq(a) >= msq(b) ? b : a);
     }},
    {"max", dspb_max,
     [](cd a, cd b, bool real) {
         return real ? (b.real() >= a.real() ? b : a) : (msq(a) > msq(b) ? a : b);
     }},
};
// clang-format on

// Five samples exercising signs, both magnitude orders and a tie of magnitudes (3,4)/(5,0).
const std::vector<cd> kA = {{1.5, -2}, {0.25, 3}, {-4, 0.5}, {3, 4}, {-1, -7}};
const std::vector<cd> kB = {{-0.5, 1}, {2, -0.75}, {1.25, 2}, {5, 0}, {-3, 0.5}};

Vec make(const std::vector<cd> &z, bool complex, double delta)
{
    Vec v;
    if (complex) {
        v = Vec::cplx(z);
    } else {
        std::vector<double> re;
        for (cd c : z)
            re.push_back(c.real());
        v = Vec::real(re);
    }
    v->delta = delta;
    return v;
}

// A record whose samples live in a caller-owned block.
struct Borrowed {
    std::vector<double> block;
    dsp_vector v;
    explicit Borrowed(const Vec &src) : block(src.values())
    {
        dsp_init(&v);
        v.data = block.data();
        v.points = src->points;
        v.complex = src->complex;
        v.delta = src->delta;
    }
    ~Borrowed() { dsp_destroy(&v); }
};

// A realloc hook under which every growth moves the block, leaving NaN in the old one before
// it is released: whoever still reads the old block reads NaN (or, under ASan, freed memory).
class MovingRealloc {
public:
    MovingRealloc() { dsp_lib_realloc(&move, &previous_); }
    ~MovingRealloc() { dsp_lib_realloc(previous_, nullptr); }
    MovingRealloc(const MovingRealloc &) = delete;
    MovingRealloc &operator=(const MovingRealloc &) = delete;

private:
    static void move(dsp_vector *v, int old_points, int old_complex)
    {
        const size_t need = static_cast<size_t>(v->points) * (v->complex ? 2 : 1);
        const size_t old =
            static_cast<size_t>(old_points > 0 ? old_points : 0) * (old_complex ? 2 : 1);
        double *fresh = static_cast<double *>(std::malloc(need * sizeof(double)));
        if (fresh != nullptr && v->data != nullptr) {
            std::memcpy(fresh, v->data, std::min(old, need) * sizeof(double));
            for (int i = 0; i < v->allocated; ++i)
                v->data[i] = std::nan("");
            std::free(v->data);
        }
        v->data = fresh;
    }
    dsp_realloc_hook previous_ = nullptr;
};

}  // namespace

TEST(Binary, FormulasForEveryPairOfKinds)
{
    for (const OpCase &c : kOps) {
        for (int kinds = 0; kinds < 4; ++kinds) {
            const bool ac = kinds & 1, bc = kinds & 2;
            Vec a = make(kA, ac, 1.0), b = make(kB, bc, 2.0);
            Vec r;
            ASSERT_EQ(c.op(a.get(), b.get(), r.get()), 0) << c.name;
            EXPECT_EQ(r->complex, (ac || bc) ? 1 : 0) << c.name;
            EXPECT_EQ(r->points, 5);
            EXPECT_EQ(r->delta, 1.5);
            for (int i = 0; i < 5; ++i) {
                const cd want = c.want(a.at(i), b.at(i), !ac && !bc);
                EXPECT_NEAR(r.at(i).real(), want.real(), 1e-14 * (1 + std::abs(want)))
                    << c.name << " kinds " << kinds << " i " << i;
                EXPECT_NEAR(r.at(i).imag(), want.imag(), 1e-14 * (1 + std::abs(want)))
                    << c.name << " kinds " << kinds << " i " << i;
            }
        }
    }
}

// The result written over either operand (owned or borrowed) equals the result written into a
// fresh vector, bit for bit: the loops never overwrite a sample before reading it.
TEST(Binary, ResultMayBeEitherOperand)
{
    for (const OpCase &c : kOps) {
        for (int kinds = 0; kinds < 4; ++kinds) {
            const bool ac = kinds & 1, bc = kinds & 2;
            const std::string what = std::string(c.name) + " kinds " + std::to_string(kinds);
            Vec a = make(kA, ac, 1.0), b = make(kB, bc, 2.0);
            Vec fresh;
            ASSERT_EQ(c.op(a.get(), b.get(), fresh.get()), 0);

            Vec ra = make(kA, ac, 1.0);
            ASSERT_EQ(c.op(ra.get(), b.get(), ra.get()), 0) << what;
            EXPECT_EQ(ra.values(), fresh.values()) << what << " r == a";
            EXPECT_EQ(ra->delta, 1.5);

            Vec rb = make(kB, bc, 2.0);
            ASSERT_EQ(c.op(a.get(), rb.get(), rb.get()), 0) << what;
            EXPECT_EQ(rb.values(), fresh.values()) << what << " r == b";

            Borrowed lent(a);
            const std::vector<double> before = lent.block;
            ASSERT_EQ(c.op(&lent.v, b.get(), &lent.v), 0) << what;
            const Vec &got = fresh;
            ASSERT_EQ(lent.v.points, got->points);
            EXPECT_EQ(std::vector<double>(lent.v.data, lent.v.data + got.values().size()),
                      got.values())
                << what << " borrowed r == a";
            // The result needs capacity the borrowed record does not own: its samples were
            // copied out first and the caller's block is untouched.
            EXPECT_NE(lent.v.data, lent.block.data()) << what;
            EXPECT_EQ(lent.block, before) << what;
        }
    }
}

// r owns the block that an operand's record views: growing r moves the block, and the
// operand's samples are read from where they went.
TEST(Binary, OperandViewingTheResultsBlock)
{
    const struct {
        const char *name;
        BinOp op;
    } ops[] = {{"mul", dspb_mul}, {"sub", dspb_sub},     {"div", dspb_div},
               {"min", dspb_min}, {"inter", dspb_inter}, {"ritoc", dspb_ritoc}};
    for (const auto &c : ops) {
        // A complex b makes the real result complex; ritoc takes two real operands.
        const bool ritoc = c.op == dspb_ritoc;
        Vec b = ritoc ? Vec::real({4, 5, 6}) : Vec::cplx({{4, -1}, {5, 2}, {6, 0.5}});
        Vec a = Vec::real({1, 2, 3}), fresh;
        ASSERT_EQ(c.op(a.get(), b.get(), fresh.get()), 0) << c.name;

        Vec r = Vec::real({1, 2, 3});
        dsp_vector view;  // a record sharing r's block, owning none of it
        dsp_init(&view);
        view.data = r->data;
        view.points = 3;
        MovingRealloc moving;
        ASSERT_EQ(c.op(&view, b.get(), r.get()), 0) << c.name;
        EXPECT_EQ(r.values(), fresh.values()) << c.name;
    }
}

TEST(Binary, SquareOfItself)
{
    Vec z = Vec::cplx({{1, 2}, {-3, 0.5}});
    ASSERT_EQ(dspb_mul(z.get(), z.get(), z.get()), 0);
    EXPECT_EQ(z.at(0), cd(-3, 4));
    EXPECT_EQ(z.at(1), cd(8.75, -3));
}

TEST(Binary, DivisionByZero)
{
    struct Case {
        std::vector<cd> a, b;
        bool ac, bc;
        cd want;
    } cases[] = {
        {{0}, {0}, false, false, 0},
        {{-3}, {0}, false, false, H},
        {{{0, 0}}, {{0, 0}}, true, true, 0},
        {{{1, 0}}, {{0, 0}}, true, true, {H, H}},
        {{{0, -2}}, {{0, 0}}, true, true, {H, H}},
        {{{0, -2}}, {0}, true, false, {H, H}},
        {{{0, 0}}, {0}, true, false, 0},
        {{-5}, {{0, 0}}, false, true, {H, H}},
        {{0}, {{0, 0}}, false, true, 0},
        {{{1, 1}}, {{std::nan(""), 0}}, true, true, {H, H}},  // |b|^2 NaN: no quotient
        {{6}, {{0, 2}}, false, true, {0, -3}},
        {{{6, 4}}, {2}, true, false, {3, 2}},
    };
    for (const Case &c : cases) {
        Vec a = make(c.a, c.ac, 1), b = make(c.b, c.bc, 1), r;
        ASSERT_EQ(dspb_div(a.get(), b.get(), r.get()), 0);
        EXPECT_EQ(r.at(0), c.want) << c.a[0] << " / " << c.b[0];
    }
}

TEST(Binary, AddAndSubPadTheShorterOperand)
{
    Vec a3 = Vec::real({1, 2, 3}), b5 = Vec::real({10, 20, 30, 40, 50});
    Vec r;
    ASSERT_EQ(dspb_add(a3.get(), b5.get(), r.get()), 0);
    EXPECT_EQ(r.values(), (std::vector<double>{11, 22, 33, 40, 50}));
    ASSERT_EQ(dspb_sub(a3.get(), b5.get(), r.get()), 0);
    EXPECT_EQ(r.values(), (std::vector<double>{-9, -18, -27, -40, -50}));
    ASSERT_EQ(dspb_sub(b5.get(), a3.get(), r.get()), 0);
    EXPECT_EQ(r.values(), (std::vector<double>{9, 18, 27, 40, 50}));

    // Into the shorter operand, a real one facing a longer complex one.
    Vec z = Vec::cplx({{1, 1}, {2, 2}, {3, 3}, {4, 4}});
    Vec x = Vec::real({5, 6});
    ASSERT_EQ(dspb_sub(x.get(), z.get(), x.get()), 0);
    EXPECT_EQ(x.values(), (std::vector<double>{4, -1, 4, -2, -3, -3, -4, -4}));
}

TEST(Binary, UnequalLengthsLeaveTheResultAlone)
{
    const BinOp ops[] = {dspb_mul,   dspb_conj_mul, dspb_div,  dspb_min,  dspb_max,
                         dspb_inter, dspb_ritoc,    dspbs_dot, avg_add_03};
    for (BinOp op : ops) {
        Vec a = Vec::real({1, 2, 3}), b = Vec::real({1, 2, 3, 4});
        Vec r = Vec::cplx({{7, 8}});
        r->delta = 9;
        double *block = r->data;
        EXPECT_EQ(op(a.get(), b.get(), r.get()), -1);
        EXPECT_EQ(r->data, block);
        EXPECT_EQ(r->points, 1);
        EXPECT_EQ(r->complex, 1);
        EXPECT_EQ(r->delta, 9);
        EXPECT_EQ(r.values(), (std::vector<double>{7, 8}));
    }
}

TEST(Binary, MinMaxTiesAndGuard)
{
    // Real ties give b: told apart by the sign of zero.
    Vec pz = Vec::real({0.0}), nz = Vec::real({-0.0}), r;
    ASSERT_EQ(dspb_min(pz.get(), nz.get(), r.get()), 0);
    EXPECT_TRUE(std::signbit(r->data[0]));
    ASSERT_EQ(dspb_max(nz.get(), pz.get(), r.get()), 0);
    EXPECT_FALSE(std::signbit(r->data[0]));
    // Out-of-range components count as |z|^2 = H: NaN and 2e100 tie, and a tie gives b.
    Vec a = Vec::cplx({{std::nan(""), 0}, {std::nan(""), 0}, {3, 4}});
    Vec b = Vec::cplx({{1, 1}, {2e100, 0}, {0, -5}});
    ASSERT_EQ(dspb_min(a.get(), b.get(), r.get()), 0);
    EXPECT_EQ(r.at(0), cd(1, 1));
    EXPECT_EQ(r.at(1), cd(2e100, 0));
    EXPECT_EQ(r.at(2), cd(0, -5));
    ASSERT_EQ(dspb_max(a.get(), b.get(), r.get()), 0);
    EXPECT_TRUE(std::isnan(r.at(0).real()));
    EXPECT_EQ(r.at(1), cd(2e100, 0));
    EXPECT_EQ(r.at(2), cd(0, -5));
}

TEST(Binary, InterleaveAndRealImagToComplex)
{
    Vec a = Vec::real({1, 2, 3}), b = Vec::real({4, 5, 6}), r;
    ASSERT_EQ(dspb_inter(a.get(), b.get(), r.get()), 0);
    EXPECT_EQ(r.values(), (std::vector<double>{1, 4, 2, 5, 3, 6}));
    EXPECT_EQ(r->delta, 0.5);
    // In place, a real a with a complex b: 2n complex samples over a's 3 doubles.
    Vec z = Vec::cplx({{7, 8}, {9, 10}, {11, 12}});
    ASSERT_EQ(dspb_inter(a.get(), z.get(), a.get()), 0);
    EXPECT_EQ(a.values(), (std::vector<double>{1, 0, 7, 8, 2, 0, 9, 10, 3, 0, 11, 12}));
    EXPECT_EQ(a->points, 6);
    // The same from a borrowed block: only its 3 doubles are read.
    Vec src = Vec::real({1, 2, 3});
    Borrowed lent(src);
    ASSERT_EQ(dspb_inter(&lent.v, z.get(), &lent.v), 0);
    EXPECT_EQ(std::vector<double>(lent.v.data, lent.v.data + 12), a.values());

    Vec re = Vec::real({1, 2}), im = Vec::real({3, 4});
    ASSERT_EQ(dspb_ritoc(re.get(), im.get(), im.get()), 0);
    EXPECT_EQ(im.values(), (std::vector<double>{1, 3, 2, 4}));
    EXPECT_EQ(dspb_ritoc(re.get(), im.get(), r.get()), -1);  // im is complex now
}

TEST(Binary, PolynomialProduct)
{
    Vec a = Vec::real({1, 2}), b = Vec::real({1, 3}), r;
    ASSERT_EQ(dspb_pmul(a.get(), b.get(), r.get()), 0);
    EXPECT_EQ(r.values(), (std::vector<double>{1, 5, 6}));
    // Into an operand (computed aside), complex times real.
    Vec z = Vec::cplx({{0, 1}, {1, 0}});
    Vec c = Vec::real({2, 0, -1});
    ASSERT_EQ(dspb_pmul(z.get(), c.get(), c.get()), 0);
    EXPECT_EQ(c.values(), (std::vector<double>{0, 2, 2, 0, 0, -1, -1, 0}));
    Vec e;
    ASSERT_EQ(dspb_pmul(e.get(), a.get(), r.get()), 0);
    EXPECT_EQ(r->points, 0);
}

TEST(Binary, DotHasNoConjugation)
{
    Vec j = Vec::cplx({{0, 1}}), r;
    r->delta = 7;
    ASSERT_EQ(dspbs_dot(j.get(), j.get(), r.get()), 0);
    EXPECT_EQ(r->points, 1);
    EXPECT_EQ(r.at(0), cd(-1, 0));
    EXPECT_EQ(r->delta, 7);
    // Into a borrowed operand: every sample is summed, not just what one point keeps.
    Vec x = Vec::real({1, 2, 3}), y = Vec::real({4, 5, 6});
    Borrowed lent(x);
    ASSERT_EQ(dspbs_dot(&lent.v, y.get(), &lent.v), 0);
    EXPECT_EQ(lent.v.points, 1);
    EXPECT_EQ(lent.v.data[0], 32);
}

TEST(Binary, FailedAllocationLeavesAnEmptyResult)
{
    Vec a = Vec::cplx({{1, 2}, {3, 4}}), b = Vec::real({5, 6}), s = Vec::real({1});
    const std::vector<std::function<int(dsp_vector *)>> calls = {
        [&](dsp_vector *r) { return dspb_mul(a.get(), b.get(), r); },
        [&](dsp_vector *r) { return dspb_add(a.get(), s.get(), r); },
        [&](dsp_vector *r) { return dspb_inter(a.get(), b.get(), r); },
        [&](dsp_vector *r) { return dspb_ritoc(b.get(), b.get(), r); },
        [&](dsp_vector *r) { return dspb_pmul(a.get(), b.get(), r); },
        [&](dsp_vector *r) { return dspbs_dot(a.get(), b.get(), r); },
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        dsptest::FailingAllocator fail;
        dsp_vector r;
        dsp_init(&r);
        EXPECT_EQ(calls[i](&r), -1) << i;
        EXPECT_EQ(r.data, nullptr) << i;
        EXPECT_EQ(r.allocated, 0) << i;
        EXPECT_EQ(dsp_destroy(&r), 0);
    }
    // Growing an operand in place fails the same way.
    dsptest::FailingAllocator fail;
    dsp_vector y;
    dsp_init(&y);
    double block[2] = {1, 2};
    y.data = block;
    y.points = 2;
    EXPECT_EQ(dspb_mul(&y, a.get(), &y), -1);  // borrowed real made complex
    EXPECT_EQ(y.data, nullptr);
    EXPECT_EQ(block[1], 2);
    EXPECT_EQ(dsp_destroy(&y), 0);
}

TEST(Binary, RepeatedOperationAllocatesOnce)
{
    Vec a = Vec::cplx(std::vector<cd>(64, cd(1, 2))), b = Vec::cplx(std::vector<cd>(64, cd(3, 4)));
    Vec r;
    dsptest::CountingAllocator count;
    for (int pass = 0; pass < 4; ++pass) {
        ASSERT_EQ(dspb_mul(a.get(), b.get(), r.get()), 0);
        ASSERT_EQ(dspb_div(r.get(), b.get(), r.get()), 0);
        ASSERT_EQ(dspb_max(a.get(), r.get(), r.get()), 0);
    }
    EXPECT_EQ(count.calls(), 1);
}
