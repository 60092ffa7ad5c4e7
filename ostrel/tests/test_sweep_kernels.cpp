// The sweep's vector passes: the logarithm's accuracy against long double, and every kernel
// path against the portable twins.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "sweep_kernels.h"

namespace {

// The tests hold the logarithm and the kernel tables to two standards: log_scalar is measured
// against the long double logarithm, and the tables returned by paths() are compared with the
// scalar functions through same(). The portable table is always listed, the AVX2 one only when it
// is built in and kernels_avx2() reports it, so a machine without it tests fewer paths and still
// passes. Each kernel gets the same input as its scalar twin and a prefilled output, and the whole
// buffer is compared so that a stray write shows.
std::vector<std::pair<const char *, const ostrel::SweepKernels *>> paths()
{
    std::vector<std::pair<const char *, const ostrel::SweepKernels *>> p = {
        {"base", &ostrel::base::sweep_kernels}};
#if defined(RF_DISPATCH_AVX2)
    if (ostrel::kernels_avx2())
        p.push_back({"avx2", &ostrel::avx2::sweep_kernels});
#endif
    return p;
}

// Compares bits, so 0.0 and -0.0 differ and a NaN equals only a NaN with the same payload. Callers
// that accept any NaN test for it separately.
bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// Under 1 ulp of the exact logarithm over the whole normal range, around 1 (where the series
// does the work) and at the boundaries of the mantissa's two forms; exact at 1 and at
// infinity, NaN kept.
TEST(SweepKernels, LogarithmWithinOneUlp)
{
    std::mt19937_64 g(11);
    std::uniform_real_distribution<double> near(0.5, 2.0);
    std::vector<double> xs = {1.0,
                              2.0,
                              0.5,
                              std::sqrt(2.0),
                              std::sqrt(0.5),
                              1.4,
                              0.7,
                              1e-17,
                              std::numeric_limits<double>::min(),
                              std::numeric_limits<double>::max()};
    for (int i = 0; i < 200000; ++i) {
        // The mask clears the sign and the lowest exponent bit. The biased exponent then stays at
        // or below 2046, so the bits never form infinity or NaN; zero and subnormal values can
        // still occur and are dropped by the test against min().
        const std::uint64_t u = g() & 0x7fefffffffffffffULL;
        double x;
        std::memcpy(&x, &u, sizeof x);
        if (x >= std::numeric_limits<double>::min())
            xs.push_back(x);
        xs.push_back(near(g));
        // Crowds values around 1, where the logarithm nearly vanishes and relative error is
        // hardest to keep small: the offset lies within 0.75 either way and is scaled down by up
        // to 2^-49, a few units in the last place of 1.
        xs.push_back(1.0 + std::ldexp(near(g) - 1.25, -static_cast<int>(g() % 50)));
    }
    // Where long double is only double (32-bit ARM) the reference is itself rounded, by up to
    // half a unit.
    const double limit = LDBL_MANT_DIG > DBL_MANT_DIG ? 1.0 : 1.5;
    double worst = 0.0;
    for (double x : xs) {
        const long double exact = std::log(static_cast<long double>(x));
        const double e = static_cast<double>(exact);
        // The unit is the gap from |e| to the next double, for example 2^-53 for log(2) = 0.693.
        // At x = 1 the logarithm is 0, and the smallest subnormal takes its place to avoid a
        // division by zero.
        const double ulp = e == 0.0 ? std::numeric_limits<double>::denorm_min()
                                    : std::nextafter(std::fabs(e), INFINITY) - std::fabs(e);
        const double err =
            static_cast<double>(std::fabs(ostrel::base::log_scalar(x) - exact)) / ulp;
        worst = std::max(worst, err);
        ASSERT_LT(err, limit) << std::hexfloat << x;
    }
    EXPECT_EQ(ostrel::base::log_scalar(1.0), 0.0);
    EXPECT_EQ(ostrel::base::log_scalar(INFINITY), INFINITY);
    EXPECT_TRUE(std::isnan(ostrel::base::log_scalar(NAN)));
    RecordProperty("worst_ulp", std::to_string(worst));
}

TEST(SweepKernels, EveryPathMatchesThePortableTwins)
{
    std::mt19937 g(3);
    std::normal_distribution<double> normal;
    // Levels over 40 decades, some below the floor, zeros, NaN and infinity; odd lengths.
    const int n = 1003;
    std::vector<double> x(n);
    for (double &v : x)
        v = std::pow(10.0, 4.0 * normal(g));
    x[3] = 0.0;
    x[10] = NAN;
    x[11] = INFINITY;
    x[12] = 1e-30;
    x[13] = -1.0;
    // Turns a natural logarithm into decibels of power: 4.3429 * ln(100) = 20.
    const double perLn = 10.0 / std::log(10.0);
    std::vector<double> a(2 * 700), w(700);
    for (double &v : a)
        v = normal(g);
    for (double &v : w)
        v = normal(g);
    // The comparison is by bits, so a kernel that loses the sign of a negative zero fails here.
    a[5] = -0.0;
    a[7] = NAN;
    for (const auto &[name, k] : paths()) {
        // The short lengths end before, at and just after one vector of four doubles. 1003 = 4 *
        // 250 + 3 runs many full vectors and then a tail of three.
        for (int len : {0, 1, 2, 3, 4, 5, 1003}) {
            // Both buffers start at 7 and are compared over all n entries, so a write past len
            // differs from the scalar result.
            std::vector<double> want(n, 7.0), got(n, 7.0);
            ostrel::base::to_db_scalar(x.data(), len, perLn, 0.5, 1e-17, want.data());
            k->to_db(x.data(), len, perLn, 0.5, 1e-17, got.data());
            for (int i = 0; i < n; ++i)
                ASSERT_TRUE(same(got[i], want[i]) || (std::isnan(got[i]) && std::isnan(want[i])))
                    << name << " length " << len << " [" << i << "]";
        }
        // In place, as the sweep converts its bins.
        std::vector<double> in_place = x, want_all(n);
        ostrel::base::to_db_scalar(x.data(), n, perLn, 0.0, 1e-17, want_all.data());
        k->to_db(in_place.data(), n, perLn, 0.0, 1e-17, in_place.data());
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(same(in_place[i], want_all[i]) || (std::isnan(in_place[i]) && i == 10));
        for (bool conj : {false, true})
            for (bool window : {false, true})
                for (auto [len, front, total] : {std::tuple{700, 0, 700}, std::tuple{699, 3, 1024},
                                                 std::tuple{1, 0, 2}, std::tuple{5, 2, 9}}) {
                    std::vector<double> want(2 * total, 9.0), got(2 * total, 9.0);
                    const double *wp = window ? w.data() : nullptr;
                    ostrel::base::place_scalar(a.data(), wp, len, front, total, conj, want.data());
                    k->place(a.data(), wp, len, front, total, conj, got.data());
                    for (int i = 0; i < 2 * total; ++i)
                        ASSERT_TRUE(same(got[i], want[i]) ||
                                    (std::isnan(got[i]) && std::isnan(want[i])))
                            << name << " conj " << conj << " window " << window << " length " << len
                            << " [" << i << "]";
                    // The kernels are only compared with the scalar twin, so this checks the twin
                    // itself: padding gives 0, otherwise the first real part times its weight.
                    // Conjugation does not touch real parts.
                    EXPECT_EQ(want[0], front > 0 ? 0.0 : a[0] * (window ? w[0] : 1.0));
                }
    }
}
