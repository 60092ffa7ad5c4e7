// Helpers shared by every family of ostrel exports. Never installed.
#ifndef OSTREL_INTERNAL_H
#define OSTREL_INTERNAL_H

#include "ostrel.h"

namespace ostrel {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

// Runs f; any exception that escapes it is swallowed so that nothing thrown leaves an export.
// Returns f's result, or fallback when it threw.
template <class R, class F>
R guarded(R fallback, F &&f) noexcept
{
    try {
        return f();
    } catch (...) {
        return fallback;
    }
}

// Runs a void f the same way.
template <class F>
void guarded_void(F &&f) noexcept
{
    try {
        f();
    } catch (...) {
    }
}

// v converted to int after clamping to lo ... hi; not-a-number gives lo. Every length or
// index computed in double goes through it, so no out-of-range conversion can happen.
inline int clamp_to_int(double v, int lo, int hi)
{
    if (!(v >= lo))
        return lo;
    if (v > hi)
        return hi;
    return static_cast<int>(v);
}

}  // namespace ostrel

#endif
