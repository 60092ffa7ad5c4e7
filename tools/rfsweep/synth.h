// What a receiver tuned to a centre frequency sees of tones at absolute frequencies plus
// complex Gaussian noise: the samples of the sim source and of the rfsim SoapySDR module.
// Tones within half the sample rate of the centre pass (an ideal anti-alias filter); each
// keeps its phase from one call to the next, so a record continues the previous one.
#ifndef RFSWEEP_SYNTH_H
#define RFSWEEP_SYNTH_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rfsweep {

class Synth {
public:
    struct Tone {
        double hz;  // absolute frequency
        double db;  // 20 log10 of the complex amplitude (full scale 1)
    };

    // noiseDb: noise power per complex sample in dB (below -300: none).
    Synth(std::vector<Tone> tones, double noiseDb, std::uint64_t seed);

    // Writes n complex samples, I and Q interleaved, as a receiver tuned to centreHz at
    // rateHz sees them.
    void generate(double centreHz, double rateHz, double *iq, std::size_t n);
    void generate(double centreHz, double rateHz, float *iq, std::size_t n);

private:
    std::uint64_t next();
    double gaussian();
    void noise(double *iq, std::size_t n);

    std::vector<Tone> tones_;
    std::vector<double> phase_;  // cycles, per tone
    double sigma_ = 0.0;         // per real component
    std::uint64_t state_[4] = {};
    std::vector<float> table_;  // unit-power complex Gaussian samples, interleaved
    std::vector<double> work_;
};

}  // namespace rfsweep

#endif
