// The command line of rfsweep: frequencies with k/M/G suffixes, ranges, tones, the measurement
// settings, the source, the outputs and the live view.
#ifndef RFSWEEP_OPTIONS_H
#define RFSWEEP_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

namespace rfsweep {

enum class Format { RtlPower, HackrfSweep, Csv, JsonLines };

// A tone of the simulated receivers: absolute frequency and level (20 log10 of its complex
// amplitude, full scale 1).
struct Tone {
    double hz = 0.0;
    double db = 0.0;
};

struct Options {
    // Range: -f START:STOP, or --center with --span.
    double start = 0.0, stop = 0.0;
    bool haveRange = false;
    double center = 0.0, span = 0.0;
    bool haveCenter = false, haveSpan = false;
    double rbw = 0.0;        // 0: span / 1000
    int points = 0;          // 0: one point per RBW
    int spanPoints = 16384;  // most trace points one plan of the sequencer covers
    int detector = 0;        // 0 peak, 1 sample, 2 negative peak, 3 average, 4 normal
    int averageScale = 1;    // 0 dB, 1 power, 2 voltage
    int averages = 1;        // acquisitions averaged per LO step
    int dwell = 0;           // acquisitions per step in all (0: as averages)
    long sweeps = -1;        // -1: not given
    double seconds = -1.0;   // -1: not given; 0 with sweeps 0: until interrupted
    std::string ifResponse;  // file of IF responses to plant
    // Source.
    std::string source = "sim";  // sim, file:PATH or soapy:ARGS
    double rate = 0.0;           // complex sample rate (0: the source's default)
    long settle = -1;            // samples dropped after each retune (-1: the source's default)
    double gain = 0.0;
    bool haveGain = false;
    std::vector<Tone> tones;  // sim source
    double noiseDb = -90.0;   // sim source: noise power per complex sample, dB full scale
    std::uint64_t seed = 1;
    // Outputs.
    std::string output;  // "" none, "-" standard output, else a file
    Format format = Format::Csv;
    std::string png;
    bool pngMaxHold = false;
    std::string serve;  // "" no live view, else [HOST:]PORT
    bool stats = false;
};

// Parses a frequency in Hz: a decimal number with an optional k, M or G suffix (10^3, 10^6,
// 10^9; "Hz" may follow). Refuses empty text, NaN, infinities and trailing junk.
bool parseFrequency(const std::string &text, double *hz);
// "START:STOP", both frequencies.
bool parseRange(const std::string &text, double *start, double *stop);
// "FREQUENCY:DB".
bool parseTone(const std::string &text, Tone *tone);
// A detector name (peak, sample, negpeak, average, normal) or its code 0 ... 4; -1 if neither.
int detectorCode(const std::string &text);
const char *detectorName(int code);
// An averaging scale (db, power, voltage) or its code 0 ... 2; -1 if neither.
int scaleCode(const std::string &text);
const char *formatName(Format format);

// The result of parsing: run, exit 0 after --help or --version, or exit 2 with a message.
enum class Parsed { Run, Done, Bad };
Parsed parseCommandLine(int argc, const char *const *argv, Options *options, std::string *error);

void printUsage();
void printVersion();

}  // namespace rfsweep

#endif
