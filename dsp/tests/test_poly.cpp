// Polynomials: coefficients from roots, closed forms, single-root solvers, all roots, and the
// rejection of inputs no solver can work on.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <vector>

#include "dsp.h"
#include "test_util.h"

using dsptest::Vec;
using cd = std::complex<double>;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

std::vector<cd> roots_of(const Vec &v)
{
    std::vector<cd> r;
    for (int i = 0; i < v->points; ++i)
        r.push_back(v.at(i));
    return r;
}

// |p(r)| over sum |c_k| |r|^k: the backward error of a root, ~1e-16 for a good one.
double backward_error(const std::vector<double> &c, cd r)
{
    cd p = 0;
    double s = 0;
    for (size_t k = c.size(); k-- > 0;) {
        p = p * r + c[k];
        s = s * std::abs(r) + std::fabs(c[k]);
    }
    return s > 0 ? std::abs(p) / s : std::abs(p);
}

bool same_bits(const std::vector<double> &a, const std::vector<double> &b)
{
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

void expect_roots(const Vec &v, const std::vector<cd> &want, double tol)
{
    ASSERT_EQ(v->points, static_cast<int>(want.size()));
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(v.at(static_cast<int>(i)).real(), want[i].real(), tol) << i;
        EXPECT_NEAR(v.at(static_cast<int>(i)).imag(), want[i].imag(), tol) << i;
    }
}

}  // namespace

TEST(Poly, CoefficientsFromRoots)
{
    Vec v = Vec::real({1, 2});
    ASSERT_EQ(dspi_pztoc(v.get()), 0);
    EXPECT_EQ(v->complex, 0);
    EXPECT_EQ(v.values(), (std::vector<double>{2, -3, 1}));

    Vec z = Vec::cplx({{0, 1}, {0, -1}, {2, 0}});
    ASSERT_EQ(dspi_pztoc(z.get()), 0);  // (x^2 + 1)(x - 2)
    EXPECT_EQ(z->complex, 1);
    EXPECT_EQ(z.values(), (std::vector<double>{-2, 0, 1, 0, -2, 0, 1, 0}));

    Vec none;
    ASSERT_EQ(dspi_pztoc(none.get()), 0);
    EXPECT_EQ(none.values(), (std::vector<double>{1}));

    // Borrowed roots: the caller's block is read, never written.
    double caller[2] = {3, -1};
    dsp_vector b;
    dsp_init(&b);
    b.data = caller;
    b.points = 2;
    ASSERT_EQ(dspi_pztoc(&b), 0);
    EXPECT_EQ(b.points, 3);
    EXPECT_EQ(b.data[0], -3);
    EXPECT_EQ(b.data[1], -2);
    EXPECT_EQ(b.data[2], 1);
    EXPECT_EQ(caller[0], 3);
    dsp_destroy(&b);
}

