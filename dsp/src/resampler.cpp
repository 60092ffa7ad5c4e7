// The resamplers: the polyphase resampler (dspd_rsmp, dspd_rsmp2) with its built-in and
// designed prototypes, and the multi-stage resampler built on it: octave stages (half-band
// low-pass, decimation by 2) and one fractional stage (prefilter, polyphase resampling by b/2,
// half-band low-pass, decimation by 2), with its coefficient-set and state records.
#include "resampler.h"

#include "elementwise.h"
#include "filter.h"
#include "resampler_kernels.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using dsp::copy_doubles;
using dsp::points_of;
using dsp::width_of;
using dsp::zero_doubles;

// ---- dspd_rsmp ----

// The last resampling prototype used and its phase-by-phase table (dsp::rsmp::fill_rows):
// each output then reads two short runs instead of K samples 8 KiB apart, which share one
// set of the L1 cache. Reused while the prototype's contents are the same (one comparison
// of its doubles per call). Slot RsmpPhases.
dsp_vector g_proto_copy = {1.0, nullptr, 0, 0, 0, 0};
dsp_vector g_proto_rows = {1.0, nullptr, 0, 0, 0, 0};
// The interpolated taps of a cycle of positions (find_cycle).
dsp_vector g_cycle_taps = {1.0, nullptr, 0, 0, 0, 0};

int release_phase_rows()
{
    dsp_destroy(&g_proto_copy);
    dsp_destroy(&g_proto_rows);
    dsp_destroy(&g_cycle_taps);
    return 0;
}

using dsp::rsmp::Prototype;
using dsp::rsmp::Signal;

