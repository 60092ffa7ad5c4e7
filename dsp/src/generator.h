// Random variates of dspc_rand over any source of 15-bit integers, so that tests can drive
// them with a scripted sequence; the export runs them on dsp::rand15.
#ifndef DSP_GENERATOR_H
#define DSP_GENERATOR_H

#include "dsp_internal.h"

#include <cmath>

namespace dsp {

// Uniform in [0, 1) from four successive 15-bit draws r1 ... r4:
// (((r1 2^-15 + r2) 2^-15 + r3) 2^-15 + r4) 2^-15, the last draw the most significant.
template <class Next>
double uniform_from(Next &next)
{
    constexpr double s = 1.0 / 32768.0;
    double u = static_cast<double>(next()) * s;
    u = (u + static_cast<double>(next())) * s;
    u = (u + static_cast<double>(next())) * s;
    return (u + static_cast<double>(next())) * s;
}

// Unit-variance Gaussian by the polar method: each accepted pair (a, b) gives f b now and
// f a on the next call, which draws nothing.
class PolarGaussian {
public:
    template <class Next>
    double operator()(Next &next)
    {
        if (held_) {
            held_ = false;
            return value_;
        }
        double a, b, s;
        do {
            a = 2.0 * uniform_from(next) - 1.0;
            b = 2.0 * uniform_from(next) - 1.0;
            s = a * a + b * b;
        } while (!(s > 0.0 && s < 1.0));
        const double f = std::sqrt(-2.0 * std::log(s) / s);
        value_ = f * a;
        held_ = true;
        return f * b;
    }

    // Forgets the held value: the next call draws.
    void drop() { held_ = false; }

private:
    bool held_ = false;
    double value_ = 0.0;
};

// -ln u with u floored at the smallest normal double: exponential with mean 1.
template <class Next>
double exponential_from(Next &next)
{
    double u = uniform_from(next);
    if (u < kMinNormal)
        u = kMinNormal;
    return -std::log(u);
}

}  // namespace dsp

#endif
