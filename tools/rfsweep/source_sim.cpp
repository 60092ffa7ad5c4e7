// The sim source: tones at absolute frequencies and Gaussian noise, as the simulated
// receiver of the sequencer's demonstration gives them.
#include <chrono>
#include <memory>
#include <thread>

#include "source.h"
#include "synth.h"

namespace rfsweep {

namespace {

constexpr double kDefaultRate = 2.5e6;
constexpr double kHighest = 100e9;

class SimSource : public Source {
public:
    SimSource(std::vector<Synth::Tone> tones, double noiseDb, std::uint64_t seed, double rate,
              bool paced)
        : synth_(std::move(tones), noiseDb, seed), rate_(rate), paced_(paced),
          start_(std::chrono::steady_clock::now())
    {
    }

    std::string name() const override { return "sim"; }
    double rate() const override { return rate_; }
    double lowest() const override { return 0.0; }
    double highest() const override { return kHighest; }
    void tune(double hz, double) override { centre_ = hz; }
    bool read(double *iq, std::size_t n) override
    {
        synth_.generate(centre_, rate_, iq, n);
        if (paced_) {
            // No faster than a receiver delivers its samples.
            delivered_ += static_cast<double>(n);
            std::this_thread::sleep_until(
                start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(delivered_ / rate_)));
        }
        return true;
    }

private:
    Synth synth_;
    double rate_;
    bool paced_;
    std::chrono::steady_clock::time_point start_;
    double delivered_ = 0.0;
    double centre_ = 0.0;
};

}  // namespace

std::unique_ptr<Source> openSimSource(const Options &o, double rangeStart, double rangeStop)
{
    std::vector<Synth::Tone> tones;
    for (const Tone &t : o.tones)
        tones.push_back({t.hz, t.db});
    if (tones.empty()) {
        // Something to look at anywhere: three tones spread over the range.
        const double w = rangeStop - rangeStart;
        tones = {{rangeStart + 0.3 * w, -20.0},
                 {rangeStart + 0.55 * w, -40.0},
                 {rangeStart + 0.8 * w, -60.0}};
    }
    const double rate = o.rate > 0.0 ? o.rate : kDefaultRate;
    // With a live view, the simulator runs at the pace of a receiver rather than as fast as
    // the processor allows.
    return std::make_unique<SimSource>(std::move(tones), o.noiseDb, o.seed, rate, !o.serve.empty());
}

}  // namespace rfsweep
