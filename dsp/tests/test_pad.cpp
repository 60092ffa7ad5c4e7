// Zero padding and reshaping: placements and scaling, the inverse cut, flag checks,
// interleaving, and the magnitude and root of one vector into another.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dsp.h"
#include "test_util.h"

using dsptest::Vec;
using cd = std::complex<double>;

namespace {

// Checks padding, cutting, interleaving and elementwise conversions on short vectors whose results
// can be worked out by hand. Most calls change a record in place, so the tests look at the return
// code first and then at points, delta and samples. Padding and cutting share one flag word that
// combines a placement with a normalisation, and a round trip needs the same word in both
// directions. Borrowed stands in for a record that does not own its samples, to show that a result
// never lands in the caller's block.
constexpr double H = 1e100;
constexpr double kPi = 3.141592653589793;

std::vector<double> iota(int n, double first)
{
    std::vector<double> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = first + i;
    return v;
}

// A record whose samples live in a caller-owned block.
struct Borrowed {
    std::vector<double> block;
    dsp_vector v;
    // v.data points into block, so block must not be resized while v is in use. Only data, points,
    // complex and delta are set; the allocation count stays as dsp_init left it.
    explicit Borrowed(const Vec &src) : block(src.values())
    {
        dsp_init(&v);
        v.data = block.data();
        v.points = src->points;
        v.complex = src->complex;
        v.delta = src->delta;
    }
    // Releases whatever storage a call gave v; block is a member and frees itself after this body.
    ~Borrowed() { dsp_destroy(&v); }
};

}  // namespace

TEST(Pad, Placements)
{
    // Centre puts element d/2 of the input at index n/2 (integer division), so the data start at
    // n/2 - d/2: 3 in 8 starts at 4 - 1 = 3, 4 in 7 at 3 - 2 = 1. Split keeps the larger half in
    // front: 3 in 8 leaves two elements at the start and one at the end.
    struct Case {
        unsigned flags;
        std::vector<double> in;
        int n;
        // Peak leaves the samples as they are, mean multiplies by n/d and rms by its square root:
        // 3 to 8 points turns 3 into 3 * 8 / 3 = 8, and 2 to 8 points doubles the values.
        std::vector<double> want;
    } cases[] = {
        {DSP_ZPAD_START | DSP_WNORM_PEAK, {1, 2, 3}, 5, {1, 2, 3, 0, 0}},
        {DSP_ZPAD_CENTRE | DSP_WNORM_PEAK, {1, 2, 3}, 8, {0, 0, 0, 1, 2, 3, 0, 0}},
        {DSP_ZPAD_CENTRE | DSP_WNORM_PEAK, {1, 2, 3}, 7, {0, 0, 1, 2, 3, 0, 0}},
        {DSP_ZPAD_CENTRE | DSP_WNORM_PEAK, {1, 2, 3, 4}, 7, {0, 1, 2, 3, 4, 0, 0}},
        {DSP_ZPAD_CENTRE | DSP_WNORM_PEAK, {1, 2, 3, 4}, 8, {0, 0, 1, 2, 3, 4, 0, 0}},
        {DSP_ZPAD_SPLIT | DSP_WNORM_PEAK, {1, 2, 3}, 8, {1, 2, 0, 0, 0, 0, 0, 3}},
        {DSP_ZPAD_SPLIT | DSP_WNORM_PEAK, {1, 2, 3, 4}, 6, {1, 2, 0, 0, 3, 4}},
        {DSP_ZPAD_END | DSP_WNORM_MEAN, {1, 2, 3}, 8, {0, 0, 0, 0, 0, 8. / 3, 16. / 3, 8}},
        {DSP_ZPAD_START | DSP_WNORM_RMS, {1, -1}, 8, {2, -2, 0, 0, 0, 0, 0, 0}},
        {DSP_ZPAD_CENTRE | DSP_WNORM_MEAN, {}, 3, {0, 0, 0}},  // nothing to scale
        {DSP_ZPAD_END | DSP_WNORM_MEAN, {1, 2}, 2, {1, 2}},    // not longer: unchanged
        {DSP_ZPAD_END | DSP_WNORM_MEAN, {1, 2}, 1, {1, 2}},
    };
    for (const Case &c : cases) {
        Vec v = Vec::real(c.in);
        ASSERT_EQ(dspi_zpad2(v.get(), c.n, c.flags), 0) << std::hex << c.flags;
        const std::vector<double> got = v.values();
        ASSERT_EQ(got.size(), c.want.size()) << std::hex << c.flags;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.want[i], 1e-15) << std::hex << c.flags << " [" << i << "]";
    }
    // Complex elements move as pairs.
    Vec z = Vec::cplx({{1, -1}, {2, -2}, {3, -3}});
    // Two pairs stay in front and the third moves to the end; splitting by single doubles would
    // tear a pair apart.
    ASSERT_EQ(dspi_zpad2(z.get(), 5, DSP_ZPAD_SPLIT | DSP_WNORM_PEAK), 0);
    EXPECT_EQ(z.values(), (std::vector<double>{1, -1, 2, -2, 0, 0, 0, 0, 3, -3}));
}

