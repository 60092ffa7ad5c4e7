// Window catalogue: shapes, rotation, normalisations, scale factors, names, the cache and the
// single-window calls.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dsp.h"
#include "dsp_internal.h"
#include "test_util.h"
#include "window_internal.h"

using dsptest::Vec;

namespace {

// One normalisation code and any number of option flags are ORed into a single word, so a call
// carries exactly one of the first three names. The bare value 3 is no valid code, and the
// rejection tests below rely on that.
constexpr unsigned kMean = DSP_WNORM_MEAN;
constexpr unsigned kRms = DSP_WNORM_RMS;
constexpr unsigned kPeak = DSP_WNORM_PEAK;
constexpr unsigned kSym = DSP_WFLAG_SYMMETRIC;
constexpr unsigned kWidth = DSP_WFLAG_WIDTH;
constexpr unsigned kKeep = DSP_WFLAG_KEEP_ORDER;
constexpr unsigned kRotU = DSP_WFLAG_ROTATE_UNIFORM;

// A sample of 1.0 times the window value is that value bit for bit, so windowing this vector reads
// the window out without rounding.
Vec ones(int n) { return Vec::real(std::vector<double>(static_cast<size_t>(n), 1.0)); }

// The window itself in natural order (ones windowed without rotation).
std::vector<double> shape(int id, unsigned flags, int n, double width = 0.0)
{
    Vec v = ones(n);
    // kKeep is added here, so callers pass only a code and form flags and can index the result in
    // natural order. The check is an EXPECT because ASSERT macros cannot be used in a function
    // that returns a value; after a failure the vector is still returned.
    EXPECT_EQ(dspi_window2(v.get(), id, flags | kKeep, width), 0)
        << "id " << id << " flags " << flags << " n " << n;
    return v.values();
}

double mean_of(const std::vector<double> &w)
{
    double s = 0.0;
    for (double x : w)
        s += x;
    // An empty vector gives 0 instead of 0/0, which would be NaN.
    return w.empty() ? 0.0 : s / static_cast<double>(w.size());
}

double rms_of(const std::vector<double> &w)
{
    double s = 0.0;
    for (double x : w)
        s += x * x;
    return w.empty() ? 0.0 : std::sqrt(s / static_cast<double>(w.size()));
}

void expect_values(const std::vector<double> &got, const std::vector<double> &want, double tol,
                   const std::string &what)
{
    // The size check is fatal because the loop indexes want by got's length. It leaves only this
    // helper, so the calling test goes on. A tol of 0 demands equal values.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], tol) << what << " [" << i << "]";
}

// a0 of the "mean" row: the mean that code 0 gives (flat tops slightly below 1).
double target_mean(int id)
{
    // Indexed by id - 8 for ids 8 to 13: id 9 reads flat[1] and expects a mean of 0.9996403.
    static const double flat[] = {0.9994484,   0.9996403,  0.999760855,
                                  0.999820406, 0.99974762, 0.999813874};
    return id >= 8 && id <= 13 ? flat[id - 8] : 1.0;
}

std::vector<double> random_values(size_t n, unsigned seed)
{
    // A fixed seed makes a failing run repeatable.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<double> x(n);
    for (double &e : x)
        e = d(gen);
    return x;
}

}  // namespace

TEST(WindowShape, DocumentedValues)
{
    // A two-point Hann window is {0, 1}. Its mean square is 1/2, so unit rms needs a factor of
    // sqrt(2).
    const double s2 = std::sqrt(2.0);
    // Width rows keep the vector length and put zeros outside the window. Hann 4 wide in 8 points
    // has peak shape 0.5, 1, 0.5, which sums to 2 and has mean 0.25, so the mean code scales it by
    // 4 to 2, 4, 2. Uniform 2.5 wide covers indices 0, 1 and 2, and rotating that left by 4 moves
    // them to 4, 5 and 6.
    struct Case {
        int id;
        unsigned flags;
        int n;
        double width;
        std::vector<double> want;
    };
    // clang-format off
    const Case cases[] = {
        {2, kPeak | kKeep, 4, 0, {0, 0.5, 1, 0.5}},
        {2, kPeak, 4, 0, {1, 0.5, 0, 0.5}},  // rotated: centre at index 0
        {2, kMean | kKeep, 4, 0, {0, 1, 2, 1}},
        {2, kRms | kKeep, 2, 0, {0, s2}},  // aliasing term of the rms
        {2, kPeak | kWidth | kKeep, 8, 4, {0, 0, 0, 0.5, 1, 0.5, 0, 0}},
        {2, kMean | kWidth | kKeep, 8, 4, {0, 0, 0, 2, 4, 2, 0, 0}},
        {0, kPeak | kWidth, 8, 2.5, {1, 1, 1, 0, 0, 0, 0, 0}},  // Uniform is not rotated
        {0, kPeak | kWidth | kRotU, 8, 2.5, {0, 0, 0, 0, 1, 1, 1, 0}},
        {1, kPeak | kKeep, 4, 0, {0, 0.5, 1, 0.5}},
        {1, kPeak | kKeep, 5, 0, {0.2, 0.6, 1, 0.6, 0.2}},
        {1, kMean | kKeep, 4, 0, {0, 1, 2, 1}},
    };
    // clang-format on
    for (const Case &c : cases) {
        // The window is applied in place, so each row starts from a fresh vector of ones.
        Vec v = ones(c.n);
        ASSERT_EQ(dspi_window2(v.get(), c.id, c.flags, c.width), 0);
        expect_values(v.values(), c.want, 1e-15,
                      "id " + std::to_string(c.id) + " flags " + std::to_string(c.flags));
    }

    Vec g = ones(4);
    // With parameter 0 only the points nearest the centre survive. The symmetric centre of 4
    // points lies at 1.5, so indices 1 and 2 share the peak and both are 1.
    ASSERT_EQ(dspi_window_gauss(g.get(), 0.0, kPeak | kSym | kKeep), 0);
    EXPECT_EQ(g.values(), (std::vector<double>{0, 1, 1, 0}));

    // With a single point the mean, rms and peak factors all have to be 1, and the exact
    // comparison allows no rounding in any of them.
    for (unsigned code : {kMean, kRms, kPeak}) {
        Vec k = Vec::real({3.0});
        ASSERT_EQ(dspi_window(k.get(), 17, code), 0);
        EXPECT_EQ(k->data[0], 3.0) << "Kaiser of one point multiplies by exactly 1";
    }
}