// Whether a and b are the same double bit for bit (+0 and -0 differ, as do NaN payloads).
inline bool same_bits(double a, double b)
{
    std::uint64_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

// The prototype's array when the table was built: with the multi-stage resampler's own
// prototype (which dsph_rsmp_coef_alloc builds and nothing else writes) the table is reused
// when the array, its length and a sample of its values are unchanged.
const double *g_proto_source = nullptr;
constexpr int kGuardSamples = 64;

bool same_prototype(const dsp_vector *proto, bool own)
{
    if (g_proto_rows.points <= 0 || g_proto_copy.points != proto->points)
        return false;
    const double *a = g_proto_copy.data;
    const double *b = proto->data;
    const int n = proto->points;
    if (!own || b != g_proto_source)
        return std::memcmp(a, b, static_cast<size_t>(n) * sizeof(double)) == 0;
    const int step = std::max(1, n / kGuardSamples);
    for (int i = 0; i < n; i += step)
        if (!same_bits(a[i], b[i]))
            return false;
    return same_bits(a[n - 1], b[n - 1]);
}

// The phase table of a validated prototype, from the cache when its contents are unchanged
// (own: a multi-stage resampler's prototype, checked by the guard above); null when storage
// cannot be obtained.
const double *phase_rows(const dsp_vector *proto, const Prototype &p, bool own)
{
    dsp::register_cache(dsp::CacheSlot::RsmpPhases, release_phase_rows);
    if (same_prototype(proto, own))
        return g_proto_rows.data;
    g_proto_rows.points = 0;
    g_proto_source = nullptr;
    if (dsp_copy(&g_proto_copy, proto) != 0)
        return nullptr;
    const long long n = 2LL * p.k * p.l;
    if (n > INT_MAX)
        return nullptr;
    g_proto_rows.points = static_cast<int>(n);
    if (dsp_alloc(&g_proto_rows) != 0) {
        g_proto_rows.points = 0;
        return nullptr;
    }
    dsp::rsmp::fill_rows(p, g_proto_rows.data);
    g_proto_source = proto->data;
    return g_proto_rows.data;
}

// Validates a resampling prototype: real, K = proto[0] rounded >= 1, points == K L + 2 with
// at least one phase.
[[nodiscard]] bool read_prototype(const dsp_vector *proto, Prototype &p)
{
    if (proto->complex)
        return false;
    const long long k = dsp::filter_round_count(proto->data[0]);
    if (k <= 0 || k > INT_MAX)
        return false;
    const long long l = (static_cast<long long>(proto->points) - 2) / k;
    if (l < 1 || k * l + 2 != proto->points)
        return false;
    p.h = proto->data + 1;
    p.k = static_cast<int>(k);
    p.l = static_cast<int>(l);
    p.rows = nullptr;
    return true;
}

// Evaluates outputs at the given window starts and positions into y. Real signals: the outputs
// whose windows lie in the block by the dot-product kernel; complex ones in groups of four side
// by side; windows reaching into the history one by one.
void evaluate(const Prototype &p, int mode, const Signal &sig, const long long *i, const double *t,
              int count, double *y)
{
    if (sig.w != 1) {
        int j = 0;
        while (j < count) {
            if (j + 4 <= count && i[j] >= 0) {
                dsp::rsmp::four(p, mode, t + j, sig, i + j, y + static_cast<long long>(j) * 2);
                j += 4;
            } else {
                dsp::rsmp::one(p, mode, t[j], sig, i[j], y + static_cast<long long>(j) * 2);
                ++j;
            }
        }
        return;
    }
    // At most one batch of the position loop.
    constexpr int kMax = 64;
    const double *taps[kMax];
    const double *diffs[kMax];
    double frac[kMax];
    long long start[kMax];
    double res[kMax];
    int slot[kMax];
    count = std::min(count, kMax);
    const std::ptrdiff_t k = p.k;
    int run = 0;
    for (int j = 0; j < count; ++j) {
        if (i[j] < 0) {
            dsp::rsmp::one(p, mode, t[j], sig, i[j], y + j);
            continue;
        }
        int q;
        dsp::rsmp::phase_of(p, t[j], q, frac[run]);
        taps[run] = p.rows + 2 * k * q;
        diffs[run] = taps[run] + k;
        start[run] = i[j];
        slot[run] = j;
        ++run;
    }
    DSP_KERNELS(rsmp_kernels)
        .dot_taps(taps, mode == 0 ? nullptr : diffs, frac, sig.block, start, p.k, res, run);
    for (int r = 0; r < run; ++r)
        y[slot[r]] = res[r];
}

// The whole-sample steps that bring a positive position t into (-1, 0] (1 in the common case:
// ceil is skipped), and t after c such steps; each step of 1 is exact, so taking them at once
// equals stepping one by one while c stays below kExactSteps.
constexpr double kExactSteps = 4503599627370496.0;  // 2^52
inline double steps_for(double t) { return t <= 1.0 ? 1.0 : std::ceil(t); }
inline double after_steps(double t, double c) { return (t - (c - 1.0)) - 1.0; }

// Moves a positive position t on to the next window start, its whole-sample steps taken at once
// so that a large ratio cannot stall the loop. Returns true when the window would pass the end of the block (its last window start is last): t is
// then carried relative to window start last, and i is left as it is.
// Inline: it runs once per output in the position loop.
inline bool step_past(double &t, long long &i, long long last)
{
    const double c = steps_for(t);
    if (c > static_cast<double>(last - i)) {
        if (c < kExactSteps)
            t = after_steps(t, c) + static_cast<double>(i + static_cast<long long>(c) - last);
        else
            t = t + static_cast<double>(i - last);
        return true;
    }
    t = after_steps(t, c);
    i += static_cast<long long>(c);
    return false;
}

// ---- Positions that repeat ----
//
// Where the positions of a real signal's outputs come back to the first one bit for bit after a
// few outputs (ratio 0.75: four phases, three samples), the stage is a fixed polyphase filter:
// the interpolated taps of the cycle are formed once, as the kernels would form them, and the
// window starts follow from the cycle's steps, so the position recurrence need not run output
// by output.

constexpr int kMaxCycle = 64;
// The cycle's taps and the kernel's work area, at most this many doubles.
constexpr long long kCycleDoubles = 16384;

struct Cycle {
    int period = 0;                // P outputs (0: none)
    double t[kMaxCycle];           // their positions
    long long off[kMaxCycle + 1];  // their window starts from the first; off[P]: the cycle's step
    int ext = 0;  // E: outputs per kernel cycle, a multiple of P (and of 4 when it fits)
    long long ext_off[kMaxCycle];  // window starts of the E outputs
    const double *taps;            // E rows of K taps
    double *work;                  // E K doubles for the kernel
};

// The next recorded position after t and the window start's step, as the position loop takes
// them away from the end of the block. False when the step is too large to be exact.
inline bool next_position(double &t, long long &step, double ratio)
{
    t += ratio;
    step = 0;
    if (t > 0.0) {
        const double c = steps_for(t);
        if (!(c < kExactSteps))
            return false;
        t = after_steps(t, c);
        step = static_cast<long long>(c);
    }
    return true;
}

// Finds the cycle of positions from t0 (the first output's) and tabulates its taps; leaves
// period 0 when the positions do not come back to t0 within kMaxCycle outputs. False when the
// table's storage cannot be obtained.
[[nodiscard]] bool find_cycle(const Prototype &p, int mode, double ratio, double t0, Cycle &cy)
{
    cy.period = 0;
    double t = t0;
    int period = 0;
    cy.off[0] = 0;
    for (int n = 0; n < kMaxCycle; ++n) {
        cy.t[n] = t;
        long long step;
        if (!next_position(t, step, ratio))
            return true;
        cy.off[n + 1] = cy.off[n] + step;
        if (same_bits(t, t0)) {
            period = n + 1;
            break;
        }
    }
    if (period == 0)
        return true;
    int ext = period;
    while (ext % 4 != 0 && ext + period <= kMaxCycle)
        ext += period;
    if (ext % 4 != 0)
        ext = period;
    const std::ptrdiff_t k = p.k;
    if (2LL * ext * k > kCycleDoubles)
        return true;
    g_cycle_taps.points = static_cast<int>(2 * ext * k);
    g_cycle_taps.complex = 0;
    if (dsp_alloc(&g_cycle_taps) != 0)
        return false;
    double *taps = g_cycle_taps.data;
    for (int n = 0; n < ext; ++n) {
        const int r = n % period;
        cy.ext_off[n] = static_cast<long long>(n / period) * cy.off[period] + cy.off[r];
        int q;
        double frac;
        dsp::rsmp::phase_of(p, cy.t[r], q, frac);
        const double *row = p.rows + 2 * k * q;
        double *c = taps + n * k;
        for (std::ptrdiff_t j = 0; j < k; ++j)
            c[j] = mode == 0 ? row[j] : row[j] + row[k + j] * frac;
    }
    cy.ext = ext;
    cy.taps = taps;
    cy.work = taps + ext * k;
    cy.period = period;
    return true;
}

// Window start of output n of the cycle that starts at i0.
inline long long cycle_start(const Cycle &cy, long long i0, long long n)
{
    return i0 + (n / cy.period) * cy.off[cy.period] + cy.off[n % cy.period];
}

// Outputs [from, to) of the cycle starting at window start i0 (from: the first whose window
// lies in the block): one kernel call over the whole cycles, the dot-product kernel for the
// outputs before and after them.
void evaluate_cycle(const Prototype &p, const Cycle &cy, const Signal &sig, long long i0,
                    long long from, long long to, double *y)
{
    const auto &kern = DSP_KERNELS(rsmp_kernels);
    const std::ptrdiff_t k = p.k;
    auto singles = [&](long long a, long long b) {
        constexpr int kMax = 64;
        const double *taps[kMax];
        long long start[kMax];
        while (a < b) {
            const int count = static_cast<int>(std::min<long long>(kMax, b - a));
            for (int j = 0; j < count; ++j) {
                taps[j] = cy.taps + ((a + j) % cy.ext) * k;
                start[j] = cycle_start(cy, i0, a + j);
            }
            kern.dot_taps(taps, nullptr, nullptr, sig.block, start, p.k, y + a, count);
            a += count;
        }
    };
    const long long e = cy.ext;
    const long long first_whole = std::min(to, (from + e - 1) / e * e);
    singles(from, first_whole);
    const long long reps = (to - first_whole) / e;
    if (reps > 0)
        kern.cycle_taps(cy.taps, cy.ext_off, cy.ext, (e / cy.period) * cy.off[cy.period], p.k,
                        sig.block + cycle_start(cy, i0, first_whole), y + first_whole, reps,
                        cy.work);
    singles(first_whole + reps * e, to);
}

// resample_block for a real signal whose positions repeat (cy, found from the first output's
// position): the same outputs, positions and carried state.
int resample_cycle(const Prototype &p, int mode, double ratio, const Cycle &cy, const Signal &sig,
                   int n, double *y, int capacity, double &position, long long &s)
{
    const long long last = static_cast<long long>(n) - p.k;
    long long i = -p.k;
    double t = position;
    bool passed = false;
    int produced = 0;
    if (capacity <= 0) {
        if (t > 0.0)
            passed = step_past(t, i, last);
    } else if (t > 0.0 && step_past(t, i, last)) {
        passed = true;
    } else {
        // Output 0 lies at (i, cy.t[0]); output m's window passes the end when its start
        // would exceed last.
        const long long i0 = i;
        long long m = 1;
        if (cy.off[cy.period] > 0) {
            const long long cycles = std::max(0LL, (last - i0) / cy.off[cy.period] - 1);
            m = std::max(1LL, cycles * cy.period);
        } else {
            m = capacity;
        }
        while (m < capacity && cycle_start(cy, i0, m) <= last)
            ++m;
        produced = static_cast<int>(std::min<long long>(m, capacity));
        long long from = 0;
        for (; from < produced && cycle_start(cy, i0, from) < 0; ++from)
            dsp::rsmp::one(p, mode, cy.t[from % cy.period], sig, cycle_start(cy, i0, from),
                           y + from);
        evaluate_cycle(p, cy, sig, i0, from, produced, y);
        // The step after the last output, as the loop takes it.
        i = cycle_start(cy, i0, produced - 1);
        t = cy.t[(produced - 1) % cy.period] + ratio;
        if (t > 0.0)
            passed = step_past(t, i, last);
    }
    s = passed ? last : i;
    position = t;
    return produced;
}

// The resampler loop over one block of n samples. t is the carried position; on return t is
// the position for the next block and s the index (in this block) where the next history
// starts. Returns the number of outputs written to y (at most capacity), -1 when storage cannot
// be obtained. Positions are found in batches first, then evaluated, so that the chain from
// one position to the next runs on its own.
[[nodiscard]] int resample_block(const Prototype &p, int mode, double ratio, const Signal &sig,
                                 int n, double *y, int capacity, double &position, long long &s)
{
    if (sig.w == 1) {
        // The first output's position, as the loop below reaches it.
        double t0 = position;
        if (t0 > 0.0) {
            const double c = steps_for(t0);
            t0 = c < kExactSteps ? after_steps(t0, c) : 1.0;
        }
        Cycle cy;
        if (t0 <= 0.0 && !find_cycle(p, mode, ratio, t0, cy))
            return -1;
        if (cy.period > 0)
            return resample_cycle(p, mode, ratio, cy, sig, n, y, capacity, position, s);
    }
    constexpr int kBatch = 64;
    const long long last = static_cast<long long>(n) - p.k;  // last window start in the block
    long long i = -p.k;
    double t = position;
    int produced = 0;
    long long bi[kBatch];
    double bt[kBatch];
    bool passed = false;
    while (!passed && produced < capacity) {
        int count = 0;
        const int room = std::min(kBatch, capacity - produced);
        for (;;) {
            // Past the end of the block, the next block's history starts at window start last.
            if (t > 0.0 && step_past(t, i, last)) {
                passed = true;
                break;
            }
            if (count == room)
                break;
            bi[count] = i;
            bt[count] = t;
            ++count;
            t += ratio;
        }
        evaluate(p, mode, sig, bi, bt, count, y + static_cast<long long>(produced) * sig.w);
        produced += count;
    }
    // Stopped by the capacity: advance as the next output would.
    if (!passed && t > 0.0)
        passed = step_past(t, i, last);
    s = passed ? last : i;
    position = t;
    return produced;
}

// ---- Built-in resampling prototypes ----

struct BuiltinPrototype {
    int points;          // K L + 2
    bool cosine_series;  // else polynomial in cos
    int count;           // parameters, p[0] = K included
    const double *params;
};

constexpr double kProto0[] = {
    8.0,           0.03983447921, 0.129570053212, 0.156299536071, 0.084178353573, 0.018708674012,
    0.001094282508};
constexpr double kProto1[] = {13.0,
                              0.05334388816061538,
                              0.09948840661353847,
                              -0.5523586150938461,
                              -0.96833591689,
                              0.2909142788258462,
                              1.1917464242612308,
                              0.6030843760147693,
                              0.07212686520523076};
constexpr double kProto2[] = {8.0,
                              0.125,
                              0.194117084888939,
                              0.08883480823357748,
                              0.022122753640933936,
                              0.002478902484869871,
                              7.38484334237839e-05,
                              3.371125058247346e-09,
                              3.74911427827312e-09,
                              -1.594651940934445e-08,
                              1.0611265319746411e-08,
                              3.180517033162374e-09};
constexpr double kProto3[] = {
    10.0,           0.09991966,     0.200142671498,  0.1999988799964,  0.19426551865140002,
    0.141105717886, 0.054357881018, 0.0078228941126, 0.000164891239632};
constexpr double kProto4[] = {13.0,
                              0.07692307692307693,
                              0.3636161165001,
                              1.194489746221777,
                              1.8352454548154924,
                              1.2924626750082309,
                              0.41479959754854384,
                              0.05103747392790277,
                              0.0012502776544880308,
                              2.497434259574139e-07,
                              9.75489931959823e-07,
                              -1.2434185763521924e-06,
                              6.673599263884277e-07,
                              -1.6808751344240308e-07,
                              -0.0,
                              -2.7678818205989692e-08,
                              2.860853976077846e-08,
                              1.031973871690523e-06,
                              -1.1140819941422848e-06,
                              3.1005813708163463e-07,
                              -6.28208788582543e-08,
                              -6.033860749333631e-08,
                              3.384014045762908e-07,
                              -1.0192138280526692e-06,
                              3.994612820391208e-07,
                              6.797387253493977e-07,
                              -2.800306660491323e-07,
                              -0.0,
                              2.937035867740869e-07,
                              -7.924844322778462e-07,
                              -1.2840060784070462e-07,
                              9.309088489915308e-07,
                              -3.2972762414723e-07,
                              7.090212186165907e-08,
                              3.566672978869454e-08,
                              -3.217759142263339e-07,
                              3.115681380815085e-07,
                              8.603243168804616e-07,
                              -8.114130859620616e-07,
                              2.805783428091915e-08};
static_assert(sizeof kProto0 / sizeof kProto0[0] == 7, "type 0: K and 6 parameters");
static_assert(sizeof kProto1 / sizeof kProto1[0] == 9, "type 1: K and 8 parameters");
static_assert(sizeof kProto2 / sizeof kProto2[0] == 12, "type 2: K and 11 parameters");
static_assert(sizeof kProto3 / sizeof kProto3[0] == 9, "type 3: K and 8 parameters");
static_assert(sizeof kProto4 / sizeof kProto4[0] == 40, "type 4: K and 39 parameters");

#define PROTO(points, cos, table)                                                                  \
    {                                                                                              \
        points, cos, static_cast<int>(sizeof(table) / sizeof((table)[0])), table                   \
    }
constexpr BuiltinPrototype kBuiltinPrototypes[] = {
    PROTO(8194, false, kProto0), PROTO(13314, false, kProto1), PROTO(2050, true, kProto2),
    PROTO(10242, true, kProto3), PROTO(13314, true, kProto4)};
#undef PROTO
constexpr int kBuiltinPrototypeCount = 5;
static_assert(sizeof kBuiltinPrototypes / sizeof kBuiltinPrototypes[0] == kBuiltinPrototypeCount,
              "five built-in prototypes");

// w(x) of a prototype: a cosine series p[1] + sum p[k] cos((k-1) x), or a polynomial
// sum p[k] cos(x)^(k-1) by Horner's rule.
double prototype_value(const double *p, int b, double x, bool cosine_series)
{
    if (cosine_series) {
        double w = p[1];
        for (int k = 2; k < b; ++k)
            w += p[k] * std::cos(static_cast<double>(k - 1) * x);
        return w;
    }
    const double c = std::cos(x);
    double w = p[b - 1];
    for (int k = b - 2; k >= 1; --k)
        w = w * c + p[k];
    return w;
}

[[nodiscard]] int make_prototype(dsp_vector *v, const dsp_vector *params, bool cosine_series)
{
    if (dsp_alloc(v) != 0)
        return -1;
    const int a = v->points;
    const int b = params->points;
    if (a > 1 && b > 1) {
        if (a % 2 != 0 || params->complex)
            return -1;
        const bool was_complex = v->complex != 0;
        v->complex = 0;
        double *d = v->data;
        const double *p = params->data;
        d[0] = p[0];
        const int c = a / 2;
        const double e = a == 2 ? 0.0 : dsp::kTwoPi / static_cast<double>(a - 2);
        for (int i = 0; i < c; ++i) {
            const double w = prototype_value(p, b, static_cast<double>(i) * e, cosine_series);
            d[c - i] = w;
            d[c + i] = w;
        }
        return was_complex ? dspi_rtoc(v) : 0;
    }
    zero_doubles(v->data, dsp::need_doubles(v));
    if (a >= 1 && b >= 1)
        v->data[0] = params->data[0];
    return 0;
}

}  // namespace