// Cutting reverses padding for every placement and odd/even pair of lengths; the mean and
// rms factors of the two directions cancel.
TEST(Pad, UnpadInvertsPad)
{
    const unsigned places[] = {DSP_ZPAD_START, DSP_ZPAD_CENTRE, DSP_ZPAD_END, DSP_ZPAD_SPLIT};
    const unsigned norms[] = {DSP_WNORM_MEAN, DSP_WNORM_RMS, DSP_WNORM_PEAK};
    for (unsigned place : places)
        for (unsigned norm : norms)
            for (int d : {1, 2, 3, 4, 5})
                for (int n : {6, 7, 8, 9}) {
                    // The shift only shortens the placement bits for the failure message.
                    const std::string what = "place " + std::to_string(place >> 8) + " norm " +
                                             std::to_string(norm) + " " + std::to_string(d) + "->" +
                                             std::to_string(n);
                    std::vector<cd> in;
                    // Each element is distinct and its parts differ in sign, so a shifted element
                    // or swapped parts cannot go unnoticed.
                    for (int i = 0; i < d; ++i)
                        in.emplace_back(i + 1, -(i + 1));
                    Vec v = Vec::cplx(in);
                    // Both calls need the same flags: the cut has to look where the padding put
                    // the data, and its factor d/n undoes n/d.
                    ASSERT_EQ(dspi_zpad2(v.get(), n, place | norm), 0) << what;
                    ASSERT_EQ(dspi_unzpad(v.get(), d, place | norm), 0) << what;
                    ASSERT_EQ(v->points, d) << what;
                    for (int i = 0; i < d; ++i) {
                        EXPECT_NEAR(v.at(i).real(), in[i].real(), 1e-14) << what;
                        EXPECT_NEAR(v.at(i).imag(), in[i].imag(), 1e-14) << what;
                    }
                }
}

TEST(Pad, UnpadScalesAndChecksFlagsFirst)
{
    Vec v = Vec::real(iota(8, 1));
    // Cutting at the end placement keeps 5 to 8, and the mean factor 4/8 halves them.
    ASSERT_EQ(dspi_unzpad(v.get(), 4, DSP_ZPAD_END | DSP_WNORM_MEAN), 0);
    EXPECT_EQ(v.values(), (std::vector<double>{2.5, 3, 3.5, 4}));
    // These flag words must be refused before any sample is moved, so the full eight values are
    // compared afterwards.
    for (unsigned bad : {DSP_WNORM_MASK, 0x400u, 0x700u | DSP_WNORM_PEAK}) {
        Vec w = Vec::real(iota(8, 1));
        EXPECT_EQ(dspi_unzpad(w.get(), 4, bad), -1);
        EXPECT_EQ(w.values(), iota(8, 1));
    }
    Vec w = Vec::real(iota(4, 1));
    EXPECT_EQ(dspi_unzpad(w.get(), -1, DSP_WNORM_PEAK), -1);
    // Succeeds with a flag word refused above, because the length test returns before the flags
    // are looked at.
    EXPECT_EQ(dspi_unzpad(w.get(), 4, DSP_WNORM_MASK), 0);  // not shorter: nothing to do
    EXPECT_EQ(w->points, 4);
    // Zero is a valid length and empties the vector; only a negative one is refused.
    ASSERT_EQ(dspi_unzpad(w.get(), 0, DSP_WNORM_MEAN), 0);
    EXPECT_EQ(w->points, 0);
}

TEST(Pad, Zpad2ChecksFlagsAfterLengthening)
{
    // Unlike the cut, padding lengthens first and checks flags afterwards. After -1 the vector
    // already has 8 points, with the old samples still unscaled in front, so a caller cannot
    // assume it is unchanged.
    for (unsigned bad : {DSP_WNORM_MASK, 0x400u}) {
        Vec v = Vec::real({1, 2, 3});
        EXPECT_EQ(dspi_zpad2(v.get(), 8, bad), -1);
        EXPECT_EQ(v->points, 8);
        EXPECT_GE(v->allocated, 8);
        EXPECT_EQ(v->data[2], 3);
    }
}