TEST(WindowShape, UniformWithoutWidthIsNotMultiplied)
{
    Vec v = Vec::real({1, 2, 3, 4, 5});
    // The uniform window's factor is 1 under either code used here, and without kRotU its samples
    // also keep their places.
    ASSERT_EQ(dspi_window(v.get(), 0, kMean), 0);
    EXPECT_EQ(v.values(), (std::vector<double>{1, 2, 3, 4, 5}));
    // Five points rotate left by floor(5/2) = 2, so the sample at index 2 comes first. kSym is
    // accepted here, although Uniform with both kSym and kWidth is rejected.
    ASSERT_EQ(dspi_window(v.get(), 0, kRms | kSym | kRotU), 0);  // rotation only
    EXPECT_EQ(v.values(), (std::vector<double>{3, 4, 5, 1, 2}));
}

TEST(WindowShape, KaiserSymmetricEvenEndsAreOneOverI0)
{
    const double beta = 9.473960131326246;
    const std::vector<double> w = shape(14, kPeak | kSym, 8);
    // At the end points the Bessel argument is 0 and I0(0) = 1, which leaves 1 / I0(beta) after
    // peak normalisation.
    EXPECT_DOUBLE_EQ(w[0], 1.0 / dsp::bessel_i0(beta));
    EXPECT_DOUBLE_EQ(w[7], w[0]);
    // With 8 points the centre falls between indices 3 and 4, so no sample reaches the peak of 1.
    // The mirrored samples must match exactly, not just within a tolerance.
    EXPECT_LT(w[3], 1.0);
    EXPECT_EQ(w[3], w[4]);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(w[i], w[7 - i]);
}

TEST(WindowShape, SincPowerOfNonPositiveBase)
{
    // A = 2 pi puts t = 3 pi / 2 (sin(t)/t < 0) at distance 3 of an 8-point window.
    const double s3 = -1.0 / (1.5 * dsp::kPi);
    struct Case {
        double b;
        double want;
    };
    // The base is negative at this point. Power 1 keeps its sign, power 2 makes it positive and
    // power 0 gives 1. Power 1.5 of a negative number is not real, and the window is expected to
    // give 0 there.
    const Case cases[] = {{1.0, s3}, {2.0, s3 * s3}, {0.0, 1.0}, {1.5, 0.0}};
    for (const Case &c : cases) {
        Vec v = ones(8);
        ASSERT_EQ(dspi_window_sinc(v.get(), 2.0 * dsp::kPi, c.b, kPeak | kKeep), 0);
        EXPECT_NEAR(v->data[4 + 3], c.want, 1e-15) << "b " << c.b;
        EXPECT_EQ(v->data[4 - 3], v->data[4 + 3]);
        // At the centre t is 0, where sin(t)/t takes its limit of 1, so the value must be exactly
        // 1 for every power, including the fractional one.
        EXPECT_EQ(v->data[4], 1.0);
    }
}

TEST(WindowShape, TukeyEndsOfTheRatioRange)
{
    // Ratio 1 is the Hann window, ratio 0 the uniform one.
    for (int n : {8, 9}) {
        // One even and one odd length, since the centre is a sample at n/2 for 8 points but the
        // natural order of 9 points is mirrored about index 4.
        Vec t = ones(n);
        ASSERT_EQ(dspi_window_tukey(t.get(), 1.0, kPeak | kKeep), 0);
        expect_values(t.values(), shape(2, kPeak, n), 1e-15, "Tukey 1 vs Hann");
        Vec u = ones(n);
        ASSERT_EQ(dspi_window_tukey(u.get(), 0.0, kPeak | kKeep), 0);
        EXPECT_EQ(u.values(), std::vector<double>(static_cast<size_t>(n), 1.0));
    }
}

