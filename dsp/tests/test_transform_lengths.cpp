// The transforms at every length: each length from 1 to 4096 forward and inverse against a
// long-double reference, and every length 2^a 3^b 5^c 7^d up to 2^20 forward then inverse. A
// failing length prints one line; the figures of the worst lengths go to the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "dsp.h"
#include "test_util.h"
#include "transform_ref.h"

using dsptest::cld;
using dsptest::ref_dft;
using dsptest::rel_rms_ld;
using dsptest::Vec;
using cd = std::complex<double>;

namespace {

// The reference is slow under sanitizers and emulators: there the lengths stop at 600 and 2^16.
// Cross builds define DSP_TEST_EMULATED; a host binary run under an emulator is told by the
// environment (RF_TEST_EMULATED=1).
bool shortened()
{
#if defined(__SANITIZE_ADDRESS__) || defined(DSP_TEST_EMULATED)
    return true;
#else
    const char *e = std::getenv("RF_TEST_EMULATED");
    return e != nullptr && *e != '\0' && *e != '0';
#endif
}
const int kEveryLengthTop = shortened() ? 600 : 4096;
const int kRoundTripTop = shortened() ? 1 << 16 : 1 << 20;

constexpr double kEps = 2.220446049250313e-16;  // 2^-52

// Uniform values in (-1, 1) from a 64-bit linear congruential generator (cheap enough for the
// 2.7e8 points of the round trips).
struct Lcg {
    unsigned long long s;
    double next()
    {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(static_cast<long long>(s >> 11) - (1LL << 52)) * kEps;
    }
};

std::vector<cd> random_complex(int n, unsigned long long seed)
{
    Lcg g{seed * 2654435761ULL + 1};
    std::vector<cd> z(n);
    for (cd &c : z) {
        const double re = g.next();
        c = cd(re, g.next());
    }
    return z;
}

std::vector<cd> spectrum_of(const Vec &v)
{
    std::vector<cd> z(v->points);
    for (int i = 0; i < v->points; ++i)
        z[i] = v.at(i);
    return z;
}

// Errors in units of log2(n + 1) 2^-52, the worst length of each kind.
struct Worst {
    const char *what;
    double units = 0;
    int n = 0;
    void add(double err, int len)
    {
        const double u = err / (std::log2(len + 1.0) * kEps);
        if (u > units) {
            units = u;
            n = len;
        }
    }
};

}  // namespace