TEST(Poly, ClosedForms)
{
    struct Case {
        const char *name;
        std::vector<double> c;
        bool complex;
        std::vector<cd> want;
    };
    const double h = 0.8660254037844386;
    const std::vector<Case> cases = {
        {"constant", {5}, false, {}},
        {"empty", {}, false, {}},
        {"linear", {1, 1}, false, {-1}},
        {"vanishing linear", {5, 0}, false, {}},
        {"quadratic", {2, -3, 1}, false, {1, 2}},
        {"quadratic leading zeros", {2, -3, 1, 0, 0, 0}, false, {1, 2}},
        {"quadratic double root", {1, -2, 1}, false, {1, 1}},
        {"quadratic complex", {1, 0, 1}, true, {{0, -1}, {0, 1}}},
        {"quadratic scaled", {-8, 2, 4}, false, {-1.6861406616345072, 1.1861406616345072}},
        {"cubic q = 0", {-6, 11, -6, 1}, false, {1, 2, 3}},
        {"cubic triple root", {-1, 3, -3, 1}, false, {1, 1, 1}},
        {"cubic one real", {-1, 0, 0, 1}, true, {{1, 0}, {-0.5, -h}, {-0.5, h}}},
        {"quartic", {24, -50, 35, -10, 1}, false, {1, 2, 3, 4}},
        {"quartic biquadratic", {4, 0, 5, 0, 1}, true, {{0, -1}, {0, 1}, {0, -2}, {0, 2}}},
        {"quartic mixed", {-2, 3, -3, 3, -1, 0}, true, {{1, 0}, {2, 0}, {0, -1}, {0, 1}}},
        {"quintic", {-120, 274, -225, 85, -15, 1}, false, {1, 2, 3, 4, 5}},
        {"quintic mixed",
         {-6, 11, -12, 12, -6, 1},
         true,
         {{1, 0}, {2, 0}, {3, 0}, {0, -1}, {0, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Vec coef = Vec::real(c.c), r;
        ASSERT_EQ(dsps_proots(coef.get(), r.get()), 0);
        EXPECT_EQ(r->complex != 0, c.complex);
        expect_roots(r, c.want, 1e-7);  // the double and triple roots are only this good
    }
    // A double root may come out as a pair with a vanishing imaginary part.
    Vec c3 = Vec::real({-4, 8, -5, 1}), r3;
    ASSERT_EQ(dsps_proots(c3.get(), r3.get()), 0);
    ASSERT_EQ(r3->points, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(std::abs(r3.at(i) - (i == 0 ? 1.0 : 2.0)), 0, 1e-7) << r3.at(i);
    // In place.
    Vec q = Vec::real({2, -3, 1});
    ASSERT_EQ(dsps_proots(q.get(), q.get()), 0);
    EXPECT_EQ(q.values(), (std::vector<double>{1, 2}));
}

// Closed forms on coefficients spread over many decades: Ferrari's resolvent root must be
// chosen with a rounding allowance that scales with its terms, and the cancelling closed-form
// values are refined.
TEST(Poly, ClosedFormsOnSpreadCoefficients)
{
    const std::vector<std::vector<double>> cases = {
        {1.0087970147e-04, -2.2868645891e-04, 3.9237502538e+04, 4.0561484277e-06, 5.4093327006e+00},
        {-1.1405283004636062e-04, 2.1011250021331301e+02, -2.6519116993990310e+03,
         4.3919977499182545e+00},
        {4.33421112134025e-06, -1.7864782790952698e-05, 124195.78378593687, 2.1205615548518324e-06,
         -1.255924077584018e-05},
        {1e-6, -1e3, 1e6, 1},
        {3e-8, 2e-3, 1e4, -2e5, 1e-2, 7},
    };
    for (const auto &c : cases) {
        Vec coef = Vec::real(c), r;
        ASSERT_EQ(dsps_proots(coef.get(), r.get()), 0);
        ASSERT_EQ(r->points, static_cast<int>(c.size()) - 1);
        for (const cd &z : roots_of(r))
            EXPECT_LT(backward_error(c, z), 1e-14) << z;
    }
}

TEST(Poly, SingleRoots)
{
    Vec c = Vec::real({-2, 0, 1}), r;
    ASSERT_EQ(dsps_psolve(c.get(), r.get(), 1.0), 0);
    EXPECT_EQ(r->points, 1);
    EXPECT_EQ(r->complex, 0);
    EXPECT_NEAR(r->data[0], 1.4142135623730951, 4e-16);
    ASSERT_EQ(dsps_psolve(c.get(), r.get(), -5.0), 0);
    EXPECT_NEAR(r->data[0], -1.4142135623730951, 4e-16);
    ASSERT_EQ(dsps_psolve(c.get(), r.get(), 1e300), 0);  // start clamped into the bounds
    EXPECT_NEAR(std::fabs(r->data[0]), 1.4142135623730951, 4e-16);

    Vec none = Vec::real({1, 0, 1});
    EXPECT_EQ(dsps_psolve(none.get(), r.get(), 0.0), -1);
    EXPECT_EQ(r->points, 1);
    EXPECT_EQ(r->data[0], 0);

    Vec triple = Vec::real({-1, 3, -3, 1});  // (x - 1)^3
    ASSERT_EQ(dsps_psolve(triple.get(), r.get(), 5.0), 0);
    EXPECT_NEAR(r->data[0], 1, 1e-5);

    ASSERT_EQ(dsps_pcsolve(none.get(), r.get(), 0.0, 0.0), 0);
    EXPECT_EQ(r->complex, 1);
    EXPECT_EQ(r->points, 1);
    EXPECT_NEAR(std::abs(r.at(0)), 1, 1e-15);
    EXPECT_EQ(r.at(0).real(), 0);

    // A real root comes back real; at 0 of a polynomial with c[0] = 0 as well.
    Vec lin = Vec::real({-3, 1});
    ASSERT_EQ(dsps_pcsolve(lin.get(), lin.get(), 0.5, 2.0), 0);
    EXPECT_EQ(lin->complex, 0);
    EXPECT_NEAR(lin->data[0], 3, 1e-15);
    Vec sq = Vec::real({0, 0, 1});
    ASSERT_EQ(dsps_pcsolve(sq.get(), r.get(), 0.0, 0.0), 0);
    EXPECT_EQ(r->complex, 0);
    EXPECT_EQ(r->data[0], 0);
}

TEST(Poly, AllRoots)
{
    Vec v = Vec::real({6, -5, 1});
    ASSERT_EQ(dspi_proots(v.get()), 0);
    EXPECT_EQ(v->complex, 1);
    expect_roots(v, {2, 3}, 1e-15);

    Vec sq = Vec::real({0, 0, 1});
    ASSERT_EQ(dspi_proots(sq.get()), 0);
    expect_roots(sq, {0, 0}, 0);

    // The zero polynomial vanishes everywhere: refused, vector unchanged.
    Vec zero = Vec::real({0, 0, 0});
    EXPECT_EQ(dspi_proots(zero.get()), -1);
    EXPECT_EQ(zero->points, 3);
    EXPECT_EQ(zero->complex, 0);
    Vec out;
    EXPECT_EQ(dsps_proots(zero.get(), out.get()), -1);
    EXPECT_EQ(out->points, 0);
    Vec constant = Vec::real({4, 0, 0});
    ASSERT_EQ(dspi_proots(constant.get()), 0);
    EXPECT_EQ(constant->points, 0);

    // Two complex pairs: sorted by magnitude, pairs exactly conjugate.
    const std::vector<double> c = {10, -2, 5, 2, 1};
    Vec q = Vec::real(c);
    ASSERT_EQ(dspi_proots(q.get()), 0);
    ASSERT_EQ(q->points, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_LT(backward_error(c, q.at(i)), 1e-15);
        if (i > 0) {
            EXPECT_LE(std::norm(q.at(i - 1)), std::norm(q.at(i)));
        }
    }
    for (int i = 0; i < 4; ++i) {
        bool has_conjugate = false;
        for (int j = 0; j < 4; ++j)
            has_conjugate |= q.at(j) == std::conj(q.at(i));
        EXPECT_TRUE(has_conjugate) << q.at(i);
        EXPECT_NE(q.at(i).imag(), 0);
    }
}

// Coefficients over many decades: the tolerance that scales with the spread must not pass a
// complex root as real, deflation must stay stable for large roots, and the later roots are
// refined against the original polynomial.
TEST(Poly, AllRootsOnSpreadCoefficients)
{
    const std::vector<std::vector<double>> cases = {
        {-3.1960e+02, 6.7466e+01, 2.7380e-01, -1.4507e+04, 8.1378e-09, -1.5155e+07, 3.0233e-07,
         2.8636e+03, -7.5113e-07, -7.6867e-09},
        {-3.3498e+02, 8.4004e+06, -2.5075e+00, 7.3213e-08, -6.5819e-03, -7.5129e+02, -1.5022e-06,
         -2.5005e+00, 3.4880e-03, -2.2365e-08},
        {-1.0472e-06, 2.1353e-02, -6.2799e+05, 1.2332e-02},
        {2.1282e-06, -7.6728e-04, -3.5538e+05, 6.3651e-05, 7.0970e-04, -1.3477e+07, -7.2043e-01,
         -6.8740e+02, -2.0182e+07, -4.2032e+05, 1.8700e-08},
    };
    for (const auto &c : cases) {
        Vec v = Vec::real(c);
        ASSERT_EQ(dspi_proots(v.get()), 0);
        ASSERT_EQ(v->points, static_cast<int>(c.size()) - 1);
        for (const cd &z : roots_of(v))
            EXPECT_LT(backward_error(c, z), 1e-14) << z;
    }
}

// Roots far from unit size (x^3 = 1e20, |x| = 4.6e6; x^2 = -1e-30) from unit-sized starts.
TEST(Poly, AllRootsFarFromUnitSize)
{
    for (const auto &c : std::vector<std::vector<double>>{{-1e20, 0, 0, 1}, {1e-30, 0, 1}}) {
        Vec v = Vec::real(c);
        ASSERT_EQ(dspi_proots(v.get()), 0);
        ASSERT_EQ(v->points, static_cast<int>(c.size()) - 1);
        const double mag = std::pow(std::fabs(c[0]), 1.0 / static_cast<double>(c.size() - 1));
        for (const cd &z : roots_of(v)) {
            EXPECT_NEAR(std::abs(z), mag, 1e-14 * mag) << z;
            EXPECT_LT(backward_error(c, z), 1e-15) << z;
        }
    }
}

// After deflation the last factor is x - 1.5 up to an ulp: its root, one ulp from the exact
// one, fails the spread-scaled residual test and must pass as residual at rounding level.
TEST(Poly, AllRootsWithAnUlpOffLastFactor)
{
    const std::vector<double> c = {
        -2.9131199999999993, -11.715719999999997, -15.6433, -5.146000000000001, 5.28, 4.6, 1.0};
    Vec v = Vec::real(c);
    ASSERT_EQ(dspi_proots(v.get()), 0);
    ASSERT_EQ(v->points, 6);
    for (const cd &z : roots_of(v))
        EXPECT_LT(backward_error(c, z), 1e-15) << z;
}

// A cluster of six equal roots: the iteration wanders in a cloud of radius ~2^(-52/6) and
// never settles; its best point is accepted when |p| is at the rounding level.
TEST(Poly, AllRootsOfAMultipleRoot)
{
    std::vector<double> r = {1.3, 1.3, 1.3, 1.3, 1.3, 1.3, 2.0, -1.8, -0.6, 0.7, 1.6, 0.4};
    Vec v = Vec::real(r);
    ASSERT_EQ(dspi_pztoc(v.get()), 0);
    const std::vector<double> c = v.values();
    ASSERT_EQ(dspi_proots(v.get()), 0);
    ASSERT_EQ(v->points, 12);
    int near_cluster = 0;
    for (const cd &z : roots_of(v)) {
        EXPECT_LT(backward_error(c, z), 1e-14) << z;
        near_cluster += std::abs(z - 1.3) < 0.02;
    }
    EXPECT_EQ(near_cluster, 6);
}

TEST(Poly, BadInputIsRejectedUnchanged)
{
    const std::vector<std::vector<double>> bad = {{kNaN, 1, 2}, {1, kInf, 2}, {1, 2, -kInf},
                                                  {0, 0, 0},    {},           {3}};
    for (const auto &c : bad) {
        Vec coef = Vec::real(c);
        Vec out = Vec::real({9, 9});
        EXPECT_EQ(dsps_psolve(coef.get(), out.get(), 0.0), -1);
        EXPECT_EQ(dsps_pcsolve(coef.get(), out.get(), 0.0, 0.0), -1);
        EXPECT_EQ(out.values(), (std::vector<double>{9, 9}));
        EXPECT_TRUE(same_bits(coef.values(), c));
    }
    for (const auto &c : std::vector<std::vector<double>>{{kNaN, 1, 2}, {1, kInf, 2}}) {
        Vec coef = Vec::real(c), out = Vec::real({9});
        EXPECT_EQ(dsps_proots(coef.get(), out.get()), -1);
        EXPECT_EQ(out.values(), (std::vector<double>{9}));
        EXPECT_EQ(dspi_proots(coef.get()), -1);
        EXPECT_EQ(coef->complex, 0);
        EXPECT_TRUE(same_bits(coef.values(), c));
    }
    // Complex coefficients everywhere but in dspi_pztoc; more than 6 for the closed forms.
    Vec cx = Vec::cplx({{1, 0}, {1, 0}}), out = Vec::real({9});
    EXPECT_EQ(dsps_proots(cx.get(), out.get()), -1);
    EXPECT_EQ(dsps_psolve(cx.get(), out.get(), 0.0), -1);
    EXPECT_EQ(dsps_pcsolve(cx.get(), out.get(), 0.0, 0.0), -1);
    EXPECT_EQ(dspi_proots(cx.get()), -1);
    EXPECT_EQ(cx->points, 2);
    EXPECT_EQ(cx->complex, 1);
    Vec seven = Vec::real({1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(dsps_proots(seven.get(), out.get()), -1);
    EXPECT_EQ(out.values(), (std::vector<double>{9}));
}

// Finite but hostile coefficients: every call returns (0 or -1) and never traps; a success
// delivers the full set of roots.
TEST(Poly, SolversTerminateOnHostileInput)
{
    const std::vector<std::vector<double>> cases = {
        {1e308, 1, -1e308},
        {1e-308, 0, 1e308},
        {5e-324, 1},
        {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
         0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
        {1e300, -1e-300, 1e300, -1e-300, 1e300},
        {1, -1e200, 1e-200, 1},
        {-1, 1e150, -1e-150, 1e150, 1},
    };
    for (const auto &c : cases) {
        const int degree = static_cast<int>(c.size()) - 1;
        Vec coef = Vec::real(c), r;
        const int rc1 = dsps_psolve(coef.get(), r.get(), 0.5);
        const int rc2 = dsps_pcsolve(coef.get(), r.get(), 0.5, 0.5);
        EXPECT_TRUE(rc1 == 0 || rc1 == -1);
        EXPECT_TRUE(rc2 == 0 || rc2 == -1);
        if (c.size() <= 6) {
            const int rc3 = dsps_proots(coef.get(), r.get());
            EXPECT_TRUE(rc3 == 0 || rc3 == -1);
        }
        Vec all = Vec::real(c);
        const int rc = dspi_proots(all.get());
        if (rc == 0) {
            EXPECT_EQ(all->points, degree);
        } else {
            EXPECT_EQ(all.values(), c);
        }
    }
}

TEST(Poly, AllocationFailure)
{
    Vec c = Vec::real({-2, 0, 1});
    Vec z = Vec::real({1, 2});
    dsptest::FailingAllocator fail;
    Vec r;
    EXPECT_EQ(dsps_proots(c.get(), r.get()), -1);
    EXPECT_EQ(dsps_psolve(c.get(), r.get(), 1.0), -1);
    EXPECT_EQ(dsps_pcsolve(c.get(), r.get(), 1.0, 0.0), -1);
    EXPECT_EQ(dspi_pztoc(z.get()), -1);
}