// The product lands rotated left by floor(N/2), on real and complex data, for every remainder
// of the folded even-length loop and for odd lengths.
TEST(WindowApply, ProductIsRotatedForEveryLengthAndKind)
{
    const int ids[] = {1, 2, 14, 24};
    for (int n : {1, 2, 3, 7, 8, 64, 1023, 1025, 2048}) {
        for (int id : ids) {
            // This is the reference window in natural order. The products below are compared
            // exactly, so the library must multiply each sample once by this same value. Scaling
            // the product in a second step could round differently and fail.
            const std::vector<double> w = shape(id, kMean, n);
            // The 2n values serve twice: the first n as real samples, then all of them as n
            // interleaved complex ones.
            const std::vector<double> x = random_values(2 * static_cast<size_t>(n), 7u + n);
            const int h = n / 2;

            std::vector<double> re(x.begin(), x.begin() + n);
            Vec r = Vec::real(re);
            // A value that windowing has no reason to touch, to show that the vector's other
            // fields survive.
            r->delta = 0.25;
            ASSERT_EQ(dspi_window(r.get(), id, kMean), 0);
            EXPECT_EQ(r->points, n);
            EXPECT_EQ(r->complex, 0);
            EXPECT_EQ(r->delta, 0.25);
            for (int j = 0; j < n; ++j) {
                // Output j comes from natural index j + h, wrapped. For n = 7, h = 3: output 0
                // holds the centre sample 3, and output 4 wraps round to sample 0.
                const int i = (j + h) % n;
                ASSERT_EQ(r->data[j], re[i] * w[i]) << "real n " << n << " id " << id;
            }

            std::vector<std::complex<double>> z(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i)
                z[i] = {x[2 * i], x[2 * i + 1]};
            Vec c = Vec::cplx(z);
            ASSERT_EQ(dspi_window(c.get(), id, kMean), 0);
            EXPECT_EQ(c->complex, 1);
            for (int j = 0; j < n; ++j) {
                const int i = (j + h) % n;
                // The window is real, so both parts of a complex sample are multiplied by the same
                // value.
                ASSERT_EQ(c.at(j), z[i] * w[i]) << "complex n " << n << " id " << id;
            }

            // With kKeep the same products must stay at their own index, so no rotation is applied
            // in the comparison.
            Vec k = Vec::cplx(z);
            ASSERT_EQ(dspi_window(k.get(), id, kMean | kKeep), 0);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(k.at(i), z[i] * w[i]) << "kept order n " << n;
        }
    }
}

TEST(WindowApply, BorrowedStorageIsWindowedWhereItIs)
{
    // The samples live on the stack and the vector only points at them. Windowing, rotation
    // included, must therefore write into this block and neither swap the pointer nor mark the
    // storage as owned.
    double block[4] = {1, 1, 1, 1};
    dsp_vector v;
    dsp_init(&v);
    v.data = block;
    v.points = 4;
    ASSERT_EQ(dspi_window(&v, 2, kPeak), 0);
    EXPECT_EQ(v.data, block);
    EXPECT_EQ(v.allocated, 0);
    EXPECT_EQ(std::vector<double>(block, block + 4), (std::vector<double>{1, 0.5, 0, 0.5}));
    dsp_destroy(&v);
}

// Code 0 gives the mean of the "mean" row, code 1 unit rms, and every window is its
// peak-normalised shape times the scale factor, for short lengths where harmonics alias onto
// DC, odd and even lengths, both forms and fractional widths.
TEST(WindowNormalisation, CodesMatchMeasuredFiguresAndScaleFactors)
{
    const int lengths[] = {1, 2, 3, 4, 5, 6, 7, 8, 11, 13, 64, 255, 256};
    for (int id = 0; id < 25; ++id) {
        // Each pair is a set of form flags and a width. The plain form suits every id; the
        // symmetric one is added only from id 14 on, because cosine sums and the triangle reject
        // it.
        std::vector<std::pair<unsigned, double>> forms = {{0u, 0.0}};
        if (id >= 14)
            forms.push_back({kSym, 0.0});
        for (int n : lengths) {
            // Copied for each length because the widths added below depend on n. Only Uniform and
            // the cosine sums take a width.
            std::vector<std::pair<unsigned, double>> all = forms;
            if (id == 0 || (id >= 2 && id <= 13)) {
                // n = 5 gives a width of 2.5 and n = 4 gives 2.0, so both fractional and whole
                // widths occur.
                all.push_back({kWidth, n / 2.0});        // even or fractional
                all.push_back({kWidth, n / 3.0 + 1.0});  // narrower, fractional
                all.push_back({kWidth, 2.0 * n});        // wider than the vector
            }
            for (const auto &[form, width] : all) {
                const std::string what = "id " + std::to_string(id) + " n " + std::to_string(n) +
                                         " form " + std::to_string(form) + " W " +
                                         std::to_string(width);
                const std::vector<double> peak = shape(id, kPeak | form, n, width);
                const std::vector<double> mean = shape(id, kMean | form, n, width);
                const std::vector<double> rms = shape(id, kRms | form, n, width);
                EXPECT_NEAR(mean_of(mean), target_mean(id), 1e-12) << what;
                EXPECT_NEAR(rms_of(rms), 1.0, 1e-12) << what;
                double f0 = 0.0, f1 = 0.0;
                // The factor comes from the query call, not from the windowed data, so the loop
                // below ties the two interfaces together.
                ASSERT_EQ(dsp_window2_scale(&f0, id, kMean | form, n, width), 0) << what;
                ASSERT_EQ(dsp_window2_scale(&f1, id, kRms | form, n, width), 0) << what;
                for (int i = 0; i < n; ++i) {
                    // The tolerance grows with the factor, because narrow windows in long vectors
                    // need large factors and their rounding error grows in proportion.
                    ASSERT_NEAR(mean[i], f0 * peak[i], 1e-12 * f0) << what << " [" << i << "]";
                    ASSERT_NEAR(rms[i], f1 * peak[i], 1e-12 * f1) << what << " [" << i << "]";
                }
            }
        }
    }
}