namespace dsp {
namespace rsmp {

namespace {

// Four outputs whose windows lie in the block, their sums interleaved so that the four
// accumulation chains overlap; each output takes exactly the operations of one(). Named
// variables rather than arrays keep the accumulators in registers.
template <bool Interpolate, int W>
void four_kernel(const Prototype &p, const double t[4], const double *block, const long long i[4],
                 double *y)
{
    int q0, q1, q2, q3;
    double f0, f1, f2, f3;
    phase_of(p, t[0], q0, f0);
    phase_of(p, t[1], q1, f1);
    phase_of(p, t[2], q2, f2);
    phase_of(p, t[3], q3, f3);
    const std::ptrdiff_t k = p.k;
    const double *h0 = p.rows + 2 * k * q0, *h1 = p.rows + 2 * k * q1, *h2 = p.rows + 2 * k * q2,
                 *h3 = p.rows + 2 * k * q3;
    const double *x0 = block + i[0] * W, *x1 = block + i[1] * W, *x2 = block + i[2] * W,
                 *x3 = block + i[3] * W;
    double r0 = 0.0, r1 = 0.0, r2 = 0.0, r3 = 0.0, j0 = 0.0, j1 = 0.0, j2 = 0.0, j3 = 0.0;
    for (std::ptrdiff_t j = 0; j < k; ++j) {
        const double c0 = Interpolate ? h0[j] + h0[k + j] * f0 : h0[j];
        const double c1 = Interpolate ? h1[j] + h1[k + j] * f1 : h1[j];
        const double c2 = Interpolate ? h2[j] + h2[k + j] * f2 : h2[j];
        const double c3 = Interpolate ? h3[j] + h3[k + j] * f3 : h3[j];
        const std::ptrdiff_t o = j * W;
        r0 += c0 * x0[o];
        r1 += c1 * x1[o];
        r2 += c2 * x2[o];
        r3 += c3 * x3[o];
        if (W == 2) {
            j0 += c0 * x0[o + 1];
            j1 += c1 * x1[o + 1];
            j2 += c2 * x2[o + 1];
            j3 += c3 * x3[o + 1];
        }
    }
    y[0] = r0;
    y[W] = r1;
    y[2 * W] = r2;
    y[3 * W] = r3;
    if (W == 2) {
        y[1] = j0;
        y[3] = j1;
        y[5] = j2;
        y[7] = j3;
    }
}

}  // namespace

void fill_rows(const Prototype &p, double *rows)
{
    const std::ptrdiff_t k = p.k, l = p.l;
    for (std::ptrdiff_t q = 0; q < l; ++q) {
        double *row = rows + 2 * k * q;
        for (std::ptrdiff_t j = 0; j < k; ++j) {
            const double *h = p.h + q + j * l;
            row[j] = h[0];
            row[k + j] = h[1] - h[0];
        }
    }
}

void one(const Prototype &p, int mode, double t, const Signal &sig, long long i, double *y)
{
    int q;
    double frac;
    phase_of(p, t, q, frac);
    const double *h = p.h + q;
    double re = 0.0, im = 0.0;
    for (int k = 0; k < p.k; ++k, h += p.l) {
        const double g = mode == 0 ? h[0] : h[0] + (h[1] - h[0]) * frac;
        const double *x = sig.at(i + k);
        re += g * x[0];
        if (sig.w == 2)
            im += g * x[1];
    }
    y[0] = re;
    if (sig.w == 2)
        y[1] = im;
}

void four(const Prototype &p, int mode, const double t[4], const Signal &sig, const long long i[4],
          double *y)
{
    if (sig.w == 1)
        mode == 0 ? four_kernel<false, 1>(p, t, sig.block, i, y)
                  : four_kernel<true, 1>(p, t, sig.block, i, y);
    else
        mode == 0 ? four_kernel<false, 2>(p, t, sig.block, i, y)
                  : four_kernel<true, 2>(p, t, sig.block, i, y);
}

}  // namespace rsmp
}  // namespace dsp

