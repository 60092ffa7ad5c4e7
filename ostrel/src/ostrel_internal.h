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

}  // namespace ostrel

#endif