// The published mean factor, rms factor and noise bandwidth of every cosine sum, from its
// shortest unaliased length on, and the triangle's closed forms.
TEST(WindowScale, PublishedFigures)
{
    // n is the shortest length at which no harmonic aliases onto DC. The columns are linked: for
    // Hann, 2 squared over 1.632993162 squared gives the bandwidth of 1.5.
    struct Row {
        int id, n;
        double mean, rms, enbw;
    };
    // clang-format off
    const Row rows[] = {
        {0, 1, 1, 1, 1},
        {2, 3, 2, 1.632993162, 1.5},
        {3, 3, 1.851851852, 1.586302719, 1.362825789},
        {4, 5, 2.380952381, 1.811903444, 1.72675737},
        {5, 5, 2.356361, 1.805283103, 1.703699585},
        {6, 7, 2.810820535, 1.977083323, 2.021232578},
        {7, 9, 3.093912188, 2.07867618, 2.215349685},
        {8, 7, 4.1726444, 2.254933865, 3.424168534},
        {9, 9, 4.6869145, 2.398235096, 3.819359633},
        {10, 11, 5.211225055, 2.533900101, 4.229613474},
        {11, 13, 5.621209453, 2.635729118, 4.548393049},
        {12, 11, 5.14819606, 2.518869393, 4.177330696},
        {13, 13, 5.575454136, 2.625167893, 4.510724756},
    };
    // clang-format on
    for (const Row &r : rows) {
        // Once aliasing is gone the figures no longer depend on length, so the shortest length,
        // the next one of opposite parity and a long one must all agree.
        for (int n : {r.n, r.n + 1, 4096}) {
            double mean = 0, rms = 0, enbw = 0, peak = 0;
            ASSERT_EQ(dsp_window_scale(&mean, r.id, kMean, n), 0);
            ASSERT_EQ(dsp_window_scale(&rms, r.id, kRms, n), 0);
            ASSERT_EQ(dsp_window_scale(&peak, r.id, kPeak, n), 0);
            ASSERT_EQ(dsp_window_enbw(&enbw, r.id, n), 0);
            EXPECT_NEAR(mean, r.mean, 6e-10) << "id " << r.id << " n " << n;
            EXPECT_NEAR(rms, r.rms, 6e-10) << "id " << r.id << " n " << n;
            EXPECT_NEAR(enbw, r.enbw, 6e-10) << "id " << r.id << " n " << n;
            EXPECT_EQ(peak, 1.0);
        }
    }
    double e = 0;
    // Two points are below Hann's unaliased length. The samples {0, 1} have mean square 0.5 and
    // squared mean 0.25, so the bandwidth is 2 instead of 1.5.
    ASSERT_EQ(dsp_window_enbw(&e, 2, 2), 0);
    EXPECT_NEAR(e, 2.0, 1e-15);
    for (int n : {2, 4, 5, 1000, 1001}) {
        const double nn = static_cast<double>(n) * n;
        // Odd lengths have nonzero end samples and so need their own formula. For n = 4 the even
        // form gives 4 * 18 / 48 = 1.5, which matches samples 0, 0.5, 1, 0.5: mean square 0.375
        // over squared mean 0.25.
        const double want =
            n % 2 ? 4 * nn * (nn + 2) / (3 * (nn + 1) * (nn + 1)) : 4 * (nn + 2) / (3 * nn);
        ASSERT_EQ(dsp_window_enbw(&e, 1, n), 0);
        EXPECT_NEAR(e, want, 1e-14) << "triangle n " << n;
    }
    // Width variant: Hann 4 wide in 8 points, 1.5 bins of a 4-point transform = 3 of 8 points.
    double f = 0;
    ASSERT_EQ(dsp_window2_scale(&f, 2, kMean | kWidth, 8, 4.0), 0);
    EXPECT_NEAR(f, 4.0, 1e-15);
    ASSERT_EQ(dsp_window2_enbw(&e, 2, 8, 4.0), 0);
    EXPECT_NEAR(e, 3.0, 1e-14);
}

TEST(WindowScale, RejectedRequestsLeaveTheResultAlone)
{
    struct Case {
        int id;
        unsigned flags;
        double width;
    };
    // clang-format off
    const Case cases[] = {
        {2, 3, 0}, {25, kMean, 0}, {-1, kPeak, 0}, {14, kMean | kWidth, 4}, {1, kRms | kWidth, 4},
        {3, kMean | kWidth | kSym, 4},
    };
    // clang-format on
    for (const Case &c : cases) {
        // 42 is a marker that no successful call here would return, so finding it afterwards shows
        // that the output was not written.
        double out = 42;
        EXPECT_EQ(dsp_window2_scale(&out, c.id, c.flags, 16, c.width), -1) << c.id;
        EXPECT_EQ(out, 42);
    }
    double out = 42;
    // This call has no width argument, so kWidth cannot be honoured and is an error.
    EXPECT_EQ(dsp_window_scale(&out, 2, kWidth, 16), -1);
    EXPECT_EQ(dsp_window_enbw(nullptr, 2, 16), -1);
    EXPECT_EQ(dsp_window2_enbw(&out, 14, 16, 4.0), -1);
    EXPECT_EQ(dsp_window_enbw(&out, 25, 16), -1);
    EXPECT_EQ(out, 42);
    // Length 0 is not an error: the call succeeds with a neutral factor of 1.
    ASSERT_EQ(dsp_window_scale(&out, 7, kMean, 0), 0);
    EXPECT_EQ(out, 1.0);
}