namespace {

// dspd_rsmp; own: proto is a multi-stage resampler's prototype (phase_rows).
[[nodiscard]] int polyphase(const dsp_vector *in, dsp_vector *out, int mode,
                            const dsp_vector *proto, double ratio, dsp_vector *state, bool own)
{
    if (!(ratio >= 0.0))
        return -1;
    if (proto->points <= 1)
        return dsp_copy(out, in);
    Prototype p;
    if (!read_prototype(proto, p))
        return -1;
    if ((mode != 0 && mode != 1) || (in->complex && mode != 1))
        return -1;
    const int k = p.k;
    const int w = width_of(in);
    double t = 0.0;
    if (state != nullptr) {
        if (k > INT_MAX - 2 || dsp::prepare_state(state, in, k + 2) != 0)
            return -1;
        t = state->data[static_cast<long long>(k) * w];
    }
    if (!(t > -1.0))
        return -1;
    const int capacity = out->points > 0 ? out->points : 0;
    const int n = points_of(in);
    dsp_vector *target = dsp::filter_target(out, in, proto);
    if (dsp::filter_shape_output(target, capacity, in->complex != 0, in->delta * ratio) != 0)
        return -1;
    p.rows = phase_rows(proto, p, own);
    if (p.rows == nullptr)
        return -1;
    const Signal sig{state != nullptr ? state->data : nullptr, in->data, k, w};
    long long s = 0;
    const int produced = resample_block(p, mode, ratio, sig, n, target->data, capacity, t, s);
    if (produced < 0)
        return -1;
    target->points = produced;
    if (state != nullptr) {
        // The next history: the K samples from index s, the older ones from the old
        // history when s < 0.
        double *hist = state->data;
        const long long kw = static_cast<long long>(k) * w;
        if (s < 0) {
            copy_doubles(hist, hist + (k + s) * w, -s * w);
            copy_doubles(hist - s * w, in->data, (k + s) * w);
        } else {
            copy_doubles(hist, in->data + s * w, kw);
        }
        hist[kw] = t;
        hist[kw + w] = static_cast<double>(k + s);
        if (w == 2) {
            hist[kw + 1] = 0.0;
            hist[kw + 3] = 0.0;
        }
    }
    return dsp::filter_finish(out, target);
}

}  // namespace