// Limit: 0.5 log2(n + 1) 2^-52 relative RMS, five times the error of the power-of-two
// lengths and twice that of the worst chirp-z lengths; a wrong twiddle or index gives O(1).
TEST(TransformLengths, EveryLengthUpTo4096AgainstLongDouble)
{
    constexpr double kUnits = 0.5;
    Worst worst[] = {{"complex forward"}, {"complex inverse"}, {"real forward"}, {"real inverse"}};
    int failures = 0;
    auto check = [&](int kind, int n, double err) {
        worst[kind].add(err, n);
        const double limit = kUnits * std::log2(n + 1.0) * kEps;
        if (!(err <= limit)) {
            std::printf("length %d: %s error %.3g, limit %.3g\n", n, worst[kind].what, err, limit);
            ++failures;
        }
    };
    for (int n = 1; n <= kEveryLengthTop; ++n) {
        const std::vector<cd> x = random_complex(n, n);
        const std::vector<cld> xl(x.begin(), x.end());
        // The inverse is the forward transform read backwards, times n:
        // sum_t x[t] e^(+2 pi j k t / n) = sum_t x[t] e^(-2 pi j (n - k) t / n).
        const std::vector<cld> forward = ref_dft(xl, false);
        std::vector<cld> backward(n);
        for (int k = 0; k < n; ++k)
            backward[k] = forward[(n - k) % n] * static_cast<long double>(n);
        for (int inverse = 0; inverse <= 1; ++inverse) {
            Vec v = Vec::cplx(x);
            ASSERT_EQ(dspi_dft(v.get(), inverse), 0) << n;
            check(inverse, n, rel_rms_ld(spectrum_of(v), inverse ? backward : forward));
        }
        // Real forward: the one-sided spectrum of the real parts, (X[k] + conj X[n - k]) / 2.
        std::vector<double> r(n);
        for (int i = 0; i < n; ++i)
            r[i] = x[i].real();
        Vec f = Vec::real(r);
        ASSERT_EQ(dspi_rdft(f.get()), 0) << n;
        ASSERT_EQ(f->points, n / 2 + 1);
        std::vector<cld> want(n / 2 + 1);
        for (int k = 0; k <= n / 2; ++k)
            want[k] = (forward[k] + std::conj(forward[(n - k) % n])) / 2.0L;
        check(2, n, rel_rms_ld(n == 1 ? std::vector<cd>{f.at(0)} : spectrum_of(f), want));
        // Real inverse of a one-sided spectrum (the imaginary parts of the bins that have no
        // mirror are ignored): the real parts of the inverse of its Hermitian completion.
        if (n >= 2) {
            const int p = n / 2 + 1;
            std::vector<cd> y(x.begin(), x.begin() + p);
            std::vector<cld> full(n);
            for (int k = 0; k < n; ++k) {
                const int m = k < p ? k : n - k;
                const bool alone =
                    m == 0 || 2 * m == n;  // no mirror: its imaginary part is ignored
                full[k] = cld(y[m].real(), alone ? 0.0L : (k < p ? 1 : -1) * y[m].imag());
            }
            const std::vector<cld> ahead = ref_dft(full, false);
            std::vector<cld> back(n);
            for (int k = 0; k < n; ++k)
                back[k] = ahead[(n - k) % n] * static_cast<long double>(n);
            Vec s = Vec::cplx(y);
            ASSERT_EQ(dspi_irdft(s.get(), n % 2), 0) << n;
            ASSERT_EQ(s->points, n);
            std::vector<cd> got(n);
            std::vector<cld> wantr(n);
            for (int i = 0; i < n; ++i) {
                got[i] = s->data[i];
                wantr[i] = back[i].real();
            }
            check(3, n, rel_rms_ld(got, wantr));
        }
    }
    for (const Worst &w : worst)
        std::printf("worst %s: length %d, %.3f x log2(N + 1) 2^-52\n", w.what, w.n, w.units);
    EXPECT_EQ(failures, 0);
}

TEST(TransformLengths, SmoothLengthsRoundTripUpTo2e20)
{
    constexpr double kUnits = 1.0;
    std::vector<int> lengths;
    for (long long a = 1; a <= kRoundTripTop; a *= 2)
        for (long long b = a; b <= kRoundTripTop; b *= 3)
            for (long long c = b; c <= kRoundTripTop; c *= 5)
                for (long long d = c; d <= kRoundTripTop; d *= 7)
                    if (d >= 2)
                        lengths.push_back(static_cast<int>(d));
    std::sort(lengths.begin(), lengths.end());
    Worst worst{"round trip"};
    int failures = 0;
    long long held = 0;
    std::vector<double> x;
    Vec v = Vec::cplx({});
    for (int n : lengths) {
        Lcg g{7ULL * n};
        x.resize(2 * static_cast<size_t>(n));
        for (double &d : x)
            d = g.next();
        v->points = n;
        v->complex = 1;
        ASSERT_EQ(dsp_alloc(v.get()), 0);
        std::copy(x.begin(), x.end(), v->data);
        ASSERT_EQ(dspi_dft(v.get(), 0), 0) << n;
        ASSERT_EQ(dspi_dft(v.get(), 1), 0) << n;
        double num = 0, den = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            const double d = v->data[i] - x[i];
            num += d * d;
            den += x[i] * x[i];
        }
        const double err = std::sqrt(num / den);
        worst.add(err, n);
        const double limit = kUnits * std::log2(n + 1.0) * kEps;
        if (!(err <= limit)) {
            std::printf("length %d: round-trip error %.3g, limit %.3g\n", n, err, limit);
            ++failures;
        }
        held += n;
        if (held > (1 << 22)) {  // the plans held so far: about 150 MiB
            dsp_free_internal();
            held = 0;
        }
    }
    std::printf("%zu lengths; worst: length %d, %.3f x log2(N + 1) 2^-52\n", lengths.size(),
                worst.n, worst.units);
    EXPECT_EQ(failures, 0);
}