TEST(WindowNames, CanonicalNamesRoundTrip)
{
    // The position in the array is the id. Id 24 is left out because it is a usable window without
    // a name, as the buffer test below confirms.
    const char *canonical[] = {"Uniform",
                               "Bartlett",
                               "Hann",
                               "Hamming",
                               "Blackman",
                               "Blackman_Harris3",
                               "Blackman_Harris4",
                               "Gausstop",
                               "Flat4",
                               "Flattop",
                               "Flat6",
                               "Flat7",
                               "P501",
                               "P601",
                               "Kaiser70",
                               "Kaiser80",
                               "Kaiser90",
                               "Kaiser100",
                               "Kaiser110",
                               "Kaiser120",
                               "Gauss60",
                               "Gauss70",
                               "Gauss80",
                               "Riemann"};
    for (int id = 0; id < 24; ++id) {
        char buf[32];
        ASSERT_EQ(dsp_window_to_str(id, buf, sizeof buf), 0);
        EXPECT_STREQ(buf, canonical[id]);
        int back = -1;
        ASSERT_EQ(dsp_window_from_str(buf, &back), 0);
        EXPECT_EQ(back, id);
        // The enumerator form is the name behind a prefix. The prefix is lower case here while the
        // name keeps its capitals, so matching has to ignore case in both.
        std::string enumerator = "dsp_window_" + std::string(buf);  // any case matches
        ASSERT_EQ(dsp_window_from_str(enumerator.c_str(), &back), 0) << enumerator;
        EXPECT_EQ(back, id);
    }
    struct Alias {
        const char *name;
        int id;
    };
    // Several names lead to one id, so converting an alias to an id and back yields the canonical
    // name, not the alias.
    const Alias aliases[] = {{"RECTANGULAR", 0},
                             {"none", 0},
                             {"DSP_WINDOW_P000", 0},
                             {"dsp_window_p000", 0},
                             {"Triangular", 1},
                             {"P110", 2},
                             {"p100", 3},
                             {"P200", 5},
                             {"LowLeak", 6},
                             {"DSP_WINDOW_P310", 6},
                             {"P400", 7},
                             {"P301", 8},
                             {"flat5", 9},
                             {"P401", 9},
                             {"P511", 10},
                             {"P611", 11},
                             {"sinc_lobe", 23},
                             {"DSP_WINDOW_SINC_LOBE", 23}};
    for (const Alias &a : aliases) {
        int id = -1;
        ASSERT_EQ(dsp_window_from_str(a.name, &id), 0) << a.name;
        EXPECT_EQ(id, a.id) << a.name;
    }
    // The whole string must match: surrounding blanks, shortened or lengthened names and the bare
    // prefix all fail.
    for (const char *bad : {"Hann ", " Hann", "Han", "Hanning", "", "DSP_WINDOW_", "Tukey"}) {
        int id = 5;
        EXPECT_EQ(dsp_window_from_str(bad, &id), -1) << "'" << bad << "'";
        // An unknown name overwrites the output with 0, which is also the id of Uniform. Callers
        // must look at the return value to tell the two apart.
        EXPECT_EQ(id, 0);
    }
    int id = 5;
    // A null name, unlike an unknown one, leaves the output as it was.
    EXPECT_EQ(dsp_window_from_str(nullptr, &id), -1);
    EXPECT_EQ(id, 5);
    EXPECT_EQ(dsp_window_from_str("Hann", nullptr), -1);
}

TEST(WindowNames, BufferRules)
{
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    // A length of 4 leaves room for three characters and the terminator. The shortened name still
    // counts as success.
    ASSERT_EQ(dsp_window_to_str(4, buf, 4), 0);
    EXPECT_STREQ(buf, "Bla");
    EXPECT_EQ(buf[4], 'x');  // nothing beyond len

    std::memset(buf, 'x', sizeof buf);
    ASSERT_EQ(dsp_window_to_str(2, buf, 8), 0);
    // The length is given explicitly because a string built from the literal alone would stop at
    // the first zero.
    EXPECT_EQ(std::string(buf, 8), std::string("Hann\0\0\0\0", 8));  // padded with zeros

    std::memset(buf, 'x', sizeof buf);
    // A bad id fails but still leaves an empty string, so a caller that prints the buffer anyway
    // sees no stale text.
    EXPECT_EQ(dsp_window_to_str(24, buf, 8), -1);
    EXPECT_EQ(buf[0], '\0');
    // Seven characters and the terminator fill the eight bytes exactly, the longest name that fits
    // uncut.
    EXPECT_EQ(dsp_window_to_str(23, buf, 8), 0);
    EXPECT_STREQ(buf, "Riemann");

    std::memset(buf, 'x', sizeof buf);
    // With a length of zero or less there is no room even for a terminator, so the buffer must
    // stay untouched.
    EXPECT_EQ(dsp_window_to_str(2, buf, 0), -1);
    EXPECT_EQ(dsp_window_to_str(2, buf, -3), -1);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(dsp_window_to_str(2, nullptr, 8), -1);
}