extern "C" {

int dspd_rsmp(const dsp_vector *in, dsp_vector *out, int mode, const dsp_vector *proto,
              double ratio, dsp_vector *state)
{
    return dsp::guarded([&] { return polyphase(in, out, mode, proto, ratio, state, false); });
}

int dspc_rsmp(dsp_vector *v, int type)
{
    return dsp::guarded([&] {
        if (type < 0 || type >= kBuiltinPrototypeCount)
            return -1;
        const BuiltinPrototype &b = kBuiltinPrototypes[type];
        double params[40];
        std::memcpy(params, b.params, static_cast<size_t>(b.count) * sizeof(double));
        dsp_vector view;
        dsp_init(&view);
        view.data = params;
        view.points = b.count;
        return make_prototype(v, &view, b.cosine_series);
    });
}

int dspd_rsmp2(const dsp_vector *in, dsp_vector *out, int mode, int type, double ratio,
               dsp_vector *state)
{
    return dsp::guarded([&] {
        if (type < 0 || type >= kBuiltinPrototypeCount)
            return -1;
        dsp_vector proto;
        dsp_init(&proto);
        proto.points = kBuiltinPrototypes[type].points;
        int r = dspc_rsmp(&proto, type);
        if (r == 0)
            r = dspd_rsmp(in, out, mode, &proto, ratio, state);
        dsp_destroy(&proto);
        return r;
    });
}

int dspc_rsmp_cos(dsp_vector *v, const dsp_vector *params)
{
    return dsp::guarded([&] { return make_prototype(v, params, true); });
}

int dspc_rsmp_pcos(dsp_vector *v, const dsp_vector *params)
{
    return dsp::guarded([&] { return make_prototype(v, params, false); });
}
}  // extern "C"

// ---- dsph_rsmp ----

