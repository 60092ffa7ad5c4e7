// Simulated signals: the description, the draw order of the random numbers, bursts, mirror
// copies and refused input.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "object.h"
#include "ostrel.h"
#include "random15.h"
#include "simulation.h"

namespace sim = ostrel::simulation;

namespace {

double draw() { return ostrel::rand15() * 0.00003051850947599719 - 0.5; }

class SimSignal : public testing::Test {
protected:
    void TearDown() override { sim::release(); }
};

}  // namespace

TEST_F(SimSignal, RefusedInputWritesNothing)
{
    struct Case {
        bool null_out;
        int count;
        double rate;
        int burst;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {{true, 8, 1e6, 0},    {false, 0, 1e6, 0},
                          {false, -3, 1e6, 0},  {false, INT_MAX / 2 + 1, 1e6, 0},
                          {false, 8, 0.0, 0},   {false, 8, -1e6, 4},
                          {false, 8, nan, 0},   {false, 8, inf, 4},
                          {false, 8, -inf, 0},  {false, 8, 5e-324, 4},
                          {false, 8, 2e-321, 0}};
    for (const Case &k : cases) {
        std::vector<double> out(16, 42.0);
        genSimSignal(k.null_out ? nullptr : out.data(), 1000.0, k.rate, true, k.count, 1.0, false,
                     0.0, nullptr, k.burst);
        EXPECT_EQ(out, std::vector<double>(16, 42.0)) << k.count << " " << k.rate;
    }
    EXPECT_EQ(sim::signal(), nullptr);
}

TEST_F(SimSignal, DescriptionFromTheArguments)
{
    struct Case {
        double freq, rate;
        bool complex;
        int burst;
        int kind, length, f, noise, phase, b;
    };
    // clang-format off
    const Case cases[] = {
        {250.0, 1000.0, false, 0, 1, 16, 250, 10, 10, 0},
        {0.1234e6, 1e6, false, 0, 1, 16, 123, 10, 10, 0},
        {-0.1234e6, 1e6, true, 0, 4, 16, -123, 10, 10, 0},
        {1e5, 1e6, true, 4, 4, 16, 100, 35, 35, 4},  // 1 - trunc(-5 ln 1000) = 35
        {1e5, 1e6, false, 4, 1, 16, 100, 35, 35, 4},  // the real tone takes that level too
        {0.6e6, 1e6, true, 0, 0, 32, 0, 10, 1, 0},
        {0.5e6, 1e6, false, 3, 0, 32, 0, 35, 1, 0},
        // Tiny rates taken: 1 - trunc(-5 ln 1e-303) and 1 - trunc(-5 ln 3e-321).
        {1e-301, 1e-300, true, 4, 4, 16, 100, -3487, -3487, 4},
        {1e-319, 3e-318, true, 4, 4, 16, 33, -3689, -3689, 4},
    };
    // clang-format on
    for (const Case &k : cases) {
        std::vector<double> out(32);
        genSimSignal(out.data(), k.freq, k.rate, k.complex, 16, 1.0, false, 0.0, nullptr, k.burst);
        ASSERT_NE(sim::signal(), nullptr);
        const ostrel::SignalDescription &d = sim::signal()->description();
        EXPECT_EQ(d.kind, k.kind) << k.freq;
        EXPECT_EQ(d.length, k.length) << k.freq;
        EXPECT_EQ(d.sampleRate, 1000);
        EXPECT_EQ(d.frequency, k.f) << k.freq;
        EXPECT_EQ(d.noise, k.noise) << k.freq;
        EXPECT_EQ(d.phaseNoise, k.phase) << k.freq;
        EXPECT_EQ(d.burst, k.b) << k.freq;
        EXPECT_EQ(sim::signal()->points(), 16);
        EXPECT_EQ(sim::signal()->isComplex(), k.complex);
        EXPECT_DOUBLE_EQ(sim::signal()->xStep(), 0.001);
        for (double x : out)
            ASSERT_TRUE(std::isfinite(x)) << k.freq;
    }
    EXPECT_STREQ(ostrel::registry::name(sim::signal()->registryIndex()), "SimSigVec");
}

// The generators draw their random numbers in a fixed order; a real tone reproduced from the
// same sequence must match to the last bit.
TEST_F(SimSignal, RealToneFollowsTheDrawOrder)
{
    const int n = 64;
    std::vector<double> out(n);
    ostrel::seed_rand15(12345);
    genSimSignal(out.data(), 0.25 * 48000.0, 48000.0, false, n, 2.0, false, 0.0, nullptr, 0);

    ostrel::seed_rand15(12345);
    double phi = draw();
    (void)draw();
    for (int i = 0; i < n; ++i) {
        phi += (10 * 2e-6 * draw() + 0.25) * 6.283185307179586;
        const double v = (std::sin(phi) + 10 * 2e-4 * draw()) * 0.3 * 2.0;
        ASSERT_EQ(out[i], v) << i;
    }
}

TEST_F(SimSignal, BurstsAlternateInRunsOfB)
{
    const int n = 400, b = 25;
    std::vector<double> out(2 * n);
    ostrel::seed_rand15(99);
    genSimSignal(out.data(), 1e5, 1e6, true, n, 1.0, false, 0.0, nullptr, b);
    ostrel::seed_rand15(99);
    (void)draw();  // the start phase
    const long h = 1 - static_cast<long>(std::trunc(draw() * b + b / 2));

    // On: a unit tone scaled by 0.3; off: noise of at most 0.3 x 35 x 2e-4 x 0.5.
    for (long i = 0; i < n; ++i) {
        const double mag = std::abs(std::complex<double>(out[2 * i], out[2 * i + 1]));
        bool on = i <= b + h;
        if (!on) {
            const long phase = (i - (b + h + 1)) % (2 * b);
            on = phase >= b;
        }
        if (on)
            EXPECT_GT(mag, 0.25) << i;
        else
            EXPECT_LT(mag, 0.3 * 35 * 2e-4) << i;
    }
}

TEST_F(SimSignal, NoiseOnlyAboveHalfTheRate)
{
    const int n = 200;
    std::vector<double> out(2 * n, 5.0);
    genSimSignal(out.data(), 0.6e6, 1e6, true, n, 1.0, false, 0.0, nullptr, 0);
    ASSERT_TRUE(sim::signal()->isComplex());
    EXPECT_EQ(sim::signal()->points(), n);
    const double bound = 0.3 * 10 * 2e-4 * 0.5;
    double energy = 0.0;
    for (double x : out) {
        EXPECT_LE(std::fabs(x), bound);
        energy += x * x;
    }
    EXPECT_GT(energy, 0.0);
    std::vector<double> real(n);
    genSimSignal(real.data(), -0.7e6, 1e6, false, n, 1.0, false, 0.0, nullptr, 0);
    EXPECT_FALSE(sim::signal()->isComplex());
    EXPECT_EQ(sim::signal()->points(), n);
}

TEST_F(SimSignal, MirrorCopiesSitAtPlusAndMinusTheMix)
{
    const int n = 32;
    std::vector<double> out(n), mirror(n);
    ostrel::seed_rand15(5);
    genSimSignal(out.data(), 1e5, 1e6, false, n, 1.0, false, 2.5e5, mirror.data(), 0);
    ASSERT_NE(sim::mirror(), nullptr);
    EXPECT_STREQ(ostrel::registry::name(sim::mirror()->registryIndex()), "SimSigVec2");
    EXPECT_TRUE(sim::signal()->isComplex());
    EXPECT_TRUE(sim::mirror()->isComplex());
    // A real source s mixed by +f and -f gives conjugate copies; the real output hands out
    // the first n stored doubles, interleaved. f = 0.25 cycles per sample: element 1 is j s1.
    for (int i = 0; i < n / 2; ++i) {
        EXPECT_EQ(mirror[2 * i], out[2 * i]) << i;
        EXPECT_EQ(mirror[2 * i + 1], -out[2 * i + 1]) << i;
    }
    EXPECT_NEAR(out[2], 0.0, 1e-15);
    EXPECT_GT(std::fabs(out[3]), 0.0);

    // Inverted reverses the mix (the conjugation does nothing to a real source).
    std::vector<double> inv(n), inv_mirror(n);
    ostrel::seed_rand15(5);
    genSimSignal(inv.data(), 1e5, 1e6, false, n, 1.0, true, 2.5e5, inv_mirror.data(), 0);
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(inv[i], mirror[i], 1e-15) << i;
        EXPECT_NEAR(inv_mirror[i], out[i], 1e-15) << i;
    }

    sim::release();
    EXPECT_EQ(sim::signal(), nullptr);
    EXPECT_EQ(sim::mirror(), nullptr);
}