TEST(WindowBadInput, RejectedWithNothingChanged)
{
    // The cache starts empty so that a count of 0 after each call shows that rejected requests
    // never take up a slot.
    dsp_free_internal();
    struct Case {
        int id;
        unsigned flags;
        const char *why;
    };
    // clang-format off
    const Case cases[] = {
        {25, kMean, "id above 24"},           {-1, kMean, "negative id"},
        {2, 3, "normalisation code 3"},       {0, 3 | kWidth, "code 3 with Uniform"},
        {2, kSym, "symmetric cosine sum"},    {13, kRms | kSym, "symmetric flat top"},
        {1, kSym, "symmetric triangle"},      {1, kWidth, "triangle with width"},
        {0, kSym | kWidth, "symmetric Uniform with width"},
        {14, kWidth, "Kaiser with width"},    {22, kWidth | kSym, "Gaussian with width"},
        {24, kWidth, "Tukey with width"},
    };
    // clang-format on
    const std::vector<std::complex<double>> z = {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}};
    for (const Case &c : cases) {
        Vec v = Vec::cplx(z);
        const std::vector<double> before = v.values();
        EXPECT_EQ(dspi_window2(v.get(), c.id, c.flags, 3.0), -1) << c.why;
        EXPECT_EQ(v.values(), before) << c.why;
        EXPECT_EQ(dsp::window_cache_used(), 0) << c.why;
    }
    Vec v = Vec::real({1, 2, 3, 4});
    EXPECT_EQ(dspi_window(v.get(), 2, kWidth), -1);
    EXPECT_EQ(dspi_window_gauss(v.get(), 0.1, kWidth), -1);
    EXPECT_EQ(dspi_window_kaiser(v.get(), 5.0, kPeak | kWidth), -1);
    EXPECT_EQ(dspi_window_sinc(v.get(), 3.0, 1.0, kWidth), -1);
    EXPECT_EQ(dspi_window_tukey(v.get(), 0.5, 3), -1);
    // Coefficients must be real; a complex vector is refused even though its imaginary parts are
    // all 0.
    Vec cc = Vec::cplx({{0.5, 0}, {0.5, 0}});
    EXPECT_EQ(dspi_window_cos(v.get(), cc.get()), -1);
    EXPECT_EQ(v.values(), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(dsp::window_cache_used(), 0);
}

TEST(WindowCache, ReplacesOldestFirstAndEmptiesOnRelease)
{
    dsp_free_internal();
    // Each call requests one window keyed by its length. An ASSERT inside the lambda returns only
    // from the lambda, not from the test.
    auto use = [](int n) {
        Vec v = ones(n);
        ASSERT_EQ(dspi_window(v.get(), 3, kMean), 0);
    };
    // Sixteen distinct windows fill the slots in order, which takes the cache to its capacity.
    for (int i = 0; i < 16; ++i) {
        use(10 + i);
        EXPECT_EQ(dsp::window_cache_slot(10 + i, 3, kMean, 0), i);
    }
    use(12);  // a hit changes nothing
    EXPECT_EQ(dsp::window_cache_used(), 16);
    EXPECT_EQ(dsp::window_cache_slot(12, 3, kMean, 0), 2);

    use(100);  // 17th distinct window: replaces the first
    EXPECT_EQ(dsp::window_cache_slot(100, 3, kMean, 0), 0);
    EXPECT_EQ(dsp::window_cache_slot(10, 3, kMean, 0), -1);
    EXPECT_EQ(dsp::window_cache_slot(11, 3, kMean, 0), 1);
    // Using length 11 again must not renew its age. The next new window still evicts it, so
    // replacement follows the order of insertion, not of last use.
    use(11);
    EXPECT_EQ(dsp::window_cache_slot(11, 3, kMean, 0), 1);
    use(101);  // then the second
    EXPECT_EQ(dsp::window_cache_slot(101, 3, kMean, 0), 1);
    EXPECT_EQ(dsp::window_cache_slot(11, 3, kMean, 0), -1);

    // The key: shaping flags and width, not the rotation bits.
    Vec v = ones(16);
    ASSERT_EQ(dspi_window2(v.get(), 2, kMean | kWidth, 5.0), 0);
    const int slot = dsp::window_cache_slot(16, 2, kMean | kWidth, 5.0);
    EXPECT_GE(slot, 0);
    // Adding kKeep finds the same entry, since rotation happens when the window is applied. The
    // width is matched with a small tolerance: this one differs from 5.0 only in its last digits,
    // while 5.5 below is another window.
    EXPECT_EQ(dsp::window_cache_slot(16, 2, kMean | kWidth | kKeep, 5.0 * (1 + 1e-15)), slot);
    EXPECT_EQ(dsp::window_cache_slot(16, 2, kMean | kWidth, 5.5), -1);
    EXPECT_EQ(dsp::window_cache_slot(16, 2, kRms | kWidth, 5.0), -1);

    ASSERT_EQ(dsp_free_internal(), 0);
    EXPECT_EQ(dsp::window_cache_used(), 0);
    EXPECT_EQ(dsp::window_cache_slot(100, 3, kMean, 0), -1);
    // Release also resets the replacement position, so the next window goes into slot 0 again.
    use(10);
    EXPECT_EQ(dsp::window_cache_slot(10, 3, kMean, 0), 0);
    dsp_free_internal();
}

