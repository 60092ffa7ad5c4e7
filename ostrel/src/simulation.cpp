// Simulated signals: noise, a real tone and a complex tone in bursts, with phase noise and
// uniform additive noise, optionally shifted into two mirror-image copies.
#include "simulation.h"

#include <climits>
#include <cmath>

#include "ostrel_internal.h"
#include "random15.h"

namespace ostrel {

namespace {

SignalVec *g_signal = nullptr;
DspVector *g_mirror = nullptr;

// One draw, uniform on -0.5 ... 0.5.
double draw() { return rand15() * 0.00003051850947599719 - 0.5; }

}  // namespace

SignalVec::SignalVec() : DspVector(0, false) { setName("SignalVec"); }

void SignalVec::setDescription(const SignalDescription &d)
{
    desc_ = d;
    generate();
}

void SignalVec::generate()
{
    const SignalDescription &d = desc_;
    setLength(d.length);
    const double noise = d.noise * 2e-4;
    const double step = d.frequency / static_cast<double>(d.sampleRate);
    const double jitter = d.phaseNoise * 2e-6;

    switch (d.kind) {
    case 0: {
        resize(d.length, false);
        double *v = data();
        for (int i = 0; i < points(); ++i)
            v[i] = noise * draw();
        break;
    }
    case 1: {
        resize(d.length, false);
        double *v = data();
        double phi = draw();
        (void)draw();
        for (int i = 0; i < points(); ++i) {
            phi += (jitter * draw() + step) * kTwoPi;
            v[i] = std::sin(phi) + noise * draw();
        }
        break;
    }
    case 4: {
        resize(d.length, true);
        double *v = data();
        double phi = draw();
        const long long b = d.burst;
        long long h = 0;
        if (b >= 1)
            h = 1 - static_cast<long long>(
                        std::trunc(draw() * static_cast<double>(b) + static_cast<double>(b / 2)));
        bool on = true;
        for (int i = 0; i < points(); ++i) {
            phi += (jitter * draw() + step) * kTwoPi;
            const double n = noise * draw();
            if (b > 0 && i > b + h) {
                if (i > h + 2 * b) {
                    h += 2 * b;
                    on = true;
                } else {
                    on = false;
                }
            }
            if (on) {
                v[2L * i] = -std::sin(phi) + n;
                v[2L * i + 1] = std::cos(phi) + n;
            } else {
                v[2L * i] = n;
                v[2L * i + 1] = noise * draw();
            }
        }
        break;
    }
    default:
        break;
    }
    setXAxis(xunit::kTime, 0.0, 1.0 / d.sampleRate);
}

namespace simulation {
SignalVec *signal() { return g_signal; }
DspVector *mirror() { return g_mirror; }

void release()
{
    delete g_signal;
    g_signal = nullptr;
    delete g_mirror;
    g_mirror = nullptr;
}
}  // namespace simulation

namespace {

// Writes count values of v into out, each times amplitude: complex pairs, or the stored
// doubles from the start. Missing values (after a failed allocation) are written as 0.
void hand_out(DspVector &v, double *out, bool complex, int count, double amplitude)
{
    const double *p = v.data();
    const long have = p ? (v.isComplex() ? 2L * v.points() : v.points()) : 0;
    if (complex) {
        for (long i = 0; i < count; ++i) {
            double re = 0.0, im = 0.0;
            if (v.isComplex() && 2 * i + 1 < have) {
                re = p[2 * i];
                im = p[2 * i + 1];
            } else if (!v.isComplex() && i < have) {
                re = p[i];
            }
            out[2 * i] = re * amplitude;
            out[2 * i + 1] = im * amplitude;
        }
    } else {
        for (long i = 0; i < count; ++i)
            out[i] = i < have ? p[i] * amplitude : 0.0;
    }
}

void generate_signal(double *out, double signalFrequency, double sampleRate, bool complex,
                     int count, double amplitude, bool inverted, double mixFrequency,
                     double *mirrorOut, int burstLength)
{
    const double ratio = signalFrequency / sampleRate;
    const int noise = burstLength < 1
                          ? 10
                          : 1 - static_cast<int>(std::trunc(-5.0 * std::log(sampleRate * 0.001)));
    SignalDescription d;
    // A frequency that is not a number gives noise, like one at or beyond half the rate.
    if (!(std::fabs(ratio) < 0.5)) {
        d.kind = 0;
        d.length = 2 * count;
        d.frequency = 0;
        d.phaseNoise = 1;
        d.burst = 0;
    } else {
        d.kind = complex ? 4 : 1;
        d.length = count;
        d.frequency = static_cast<int>(std::trunc(ratio * 1000.0));
        d.phaseNoise = noise;
        d.burst = burstLength;
    }
    d.sampleRate = 1000;
    d.noise = noise;

    if (!g_signal) {
        g_signal = new SignalVec();
        g_signal->setRegistryName("SimSigVec");
    }
    SignalVec &sig = *g_signal;
    sig.setDescription(d);
    // Registration happens when storage is first obtained, so name again after generating.
    sig.setRegistryName("SimSigVec");
    if (d.kind == 0)
        sig.resize(count, complex, false);
    sig.scale(0.3);
    if (inverted)
        sig.conjugate();

    DspVector *mirror = nullptr;
    if (mixFrequency != 0.0) {
        if (!g_mirror)
            g_mirror = new DspVector(0, false);
        mirror = g_mirror;
        mirror->assign(sig);
        mirror->setRegistryName("SimSigVec2");
        double f = (1.0 / sampleRate) * mixFrequency;
        if (inverted)
            f = -f;
        // A failed mix (no storage) leaves a vector empty, and the signal goes out as it is.
        (void)sig.mix(f);
        (void)mirror->mix(-f);
    }

    hand_out(sig, out, complex, count, amplitude);
    if (mirror && mirrorOut)
        hand_out(*mirror, mirrorOut, complex, count, amplitude);
}

}  // namespace

}  // namespace ostrel

extern "C" void genSimSignal(double *out, double signalFrequency, double sampleRate, bool complex,
                             int count, double amplitude, bool inverted, double mixFrequency,
                             double *mirrorOut, int burstLength)
{
    // The noise level is a logarithm of sampleRate / 1000: a rate so small that its thousandth
    // underflows to 0 has none, and is refused with the rates that are not above 0.
    ostrel::guarded([&] {
        if (!out || count <= 0 || count > INT_MAX / 2 || !(sampleRate * 0.001 > 0.0) ||
            !std::isfinite(sampleRate))
            return;
        ostrel::generate_signal(out, signalFrequency, sampleRate, complex, count, amplitude,
                                inverted, mixFrequency, mirrorOut, burstLength);
    });
}
