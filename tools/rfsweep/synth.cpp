// Tones and noise as a tuned receiver sees them.
#include "synth.h"

#include <cmath>
#include <utility>

namespace rfsweep {

namespace {

// Builds one record at a time: noise() overwrites the buffer, then generate() adds every tone that
// falls inside the band, so the order of the two cannot be swapped. The constructor seeds the
// generator, draws a random starting phase per tone and fills the noise table. The generator state
// and the phases change with each record, so results depend on the order of calls on one object.
constexpr double kTwoPi = 6.283185307179586;
// Noise comes from a table of this many complex Gaussian samples, read from a random offset:
// records no longer than the table hold independent samples, at the cost of a copy.
constexpr std::size_t kTableLength = std::size_t(1) << 18;
// Complex samples per block, and so the number of phasor lanes and the longest tail the lanes can
// serve.
constexpr int kBlock = 8;

// Moves x on by an odd constant and returns a mixed copy, so successive calls yield different
// words even from a seed of 0.
std::uint64_t splitmix(std::uint64_t &x)
{
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// k must be 1 to 63: a k of 0 would shift by 64, which is undefined. next() passes 7 and 45.
inline std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

// phase_ takes its size from tones_, not from the moved-out argument, so tones_ must stay declared
// before phase_.
Synth::Synth(std::vector<Tone> tones, double noiseDb, std::uint64_t seed)
    : tones_(std::move(tones)), phase_(tones_.size(), 0.0)
{
    // The generator would stay at zero for ever from an all-zero state; the four different words
    // from splitmix rule that out.
    std::uint64_t s = seed;
    for (std::uint64_t &w : state_)
        w = splitmix(s);
    // The top 53 bits scaled by 2^-53 give a phase in [0, 1) cycles. Drawn before the table, the
    // phases are the same for a seed with or without noise.
    for (double &p : phase_)
        p = static_cast<double>(next() >> 11) * 0x1.0p-53;
    if (noiseDb > -300.0) {
        sigma_ = std::sqrt(std::pow(10.0, noiseDb / 10.0) / 2.0);
        table_.resize(2 * kTableLength);
        for (float &v : table_)
            v = static_cast<float>(gaussian());
    }
}

std::uint64_t Synth::next()
{
    // xoshiro256**
    const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
    // Taken before state_[1] is changed below; the order of these updates defines the sequence.
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = rotl(state_[3], 45);
    return result;
}

double Synth::gaussian()
{
    // Marsaglia's polar method; the second value of each pair is dropped for simplicity.
    for (;;) {
        // Uniform in [-1, 1).
        const double u = static_cast<double>(next() >> 11) * 0x1.0p-52 - 1.0;
        const double v = static_cast<double>(next() >> 11) * 0x1.0p-52 - 1.0;
        const double s = u * u + v * v;
        // Points outside the unit circle are redrawn, and s = 0 would divide by zero, so the
        // number of next() calls varies.
        if (s > 0.0 && s < 1.0)
            return u * std::sqrt(-2.0 * std::log(s) / s);
    }
}

void Synth::noise(double *iq, std::size_t n)
{
    // Silence must still be written, because the tones are added to what the buffer holds.
    if (sigma_ == 0.0) {
        for (std::size_t i = 0; i < 2 * n; ++i)
            iq[i] = 0.0;
        return;
    }
    // A longer record would repeat the table within itself, so it draws fresh samples.
    if (n > kTableLength) {
        for (std::size_t i = 0; i < 2 * n; ++i)
            iq[i] = sigma_ * gaussian();
        return;
    }
    std::size_t at = static_cast<std::size_t>(next() % kTableLength);
    std::size_t done = 0;
    while (done < n) {
        // Stops at the table's end and goes on from its start: at 262000, 1000 samples are copied
        // as 144 and then 856.
        const std::size_t run = std::min(n - done, kTableLength - at);
        const float *t = table_.data() + 2 * at;
        double *o = iq + 2 * done;
        for (std::size_t i = 0; i < 2 * run; ++i)
            o[i] = sigma_ * double(t[i]);
        done += run;
        at = 0;
    }
}

void Synth::generate(double centreHz, double rateHz, double *iq, std::size_t n)
{
    noise(iq, n);
    for (std::size_t t = 0; t < tones_.size(); ++t) {
        const double offset = tones_[t].hz - centreHz;
        // A tone exactly at half the rate is left out, and a skipped tone keeps its phase
        // unchanged.
        if (!(std::fabs(offset) < 0.5 * rateHz))
            continue;
        const double cycles = offset / rateHz;  // per sample
        const double a = std::pow(10.0, tones_[t].db / 20.0);
        // A phasor per lane of a block of eight samples, all stepped by eight samples at once.
        double pr[kBlock], pi[kBlock];
        for (int k = 0; k < kBlock; ++k) {
            const double w = kTwoPi * (phase_[t] + cycles * k);
            pr[k] = a * std::cos(w);
            pi[k] = a * std::sin(w);
        }
        // Rotation by eight samples; at 0.125 cycles per sample it is one whole turn.
        const double sr = std::cos(kTwoPi * cycles * kBlock);
        const double si = std::sin(kTwoPi * cycles * kBlock);
        std::size_t i = 0;
        for (; i + kBlock <= n; i += kBlock) {
            double *o = iq + 2 * i;
            for (int k = 0; k < kBlock; ++k) {
                o[2 * k] += pr[k];
                o[2 * k + 1] += pi[k];
                // Held in r because the line for pi[k] still needs the old pr[k].
                const double r = pr[k] * sr - pi[k] * si;
                pi[k] = pr[k] * si + pi[k] * sr;
                pr[k] = r;
            }
        }
        // The lanes already stand at the next eight samples, so the fewer than eight left over are
        // read straight from them.
        for (int k = 0; i < n; ++i, ++k) {
            iq[2 * i] += pr[k];
            iq[2 * i + 1] += pi[k];
        }
        // Only the fraction of a cycle is kept, which preserves precision over long runs. floor
        // also handles tones below the centre: -0.3 becomes 0.7.
        const double advanced = phase_[t] + cycles * static_cast<double>(n);
        phase_[t] = advanced - std::floor(advanced);
    }
}

void Synth::generate(double centreHz, double rateHz, float *iq, std::size_t n)
{
    // Goes through the double version, so both overloads advance the same phases and generator.
    work_.resize(2 * n);
    generate(centreHz, rateHz, work_.data(), n);
    for (std::size_t i = 0; i < 2 * n; ++i)
        iq[i] = static_cast<float>(work_[i]);
}

}  // namespace rfsweep