TEST(WindowCache, NoHeapCallsOnceCached)
{
    dsp_free_internal();
    // Created before the counter, so the vector's own allocation is not counted.
    Vec v = Vec::cplx(std::vector<std::complex<double>>(512, {1.0, -1.0}));
    dsptest::CountingAllocator count;
    ASSERT_EQ(dspi_window(v.get(), 9, kMean), 0);
    EXPECT_EQ(count.calls(), 1);  // the cached window's storage
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(dspi_window(v.get(), 9, kMean), 0);
    EXPECT_EQ(count.calls(), 1);
    dsp_free_internal();
    // The counter must still be in place when the cache is released, so that the single free of
    // the window's storage is seen.
    EXPECT_EQ(count.frees, 1);
}

namespace {

// Allocator hooks that let the first `allowed` allocations through and fail the rest.
class FailAfter {
public:
    explicit FailAfter(int allowed)
    {
        // The budget is set before the hooks go in, so no allocation can be judged by a count left
        // over from an earlier instance.
        left_ = allowed;
        dsp_lib_alloc(&on_alloc, &a_);
        dsp_lib_realloc(&on_realloc, &r_);
    }
    ~FailAfter()
    {
        // The hooks saved by the constructor are put back, so the failures end with the scope even
        // when a test returns early.
        dsp_lib_alloc(a_, nullptr);
        dsp_lib_realloc(r_, nullptr);
    }
    // A copy would restore the saved hooks a second time, possibly over hooks installed in
    // between.
    FailAfter(const FailAfter &) = delete;
    FailAfter &operator=(const FailAfter &) = delete;

private:
    static size_t bytes(const dsp_vector *v)
    {
        // The size is read from the vector, so both hooks rely on points and complex already
        // describing the new layout. A complex sample takes two doubles.
        return static_cast<size_t>(v->points) * (v->complex ? 2 : 1) * sizeof(double);
    }
    static void on_alloc(dsp_vector *v)
    {
        // Only storage marked as owned is freed; a vector with allocated at 0 may be pointing at
        // borrowed memory.
        if (v->allocated > 0)
            std::free(v->data);
        // The budget drops on every request, so with 1 allowed the first succeeds and every later
        // one yields null.
        v->data = left_-- > 0 ? static_cast<double *>(std::malloc(bytes(v))) : nullptr;
    }
    static void on_realloc(dsp_vector *v, int, int)
    {
        if (left_-- > 0) {
            v->data = static_cast<double *>(std::realloc(v->data, bytes(v)));
        } else {
            // A plain realloc that fails keeps the old block. Here it is freed and the pointer
            // cleared, so the library sees the failure as a null data pointer and cannot reuse the
            // old storage.
            std::free(v->data);
            v->data = nullptr;
        }
    }
    // Static because the hooks are plain functions without a context argument. Two live instances
    // would share this one budget.
    static inline int left_ = 0;
    dsp_alloc_hook a_ = nullptr;
    dsp_realloc_hook r_ = nullptr;
};

}  // namespace

// A generation that fails (window storage, or the measurement behind a width normalisation)
// returns -1 with v unchanged and leaves no usable entry, in a fresh slot and in a replaced one.
TEST(WindowCache, FailedGenerationLeavesNoEntry)
{
    dsp_free_internal();
    struct Case {
        int allowed;  // allocations that succeed
        int id;
        unsigned flags;
        double width;
    };
    // An allowance of 0 fails the first allocation of a generation. With 1, the first succeeds and
    // the second fails, so the error strikes after the window has its storage.
    const Case cases[] = {{0, 2, kMean, 0}, {1, 2, kMean | kWidth, 7.5}, {1, 20, kRms, 0}};
    // Pass 0 fails in an empty cache, pass 1 in a full one where an old slot has to be reused.
    for (int fill = 0; fill < 2; ++fill) {
        if (fill == 1)
            for (int i = 0; i < 16; ++i) {
                Vec f = ones(200 + i);
                ASSERT_EQ(dspi_window(f.get(), 4, kPeak), 0);
            }
        for (const Case &c : cases) {
            // The expected window is generated while allocation still works. The cache is emptied
            // straight after, otherwise the failing call would find this entry and allocate
            // nothing.
            const std::vector<double> want = [&] {
                Vec o = ones(40);
                EXPECT_EQ(dspi_window2(o.get(), c.id, c.flags, c.width), 0);
                return o.values();
            }();
            dsp_free_internal();
            if (fill == 1)
                for (int i = 0; i < 16; ++i) {
                    Vec f = ones(20 + i);  // smaller storage: the replacement must grow
                    ASSERT_EQ(dspi_window(f.get(), 4, kPeak), 0);
                }
            Vec v = Vec::real(random_values(40, 3));
            const std::vector<double> before = v.values();
            {
                // The inner block limits the failures to this one call; the checks and the retry
                // below run with the normal allocator.
                FailAfter hooks(c.allowed);
                EXPECT_EQ(dspi_window2(v.get(), c.id, c.flags, c.width), -1);
            }
            EXPECT_EQ(v.values(), before);
            EXPECT_EQ(dsp::window_cache_slot(40, c.id, c.flags, c.width), -1);
            // The retry must generate the window afresh and match the reference exactly, so
            // nothing half built from the failed attempt is reused.
            Vec o = ones(40);
            ASSERT_EQ(dspi_window2(o.get(), c.id, c.flags, c.width), 0);
            EXPECT_EQ(o.values(), want) << "regenerated after the failure";
        }
    }
    dsp_free_internal();
}