TEST(Pad, ZpadZeroAndInterleave)
{
    Vec v = Vec::real({1, 2});
    ASSERT_EQ(dspi_zpad(v.get(), 2), 0);
    EXPECT_EQ(v.values(), (std::vector<double>{1, 2}));
    ASSERT_EQ(dspi_zpad(v.get(), 4), 0);
    EXPECT_EQ(v.values(), (std::vector<double>{1, 2, 0, 0}));
    // Clears the samples but keeps the length of 4.
    ASSERT_EQ(dspi_zero(v.get()), 0);
    EXPECT_EQ(v.values(), (std::vector<double>{0, 0, 0, 0}));

    Vec r = Vec::real({1, 2});
    // Interleaving doubles the number of samples over the same span, so the step must halve from
    // 0.5 to 0.25.
    r->delta = 0.5;
    ASSERT_EQ(dspi_zinter(r.get()), 0);
    EXPECT_EQ(r.values(), (std::vector<double>{1, 0, 2, 0}));
    EXPECT_EQ(r->delta, 0.25);
    Vec z = Vec::cplx({{1, 2}, {3, 4}});
    // A complex vector gets a whole zero pair after each element, not a zero after each double.
    ASSERT_EQ(dspi_zinter(z.get()), 0);
    EXPECT_EQ(z.values(), (std::vector<double>{1, 2, 0, 0, 3, 4, 0, 0}));

    // Declared only now because the vectors above need working allocation; it stays in force until
    // the test ends.
    dsptest::FailingAllocator fail;
    Vec e;  // no storage, and none to be had
    e->points = 0;
    // A failed allocation must leave the record consistent: still no data and an allocated count
    // of 0.
    EXPECT_EQ(dspi_zpad(e.get(), 3), -1);
    EXPECT_EQ(e->data, nullptr);
    EXPECT_EQ(e->allocated, 0);
}

TEST(Pad, MagnitudeAndRootIntoAnotherVector)
{
    // Squared magnitudes are capped at H: (2e100)^2 would be 4e200 and comes out as 1e100, as does
    // a NaN input. A complex root of -4 is 2i, stored as 0, 2, while a real vector has nowhere to
    // put the 2i and gives 0.
    struct Case {
        std::function<int(const dsp_vector *, dsp_vector *)> fn;
        const char *name;
        std::vector<cd> in;
        bool complex;
        std::vector<double> want;
    } cases[] = {
        {dspu_mag, "mag", {{3, 4}, {-5, 12}}, true, {5, 13}},
        {dspu_mag, "mag", {{-3, 0}}, false, {3}},
        {dspu_magsq, "magsq", {{3, 4}, {std::nan(""), 0}, {0, -2e100}}, true, {25, H, H}},
        {dspu_magsq, "magsq", {{-3, 0}, {2e100, 0}}, false, {9, H}},
        {dspu_sqrt, "sqrt", {{-4, 0}, {0, 0}, {3, 4}}, true, {0, 2, 0, 0, 2, 1}},
        {dspu_sqrt, "sqrt", {{-4, 0}, {9, 0}}, false, {0, 3}},
    };
    enum Mode { kFresh, kInPlace, kBorrowedInPlace };
    for (const Case &c : cases) {
        for (Mode mode : {kFresh, kInPlace, kBorrowedInPlace}) {
            Vec in = Vec::cplx(c.in);
            // Inputs are written as complex pairs for every case; real cases drop the imaginary
            // parts here.
            if (!c.complex)
                dspi_real(in.get());
            in->delta = 0.125;
            // Over a record that borrows its samples: the result needs storage of its own,
            // computed from every input sample, and the caller's block is left alone.
            Borrowed lent(in);
            // Snapshot taken before the call, since src may be the record that borrows this block.
            const std::vector<double> before = lent.block;
            Vec fresh;
            dsp_vector *src = mode == kBorrowedInPlace ? &lent.v : in.get();
            // In both in-place modes out is the same record as src, so a sample must be read
            // before it is overwritten.
            dsp_vector *out = mode == kFresh ? fresh.get() : src;
            ASSERT_EQ(c.fn(src, out), 0) << c.name;
            const size_t bytes = before.size() * sizeof(double);
            EXPECT_EQ(std::memcmp(lent.block.data(), before.data(), bytes), 0)
                << c.name;  // bit for bit: the block holds a NaN
            EXPECT_EQ(out->delta, 0.125);
            // Only the root of a complex vector stays complex; magnitudes are real. The
            // std::string makes this a comparison of text, not of pointers.
            EXPECT_EQ(out->complex, c.name == std::string("sqrt") && c.complex ? 1 : 0);
            // A complex point takes two doubles, and want lists them interleaved in the same way.
            const int count = out->complex ? 2 * out->points : out->points;
            ASSERT_EQ(count, static_cast<int>(c.want.size())) << c.name;
            for (int i = 0; i < count; ++i)
                EXPECT_NEAR(out->data[i], c.want[i], 1e-15) << c.name << " [" << i << "]";
        }
    }
}

TEST(Pad, PolarToRectangular)
{
    // Each pair is magnitude and phase. The cosine of the rounded pi/2 is about 6e-17 rather than
    // 0, so that real part needs a tolerance, while the other checked parts come out exact.
    Vec z = Vec::cplx({{2, kPi / 2}, {1, kPi}, {0, 1}});
    ASSERT_EQ(dspi_ptor(z.get()), 0);
    EXPECT_NEAR(z.at(0).real(), 0, 1e-15);
    EXPECT_EQ(z.at(0).imag(), 2);
    EXPECT_EQ(z.at(1).real(), -1);
    EXPECT_EQ(z.at(2), cd(0, 0));
    // A real vector has no phase to convert and passes through unchanged.
    Vec r = Vec::real({2, 3});
    ASSERT_EQ(dspi_ptor(r.get()), 0);
    EXPECT_EQ(r.values(), (std::vector<double>{2, 3}));
}
