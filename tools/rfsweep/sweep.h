// Sweeps a range through the exports of libostrel, as the instrument's application drives
// the sequencer: the range is split into spans the sequencer plans one at a time, the tool
// tunes the source to each LO step, reads the records, hands them in and joins the spans'
// trace points into one trace.
#ifndef RFSWEEP_SWEEP_H
#define RFSWEEP_SWEEP_H

#include <chrono>
#include <string>
#include <vector>

#include "source.h"

namespace rfsweep {

// The sequencer's trace reads 10 log10 of the power of a bin with the window's coherent gain
// and the zero padding divided out: a complex tone of amplitude A at a bin centre gives
// 20 log10 A, which is already the tool's dB full scale. The tool adds this offset (none) to
// every point; tests hold both ends to it.
constexpr double kLevelOffsetDb = 0.0;

// Consecutive trace points [first, first + count) of the range, planned as one span.
struct Span {
    int first = 0;
    int count = 0;
    double centre = 0.0;  // Hz
    double width = 0.0;   // Hz, first to last point
};

// Splits `points` points spaced `step` Hz from `start` into the fewest spans of at most
// maxPoints points each, as equal as they can be (each at least 10 points: points >= 10 and
// maxPoints >= 20 are required).
std::vector<Span> splitRange(double start, double step, int points, int maxPoints);

// The IF responses of --if-response: the receiver's gains in dB, which the sequencer removes.
struct IfResponse {
    struct Band {
        double from = 0.0, to = 0.0;  // steps tuned within this range use the band
        double spacing = 0.0;
        std::vector<double> gains;  // over the offset from (from + to) / 2, centred
    };
    double difSpacing = 0.0;
    std::vector<double> dif;  // over the baseband offset, centred on 0 Hz
    std::vector<Band> bands;  // at most 10
};
// Parses the text of an IF response file. On failure *error names the line and the problem.
bool parseIfResponse(const std::string &text, IfResponse *out, std::string *error);

struct SweepConfig {
    double start = 0.0;  // Hz, first point
    double step = 0.0;   // Hz between points
    int points = 0;
    int spanPoints = 16384;
    double rbw = 0.0;
    int detector = 0, averageScale = 1, averages = 1, dwell = 1;
    const IfResponse *ifResponse = nullptr;
};

// What the sequencer planned for one span (as its requests show it).
struct SpanPlan {
    int points = 0;  // planPointsSA: the floats the sequencer writes
    int steps = 0;
    int record = 0;     // samples per acquisition
    double rate = 0.0;  // Hz
    bool adjusted = false;
};

using WallClock = std::chrono::system_clock;

struct Sweep {
    long number = 0;  // 1, 2, ...
    WallClock::time_point began;
    std::vector<WallClock::time_point> spanBegan;
    std::vector<float> levels;    // dB full scale, one per point
    double seconds = 0.0;         // the whole sweep
    double librarySeconds = 0.0;  // inside the sequencer's exports
    double sourceSeconds = 0.0;   // inside the source (tuning and reading)
    long acquisitions = 0;
};

class Sweeper {
public:
    // Starts the sequencer (one per process) and plants the IF responses. Throws SourceError
    // when the range lies beyond what the source can deliver or the sequencer cannot start.
    Sweeper(Source &source, const SweepConfig &config);
    ~Sweeper();
    Sweeper(const Sweeper &) = delete;
    Sweeper &operator=(const Sweeper &) = delete;

    // Runs one sweep over every span into *sweep. Returns false when the source ended before
    // the sweep was complete (*sweep then holds no complete trace). Throws SourceError.
    bool run(Sweep *sweep);

    const std::vector<Span> &spans() const { return spans_; }
    // The plan of each span, filled by the first sweep.
    const std::vector<SpanPlan> &plans() const { return plans_; }
    bool adjusted() const;

private:
    bool runSpan(std::size_t index, Sweep *sweep);
    void plan(std::size_t index);

    Source &source_;
    SweepConfig config_;
    std::vector<Span> spans_;
    std::vector<SpanPlan> plans_;
    std::vector<float> spanTrace_;
    std::vector<double> record_;
    std::size_t planned_ = static_cast<std::size_t>(-1);  // the span the sequencer holds
    long sweeps_ = 0;
};

}  // namespace rfsweep

#endif