TEST(WindowSingle, CosineSumOfCallerCoefficients)
{
    for (int n : {7, 8}) {
        // The coefficients 0.5 and 0.5 describe 0.5 + 0.5 cos, measured from the centre, which is
        // the Hann window with peak 1. Both calls rotate, so their results compare directly.
        Vec coefs = Vec::real({0.5, 0.5});
        Vec a = ones(n);
        ASSERT_EQ(dspi_window_cos(a.get(), coefs.get()), 0);
        Vec b = ones(n);
        ASSERT_EQ(dspi_window(b.get(), 2, kPeak), 0);
        EXPECT_EQ(a.values(), b.values()) << n;
    }
    // A sum without terms is 0 everywhere, so an empty coefficient vector clears the samples and
    // still counts as success.
    Vec none;
    Vec z = Vec::real({1, 2, 3});
    ASSERT_EQ(dspi_window_cos(z.get(), none.get()), 0);
    EXPECT_EQ(z.values(), (std::vector<double>{0, 0, 0}));
}

TEST(WindowSingle, FirDesignKinds)
{
    // With an odd length the middle sample, index 16, lies exactly on the centre and must reach
    // the peak.
    const int n = 33;
    auto run = [](int kind, double x, Vec &v) { return dspi_window_fir(v.get(), kind, x); };
    // The form that the filter design call is expected to use: peak 1, mirrored and unrotated. The
    // reference windows below are built with it.
    const unsigned fir = kPeak | kSym | kKeep;

    Vec g = Vec::real({1, 2, 3});
    EXPECT_EQ(run(100, 0.0, g), 0);  // x = 0: unchanged
    EXPECT_EQ(g.values(), (std::vector<double>{1, 2, 3}));
    Vec u = Vec::real({1, 2, 3});
    EXPECT_EQ(run(0, 0.1, u), 0);  // Uniform: unchanged
    EXPECT_EQ(u.values(), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(run(2, 0.1, u), -1);  // cosine sums have no symmetric form
    EXPECT_EQ(run(1, 0.1, u), -1);
    EXPECT_EQ(run(25, 0.1, u), -1);

    Vec gauss = ones(n);
    ASSERT_EQ(run(100, 0.05, gauss), 0);
    Vec gref = ones(n);
    // The Gaussian parameter falls as x grows: n = 33 and x = 0.05 give 1 / (1.65 pi), about
    // 0.193.
    ASSERT_EQ(dspi_window_gauss(gref.get(), 1.0 / (n * 0.05 * dsp::kPi), fir), 0);
    EXPECT_EQ(gauss.values(), gref.values());

    // Kaiser: below 21 dB beta is 0 (all ones); above 50 dB beta = 0.1102 (A - 8.7).
    Vec flat = ones(n);
    // Here A = 32 * 0.01 * 14.36 + 7.95, about 12.5 dB, which lies below the 21 dB limit.
    ASSERT_EQ(run(101, 0.01, flat), 0);
    EXPECT_EQ(flat.values(), std::vector<double>(n, 1.0));
    // This x gives A of about 99.9 dB, well inside the upper branch, and a beta of about 10.05.
    const double x = 0.2, a = (n - 1) * x * 14.36 + 7.95;
    Vec k = ones(n);
    ASSERT_EQ(run(101, x, k), 0);
    Vec kref = ones(n);
    ASSERT_EQ(dspi_window_kaiser(kref.get(), 0.1102 * (a - 8.7), fir), 0);
    EXPECT_EQ(k.values(), kref.values());
    const double xm = 0.08, am = (n - 1) * xm * 14.36 + 7.95;  // 21 < A < 50
    // These checks guard the test itself: if n or xm were changed so that A left the middle range,
    // the reference formula below would no longer apply.
    ASSERT_GT(am, 21.0);
    ASSERT_LT(am, 50.0);
    Vec km = ones(n);
    ASSERT_EQ(run(101, xm, km), 0);
    Vec kmref = ones(n);
    // With A at about 44.7 dB this gives a beta of about 3.94.
    const double bm = 0.5842 * std::pow(am - 21, 0.4) + 0.07886 * (am - 21);
    ASSERT_EQ(dspi_window_kaiser(kmref.get(), bm, fir), 0);
    expect_values(km.values(), kmref.values(), 1e-14, "Kaiser 21 < A < 50");

    Vec ks = ones(n);
    // For a catalogue id an x of 0 does not switch the window off, unlike kind 100 above.
    ASSERT_EQ(run(14, 0.0, ks), 0);  // catalogue id: symmetric, unrotated
    expect_values(ks.values(), shape(14, kPeak | kSym, n), 0.0, "catalogue Kaiser");

    Vec s0 = ones(n);
    ASSERT_EQ(run(103, 0.0, s0), 0);  // b = 0: sinc power 0, all ones
    expect_values(s0.values(), std::vector<double>(n, 1.0), 1e-15, "kind 103, x = 0");
    for (int kind : {102, 103}) {
        Vec s = ones(n);
        ASSERT_EQ(run(kind, 0.1, s), 0);
        EXPECT_EQ(s->data[n / 2], 1.0);
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(s->data[i], s->data[n - 1 - i]) << kind;
        EXPECT_LT(s->data[0], 1.0);
    }
}
