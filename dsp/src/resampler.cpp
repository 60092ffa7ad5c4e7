// The multi-stage resampler: octave stages (half-band low-pass, decimation by 2) and one
// fractional stage (prefilter, polyphase resampling by b/2, half-band low-pass, decimation
// by 2), with its coefficient-set and state records.
#include "dsp_internal.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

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

int resample(const dsp_vector *in, dsp_vector *out, dsp_vector *work, const dsph_rsmp_coef *c,
             dsph_rsmp_state *s, int wanted)
{
    if (dsph_rsmp_state_alloc(c, s, in->complex) != 0)
        return -1;
    const dsp_vector *x = in;
    for (int k = 0; k < c->octaves; ++k) {
        if (dspd_sfir(x, work, &c->decimation, c->decimation_odd, 0, &s->octave_filter[k]) != 0 ||
            dspd_deci(work, out, 2, &s->octave_deci[k]) != 0)
            return -1;
        x = out;
    }
    if (c->octaves > 0 && discard(out, &s->octave_discard_left) != 0)
        return -1;
    if (fractional_stage(c)) {
        const int p = s->final_deci.points > 0 ? round_count(s->final_deci.data[0]) : 0;
        const long long q = std::max(s->fractional_discard_left, 0);
        if (dspd_sfir(x, work, &c->prefilter, c->prefilter_odd, 0, &s->prefilter) != 0)
            return -1;
        // The resampler's capacity: enough outputs for `wanted` plus the discards after the
        // final decimation by 2 from offset p.
        const long long capacity = p + (static_cast<long long>(wanted) + q) * 2 - 1;
        out->points = static_cast<int>(std::clamp<long long>(capacity, 0, INT_MAX));
        if (dspd_rsmp(work, out, c->mode, &c->prototype, c->residual * 0.5, &s->resampler) != 0 ||
            dspd_sfir(out, work, &c->decimation, c->decimation_odd, 0, &s->final_filter) != 0 ||
            dspd_deci(work, out, 2, &s->final_deci) != 0)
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
}

int dsph_rsmp_coef_destroy(dsph_rsmp_coef *coef)
{
    if (coef == nullptr)
        return 0;
    dsp_destroy(&coef->decimation);
    dsp_destroy(&coef->prefilter);
    dsp_destroy(&coef->prototype);
    return dsph_rsmp_coef_init(coef);
}

int dsph_rsmp_state_init(dsph_rsmp_state *state)
{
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
}

int dsph_rsmp_state_destroy(dsph_rsmp_state *state)
{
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
}

int dsph_rsmp(const dsp_vector *in, dsp_vector *out, dsp_vector *work, const dsph_rsmp_coef *coef,
              dsph_rsmp_state *state)
{
    if (in == nullptr || out == nullptr || coef == nullptr)
        return -1;
    return dsp::guarded([&] {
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
