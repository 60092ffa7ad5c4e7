// Simulated test signals: the generator vector and the two process-wide vectors behind
// genSimSignal.
#ifndef OSTREL_SIMULATION_H
#define OSTREL_SIMULATION_H

#include "object.h"

namespace ostrel {

// What a SignalVec generates.
struct SignalDescription {
    int kind = 0;           // 0 real noise, 1 real tone, 4 complex tone (in bursts)
    int length = 0;         // samples to generate
    int sampleRate = 1000;  // the scale of F
    int frequency = 0;      // F: the tone sits at F / sampleRate cycles per sample
    int noise = 0;          // N: additive noise level
    int phaseNoise = 0;     // P
    int burst = 0;          // B: 0 no bursts
};

class SignalVec : public DspVector {
public:
    SignalVec();
    virtual void generate();
    virtual void setDescription(const SignalDescription &d);
    const SignalDescription &description() const { return desc_; }

private:
    SignalDescription desc_;
};

namespace simulation {
// The process-wide vectors, or null before the first call.
SignalVec *signal();
DspVector *mirror();
// Destroys both (at library shutdown); the next call creates them again.
void release();
}  // namespace simulation

}  // namespace ostrel

#endif