namespace {

constexpr int kDecimationSet = 101;
constexpr int kPrefilterSet = 100;
constexpr int kPrototypeType = 4;
constexpr int kPrototypePoints = 13314;
// Group delays of the linear-phase stages, in samples at each stage's input: the 39-tap
// half-band filter, and the 23-tap prefilter followed by the 13-tap prototype's centre.
constexpr double kDecimationDelay = 19.0;
constexpr double kFractionalDelay = 11.0 + 6.5;

// Full length minus one of a symmetric filter of n half coefficients: the points of its
// state (0 when negative).
int history_points(int n, int odd)
{
    const long long full = odd ? 2LL * n - 1 : 2LL * n;
    const long long h = full - 1;
    return h < 0 ? 0 : static_cast<int>(std::min<long long>(h, INT_MAX));
}

[[nodiscard]] int set_kind(dsp_vector *v, int complex)
{
    if (v->points <= 0)
        v->complex = 0;  // nothing to convert (dspi_real leaves an empty vector as it is)
    return complex ? dspi_rtoc(v) : dspi_real(v);
}

// A state vector of the given kind with at least `points` samples.
[[nodiscard]] int size_state(dsp_vector *v, int complex, int points)
{
    if (set_kind(v, complex) != 0)
        return -1;
    return dspi_zpad(v, points);
}

void release_arrays(dsph_rsmp_state *s)
{
    for (int k = 0; k < s->count; ++k) {
        if (s->octave_filter != nullptr)
            dsp_destroy(&s->octave_filter[k]);
        if (s->octave_deci != nullptr)
            dsp_destroy(&s->octave_deci[k]);
    }
    std::free(s->octave_filter);
    std::free(s->octave_deci);
    s->octave_filter = nullptr;
    s->octave_deci = nullptr;
    s->count = 0;
}

// Rounds a double holding a count (halves up); 0 for NaN and negative values.
int round_count(double v)
{
    if (!(v >= 0.0))
        return 0;
    if (v >= 2147483647.0)
        return INT_MAX;
    return static_cast<int>(v + 0.5);
}

bool fractional_stage(const dsph_rsmp_coef *c)
{
    return c->force != 0 || !dsp::tolerant_equal(c->residual, 1.0);
}

// Drops up to *left samples from the front of v and counts them off.
[[nodiscard]] int discard(dsp_vector *v, int *left)
{
    const int d = std::min(dsp::points_of(v), *left);
    if (d <= 0)
        return 0;
    *left -= d;
    return dspi_shift(v, d);
}

bool shares_data(const dsp_vector *a, const dsp_vector *b)
{
    return a->data != nullptr && a->data == b->data;
}

// dspd_sfir(x, streams, half, odd, 0, fir_state) followed by dspd_deci(streams, out, 2,
// deci_state), computing only the outputs the decimation keeps: the same sums in the same
// order, so the same bits, and the same states afterwards. x may be out; streams receives x's
// even and odd samples behind the history (its contents are scratch). Short real filters only
// (those dspd_sfir runs in direct form); other coefficients take the two calls.
[[nodiscard]] int filter_and_halve(const dsp_vector *x, dsp_vector *out, dsp_vector *streams,
                                   const dsp_vector *half, int odd, dsp_vector *fir_state,
                                   dsp_vector *deci_state)
{
    constexpr int kMaxTaps = 60;
    const int nh = half->points;
    const int m = odd ? 2 * nh - 1 : 2 * nh;
    if (nh <= 0 || half->complex || m > kMaxTaps || shares_data(streams, x) ||
        shares_data(streams, out) || shares_data(streams, half))
        return dspd_sfir(x, streams, half, odd, 0, fir_state) != 0 ||
                       dspd_deci(streams, out, 2, deci_state) != 0
                   ? -1
                   : 0;
    // The full response as dspd_sfir mirrors it.
    double h[kMaxTaps];
    const int mirrored = odd ? nh - 2 : nh - 1;
    for (int k = 0; k < nh; ++k)
        h[k] = half->data[k];
    for (int k = 0; k <= mirrored; ++k)
        h[nh + k] = 1.0 * half->data[mirrored - k];
    const int hl = m - 1;
    if (dsp::prepare_state(fir_state, x, hl) != 0 || dsp::prepare_state(deci_state, x, 1) != 0)
        return -1;
    const long long n = points_of(x);
    const int w = width_of(x);
    const bool complex = x->complex != 0;
    const double delta = x->delta;
    // dspd_deci's count and next start for factor 2 from offset b.
    const long long b = dsp::filter_round_count(deci_state->data[0]);
    long long count = 0, next = 0;
    if (b < n) {
        count = (n + 1 - b) / 2;
        next = 1 - ((n + 1 - b) % 2);
    } else {
        next = b - n;
    }
    // Per part: X = [history | block] as its even samples, then its odd ones; for a complex
    // signal the outputs of each part follow.
    const long long total = hl + n;
    const long long even_len = (total + 1) / 2;
    const long long need = w * total + (w == 2 ? 2 * count : 0);
    if (need > INT_MAX)
        return -1;
    streams->points = static_cast<int>(need);
    streams->complex = 0;
    if (dsp_alloc(streams) != 0)
        return -1;
    for (int part = 0; part < w; ++part) {
        double *e = streams->data + part * total;
        double *o = e + even_len;
        const double *hist = fir_state->data + part;
        const double *blk = x->data + part;
        for (long long q = 0; q < hl; ++q) {
            double *to = (q & 1) != 0 ? o : e;
            to[q >> 1] = hist[q * w];
        }
        // Block sample j is X[hl + j]: the even samples of X from one parity of j, the odd
        // ones from the other.
        double *to_even = e + (hl + 1) / 2;
        double *to_odd = o + hl / 2;
        const long long j_even = hl & 1;  // first j with hl + j even
        const long long j_odd = 1 - j_even;
        for (long long j = j_even, r = 0; j < n; j += 2, ++r)
            to_even[r] = blk[j * w];
        for (long long j = j_odd, r = 0; j < n; j += 2, ++r)
            to_odd[r] = blk[j * w];
    }
    if (dsp::filter_shape_output(out, static_cast<int>(count), complex, 2.0 * delta) != 0)
        return -1;
    const auto &kern = DSP_KERNELS(rsmp_kernels);
    for (int part = 0; part < w; ++part) {
        const double *e = streams->data + part * total;
        double *y = w == 1 ? out->data : streams->data + w * total + part * count;
        kern.fir_kept(e, e + even_len, h, m, b, y, count);
        if (w == 2)
            for (long long c = 0; c < count; ++c)
                out->data[2 * c + part] = y[c];
    }
    // The states: the last m - 1 samples of X, and where the next kept sample lies.
    for (int part = 0; part < w; ++part) {
        const double *e = streams->data + part * total;
        for (long long q = total - hl; q < total; ++q)
            fir_state->data[(q - (total - hl)) * w + part] =
                (q & 1) != 0 ? e[even_len + (q >> 1)] : e[q >> 1];
    }
    deci_state->data[0] = static_cast<double>(next);
    if (deci_state->complex)
        deci_state->data[1] = 0.0;
    return 0;
}

// dspd_sfir(x, y, half, odd, 0, fir_state) for the short real filters it runs in direct form,
// on the direct-form kernel of this family: the same outputs, bit for bit, and the same state.
[[nodiscard]] int filter_full(const dsp_vector *x, dsp_vector *y, const dsp_vector *half, int odd,
                              dsp_vector *fir_state)
{
    constexpr int kMaxTaps = 60;
    const int nh = half->points;
    const int m = odd ? 2 * nh - 1 : 2 * nh;
    if (nh <= 0 || half->complex || m > kMaxTaps || shares_data(y, x) || shares_data(y, half))
        return dspd_sfir(x, y, half, odd, 0, fir_state);
    double h[kMaxTaps];
    const int mirrored = odd ? nh - 2 : nh - 1;
    for (int k = 0; k < nh; ++k)
        h[k] = half->data[k];
    for (int k = 0; k <= mirrored; ++k)
        h[nh + k] = 1.0 * half->data[mirrored - k];
    const int hl = m - 1;
    if (dsp::prepare_state(fir_state, x, hl) != 0)
        return -1;
    const int n = points_of(x);
    const int w = width_of(x);
    if (dsp::filter_shape_output(y, n, x->complex != 0, x->delta) != 0)
        return -1;
    const auto &kern = DSP_KERNELS(rsmp_kernels);
    // Outputs whose window reaches into the history read [history | first samples].
    const int head = std::min(n, hl);
    double window[2 * 2 * kMaxTaps];
    const double *hist = fir_state->data;
    if (head > 0) {
        std::memcpy(window, hist, static_cast<size_t>(hl) * w * sizeof(double));
        std::memcpy(window + hl * w, x->data, static_cast<size_t>(head) * w * sizeof(double));
        kern.fir_direct(window, w, h, m, y->data, static_cast<long long>(head) * w);
    }
    if (n > head)
        kern.fir_direct(x->data + static_cast<long long>(head - hl) * w, w, h, m,
                        y->data + static_cast<long long>(head) * w,
                        static_cast<long long>(n - head) * w);
    // The last m - 1 samples of [history | block].
    if (n < hl) {
        if (n > 0) {
            std::memmove(fir_state->data, hist + static_cast<long long>(n) * w,
                         static_cast<size_t>(hl - n) * w * sizeof(double));
            std::memcpy(fir_state->data + static_cast<long long>(hl - n) * w, x->data,
                        static_cast<size_t>(n) * w * sizeof(double));
        }
    } else if (hl > 0) {
        std::memcpy(fir_state->data, x->data + static_cast<long long>(n - hl) * w,
                    static_cast<size_t>(hl) * w * sizeof(double));
    }
    return 0;
}

[[nodiscard]] int resample(const dsp_vector *in, dsp_vector *out, dsp_vector *work,
                           const dsph_rsmp_coef *c, dsph_rsmp_state *s, int wanted)
{
    if (dsph_rsmp_state_alloc(c, s, in->complex) != 0)
        return -1;
    const dsp_vector *x = in;
    for (int k = 0; k < c->octaves; ++k) {
        if (filter_and_halve(x, out, work, &c->decimation, c->decimation_odd, &s->octave_filter[k],
                             &s->octave_deci[k]) != 0)
            return -1;
        x = out;
    }
    if (c->octaves > 0 && discard(out, &s->octave_discard_left) != 0)
        return -1;
    if (fractional_stage(c)) {
        const int p = s->final_deci.points > 0 ? round_count(s->final_deci.data[0]) : 0;
        const long long q = std::max(s->fractional_discard_left, 0);
        if (filter_full(x, work, &c->prefilter, c->prefilter_odd, &s->prefilter) != 0)
            return -1;
        // The resampler's capacity: enough outputs for `wanted` plus the discards after the
        // final decimation by 2 from offset p.
        const long long capacity = p + (static_cast<long long>(wanted) + q) * 2 - 1;
        out->points = static_cast<int>(std::clamp<long long>(capacity, 0, INT_MAX));
        if (polyphase(work, out, c->mode, &c->prototype, c->residual * 0.5, &s->resampler, true) !=
                0 ||
            filter_and_halve(out, out, work, &c->decimation, c->decimation_odd, &s->final_filter,
                             &s->final_deci) != 0)
            return -1;
        if (discard(out, &s->fractional_discard_left) != 0)
            return -1;
    } else if (c->octaves == 0 && dsp_copy(out, in) != 0) {
        return -1;
    }
    if (out->points > wanted)
        out->points = wanted;
    return 0;
}

}  // namespace

