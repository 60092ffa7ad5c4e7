// Helpers shared by every family of ostrel exports. Never installed.
#ifndef OSTREL_INTERNAL_H
#define OSTREL_INTERNAL_H

#include "ostrel.h"

namespace ostrel {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

static_assert(OSTREL_DETECTOR_PEAK == 0 && OSTREL_DETECTOR_SAMPLE == 1 &&
                  OSTREL_DETECTOR_NEGATIVE_PEAK == 2 && OSTREL_DETECTOR_AVERAGE == 3 &&
                  OSTREL_DETECTOR_NORMAL == 4 && OSTREL_SCALE_DB == 0 && OSTREL_SCALE_POWER == 1 &&
                  OSTREL_SCALE_VOLTAGE == 2 && OSTREL_REQUEST_NONE == 0 &&
                  OSTREL_REQUEST_SWEEP == 1 && OSTREL_REQUEST_TUNE == 2 &&
                  OSTREL_REQUEST_ACQUIRE == 3 && OSTREL_REQUEST_DEPOSIT == 5 &&
                  OSTREL_REQUEST_TRACE == 6 && OSTREL_CLICK_DONE == 0 &&
                  OSTREL_CLICK_WRONG_ID == 1 && OSTREL_CLICK_REQUEST == 2 &&
                  OSTREL_CLICK_COMPLETE == 3 && OSTREL_DEFAULT_USABLE_PERCENT == 40.8,
              "the codes are part of the interface: their values never change");

// The guard every export body runs in: f's result, or fallback when an exception escapes f,
// which is swallowed without a word, so that nothing thrown leaves an export.
template <class R, class F>
R guarded(R fallback, F &&f) noexcept
{
    try {
        return f();
    } catch (...) {
        return fallback;
    }
}

// The same guard for the void exports.
template <class F>
void guarded(F &&f) noexcept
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
