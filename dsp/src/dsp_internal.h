// Library-internal helpers shared by every family of dsp exports. Never installed.
#ifndef DSP_INTERNAL_H
#define DSP_INTERNAL_H

#include "dsp.h"

#include <cmath>
#include <cstddef>
#include <type_traits>

namespace dsp {

constexpr double kHuge = 1e100;
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
// Smallest normal double; logarithms of anything below it are taken at it.
constexpr double kMinNormal = 2.2250738585072014e-308;
// ln(1e100): exponentials above it saturate at kHuge.
constexpr double kExpLimit = 230.25850929940458;
constexpr double kInvLn10 = 0.4342944819032518;
constexpr double kLn10 = 2.302585092994046;
constexpr double kLn2 = 0.6931471805599453;

// Doubles a vector needs for its points and kind.
inline long long need_doubles(const dsp_vector *v)
{
    long long n = v->points > 0 ? v->points : 0;
    return v->complex ? 2 * n : n;
}

inline bool is_complex(const dsp_vector *v) { return v->complex != 0; }
inline int points_of(const dsp_vector *v) { return v->points > 0 ? v->points : 0; }

// A component outside [-kHuge, kHuge] or NaN.
inline bool out_of_range(double x) { return !(x >= -kHuge && x <= kHuge); }

// |z|^2 with the library's guard: kHuge when a component is out of range.
inline double guarded_magsq(double re, double im)
{
    if (out_of_range(re) || out_of_range(im))
        return kHuge;
    return re * re + im * im;
}

// Component clamped to [-kHuge, kHuge]; NaN becomes -kHuge.
inline double clamp_component(double x)
{
    if (x > kHuge)
        return kHuge;
    if (!(x >= -kHuge))
        return -kHuge;
    return x;
}

// Tolerant rounding: ceil/floor that forgive a few ulps of representation error, used for
// window widths, transform lengths and ratios.
int tolerant_ceil(double x);
int tolerant_floor(double x);
bool tolerant_equal(double a, double b);

// Prepares the result of a binary operation: equal points required; r gets the mean spacing,
// complex if either operand is, a's points. When r shares its block with an operand the block
// is grown with dsp_realloc so the operand's samples survive (a borrowed block as far as the
// result's size reaches: a caller whose result is smaller secures the rest first). a_complex
// and b_complex are the operands' kinds read before the call (r may be an operand). Returns 0
// or -1.
[[nodiscard]] int prepare_result(const dsp_vector *a, const dsp_vector *b, dsp_vector *r,
                                 bool a_complex, bool b_complex);
// The same with an explicit point count and kind for the result (storage rules as above).
[[nodiscard]] int prepare_result_sized(const dsp_vector *a, const dsp_vector *b, dsp_vector *r,
                                       int points, bool complex);

// Modified Bessel function of the first kind, order 0: a 34-term power series for |x| <= 20,
// a 22-term asymptotic expansion above; kHuge for NaN, infinity once e^|x| overflows (|x|
// above about 713). dspi_besi0 saturates at kExpLimit itself; the Kaiser windows use the full
// range.
double bessel_i0(double x);

// Process-wide caches, released by dsp_free_internal in the order of this list. A cache
// registers its release function when it is first built; registering again is harmless.
enum class CacheSlot {
    FirSpectra,    // FFT-path FIR coefficient copies and spectra
    SfirResponse,  // full response of the symmetric FIR filter
    BitReversal,   // bit-reversal tables of every transform length
    DctTables,     // cosine table and work vector of the DCT
    Chirp,         // chirp and kernel vectors of the any-length DFT
    FilterWork,    // in-place filter work vector and the shared hardware-filter state
    RsmpPhases,    // the last resampling prototype and its phase-by-phase table
    Twiddles,      // twiddle-factor tables of every FFT length
    Windows,       // the window cache
    Count
};
using CacheRelease = int (*)();
void register_cache(CacheSlot slot, CacheRelease release);

// The shared 15-bit random source (0 ... 32767), seeded once per process from the tick count
// unless seed_rand15 set it first.
int rand15();
// Restarts the 15-bit source from seed (and marks it seeded).
void seed_rand15(unsigned seed);
// A 31-bit random integer from three 15-bit draws.
unsigned rand31();
// Milliseconds of a monotonic clock, truncated to 32 bits (the seed source).
unsigned tick_count();

// The guard every export body runs in: f's result, or, when an exception escapes f, the
// failure result of its type (-1 for int, null for a pointer, 0 for the unsigned register
// calls; a void export just returns). Nothing thrown leaves an export, and nothing is printed.
template <class F>
auto guarded(F &&f) noexcept -> decltype(f())
{
    using R = decltype(f());
    try {
        return f();
    } catch (...) {
        if constexpr (std::is_same_v<R, int>)
            return -1;
        else if constexpr (!std::is_void_v<R>)
            return R{};
    }
}

}  // namespace dsp

#endif