extern "C" {

int dsph_rsmp_coef_init(dsph_rsmp_coef *coef)
{
    return dsp::guarded([&]() -> int {
        if (coef == nullptr)
            return 0;
        dsp_init(&coef->decimation);
        dsp_init(&coef->prefilter);
        dsp_init(&coef->prototype);
        coef->decimation_odd = 0;
        coef->prefilter_odd = 0;
        coef->mode = 0;
        coef->residual = 0.0;
        coef->octaves = 0;
        coef->force = 0;
        coef->octave_discard = 0;
        coef->fractional_discard = 0;
        return 0;
    });
}

int dsph_rsmp_coef_alloc(dsph_rsmp_coef *coef, int flag)
{
    return dsp::guarded([&] {
        if (coef == nullptr || flag != 0)
            return -1;
        coef->decimation.complex = 0;
        coef->prefilter.complex = 0;
        if (dspc_fir2(&coef->decimation, kDecimationSet) != 0 ||
            dspc_fir2(&coef->prefilter, kPrefilterSet) != 0)
            return -1;
        coef->prototype.delta = 1.0;
        coef->prototype.complex = 0;
        coef->prototype.points = kPrototypePoints;
        if (dspc_rsmp(&coef->prototype, kPrototypeType) != 0)
            return -1;
        coef->decimation_odd = 1;
        coef->prefilter_odd = 1;
        coef->mode = 1;
        return 0;
    });
}

int dsph_rsmp_coef_setup(dsph_rsmp_coef *coef, double ratio, int force, int flag)
{
    return dsp::guarded([&]() -> int {
        // An infinite ratio would halve forever.
        if (coef == nullptr || flag != 0 || std::isinf(ratio))
            return -1;
        double b = ratio > 0.0 ? ratio : 1.0;
        int octaves = 0;
        while (b >= 2.0) {
            b *= 0.5;
            ++octaves;
        }
        coef->octaves = octaves;
        coef->force = force;
        coef->residual = b;
        // The start-up discards are the stages' delays in the samples where they are dropped,
        // rounded to the nearest: the octave chain delays by 19 (1 - 2^-i) of its output
        // samples; the fractional stage by 17.5 of its input samples plus 19 resampled samples
        // (b/2 each), plus what the octave discard left over. The first output then lies within
        // half an output sample of the first input.
        const double octave_delay =
            octaves > 0 ? kDecimationDelay * (1.0 - std::ldexp(1.0, -octaves)) : 0.0;
        const int octave_discard = octaves > 0 ? dsp::tolerant_floor(octave_delay + 0.5) : 0;
        coef->octave_discard = octave_discard;
        const double fractional_delay =
            (octave_delay - octave_discard + kFractionalDelay + kDecimationDelay * b * 0.5) / b;
        coef->fractional_discard =
            fractional_stage(coef) ? dsp::tolerant_floor(fractional_delay + 0.5) : 0;
        return 0;
    });
}

int dsph_rsmp_coef_destroy(dsph_rsmp_coef *coef)
{
    return dsp::guarded([&]() -> int {
        if (coef == nullptr)
            return 0;
        dsp_destroy(&coef->decimation);
        dsp_destroy(&coef->prefilter);
        dsp_destroy(&coef->prototype);
        return dsph_rsmp_coef_init(coef);
    });
}

int dsph_rsmp_state_init(dsph_rsmp_state *state)
{
    return dsp::guarded([&]() -> int {
        if (state == nullptr)
            return 0;
        state->count = 0;
        state->octave_filter = nullptr;
        state->octave_deci = nullptr;
        state->octave_discard_left = 0;
        dsp_init(&state->prefilter);
        dsp_init(&state->resampler);
        dsp_init(&state->final_filter);
        dsp_init(&state->final_deci);
        state->fractional_discard_left = 0;
        return 0;
    });
}

int dsph_rsmp_state_alloc(const dsph_rsmp_coef *coef, dsph_rsmp_state *state, int complex)
{
    return dsp::guarded([&] {
        if (coef == nullptr || state == nullptr)
            return -1;
        const int octaves = std::max(coef->octaves, 0);
        if (state->count != octaves || (octaves > 0 && state->octave_filter == nullptr)) {
            release_arrays(state);
            if (octaves > 0) {
                const size_t bytes = static_cast<size_t>(octaves) * sizeof(dsp_vector);
                state->octave_filter = static_cast<dsp_vector *>(std::malloc(bytes));
                state->octave_deci = static_cast<dsp_vector *>(std::malloc(bytes));
                if (state->octave_filter == nullptr || state->octave_deci == nullptr) {
                    std::free(state->octave_filter);
                    std::free(state->octave_deci);
                    state->octave_filter = nullptr;
                    state->octave_deci = nullptr;
                    return -1;
                }
                for (int k = 0; k < octaves; ++k) {
                    dsp_init(&state->octave_filter[k]);
                    dsp_init(&state->octave_deci[k]);
                }
            }
            state->count = octaves;
        }
        const int filter_points = history_points(coef->decimation.points, coef->decimation_odd);
        for (int k = 0; k < octaves; ++k)
            if (size_state(&state->octave_filter[k], complex, filter_points) != 0 ||
                size_state(&state->octave_deci[k], complex, 1) != 0)
                return -1;
        const int proto_points =
            coef->prototype.points > 0 ? round_count(coef->prototype.data[0]) + 2 : 0;
        if (size_state(&state->prefilter, complex,
                       history_points(coef->prefilter.points, coef->prefilter_odd)) != 0 ||
            size_state(&state->resampler, complex, proto_points) != 0 ||
            size_state(&state->final_filter, complex, filter_points) != 0 ||
            size_state(&state->final_deci, complex, 1) != 0)
            return -1;
        return 0;
    });
}

int dsph_rsmp_state_reset(const dsph_rsmp_coef *coef, dsph_rsmp_state *state)
{
    return dsp::guarded([&]() -> int {
        if (coef == nullptr || state == nullptr)
            return 0;
        for (int k = 0; k < state->count; ++k) {
            dspi_zero(&state->octave_filter[k]);
            dspi_zero(&state->octave_deci[k]);
        }
        dspi_zero(&state->prefilter);
        dspi_zero(&state->resampler);
        dspi_zero(&state->final_filter);
        dspi_zero(&state->final_deci);
        state->octave_discard_left = coef->octave_discard;
        state->fractional_discard_left = coef->fractional_discard;
        return 0;
    });
}

int dsph_rsmp_state_destroy(dsph_rsmp_state *state)
{
    return dsp::guarded([&]() -> int {
        if (state == nullptr)
            return 0;
        release_arrays(state);
        dsp_destroy(&state->prefilter);
        dsp_destroy(&state->resampler);
        dsp_destroy(&state->final_filter);
        dsp_destroy(&state->final_deci);
        state->octave_discard_left = 0;
        state->fractional_discard_left = 0;
        return 0;
    });
}

int dsph_rsmp(const dsp_vector *in, dsp_vector *out, dsp_vector *work, const dsph_rsmp_coef *coef,
              dsph_rsmp_state *state)
{
    return dsp::guarded([&]() -> int {
        if (in == nullptr || out == nullptr || coef == nullptr)
            return -1;
        const int wanted = std::max(out->points, 0);
        dsph_rsmp_state temp_state;
        dsp_vector temp_work;
        dsph_rsmp_state_init(&temp_state);
        dsp_init(&temp_work);
        // The stages alternate between work and out and read in throughout: scratch that is
        // one of them would be overwritten while it is read.
        const bool own_work = work == nullptr || work == out || work == in;
        int r = resample(in, out, own_work ? &temp_work : work, coef,
                         state != nullptr ? state : &temp_state, wanted);
        dsp_destroy(&temp_work);
        if (dsph_rsmp_state_destroy(&temp_state) != 0)
            r = -1;
        return r;
    });
}

}  // extern "C"
