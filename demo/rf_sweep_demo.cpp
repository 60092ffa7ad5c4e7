// rf_sweep_demo: runs whole sweeps of the FFT sweep sequencer (libostrel) through its exports
// on simulated acquisitions: complex tones at chosen offsets and levels plus Gaussian noise,
// optionally shaped by an IF response that the sequencer then compensates. It prints the plan,
// each tone as injected and as found, the noise floor and the time per sweep, and writes the
// last trace as CSV and as a PNG plot.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ostrel.h"
#include "plot.h"
#include "program_info.h"

namespace {

// Radians per cycle; turns a frequency over the sample rate into a phase step per sample.
constexpr double kTwoPi = 6.283185307179586;
// These have to agree with the exit statuses listed in usage(). A bad command line takes
// precedence, then a failed sequencer or output, then a failed check.
constexpr int kExitFailure = 1, kExitUsage = 2, kExitCheck = 3;

// Indexed by OSTREL_DETECTOR_PEAK ... OSTREL_DETECTOR_NORMAL and OSTREL_SCALE_DB ... _VOLTAGE.
const char *const kDetectors[OSTREL_DETECTOR_NORMAL + 1] = {"peak", "sample", "negpeak", "average",
                                                            "normal"};
// named() returns an index into these tables, which goes to the sequencer unchanged, so their
// order has to follow the constants.
const char *const kScales[OSTREL_SCALE_VOLTAGE + 1] = {"db", "power", "voltage"};

// Used both to synthesize the records and to judge the trace, so levels can be compared without
// conversion.
struct Tone {
    double offset;  // Hz from the centre
    double level;   // dB: 20 log10 of the complex amplitude
};

// The defaults of a run. parse() overwrites them, then settles the two fields that depend on
// others: empty tones become the default set, and a dwell of 0 becomes averages. Later main()
// replaces points with the number in the plan.
struct Options {
    double centre = 100e6;
    double span = 5e6;
    double rbw = 50e3;
    int points = 137;
    int detector = OSTREL_DETECTOR_PEAK;
    int scale = OSTREL_SCALE_POWER;
    double rate = 2.5e6;
    int averages = 1;
    int dwell = 0;  // 0: as averages
    bool twoLo = false;
    bool oddSteps = false;
    std::vector<Tone> tones;
    double noiseDb = -60.0;
    bool ifResponse = false;
    int sweeps = 3;
    unsigned seed = 1;
    int maxRecord = 0;
    std::string csv = "sweep.csv";
    std::string png = "sweep.png";
    // Also a valid bound at 0, so "off" needs a negative value; parse() rejects negative input.
    double check = -1.0;  // < 0: no check
    bool quiet = false;
};

// clang-format off
const Tone kDefaultTones[] = {
    {-1.6e6, -10.0}, {-0.42e6, -35.0}, {0.3e6, -20.0}, {1.25e6, -50.0}, {2.05e6, -30.0}};

// The defaults and limits in this text are typed by hand: keep them in step with Options,
// kDefaultTones and the ranges in parse().
void usage(FILE *to)
{
    std::fprintf(
        to,
        "usage: rf_sweep_demo [options]\n"
        "Runs whole sweeps of the FFT sweep sequencer (libostrel) on simulated acquisitions,\n"
        "prints the plan and the tones it finds, and writes the last trace as CSV and PNG.\n"
        "\n"
        "Measurement:\n"
        "  --centre HZ       centre frequency, for the trace's frequencies (default 100e6)\n"
        "  --span HZ         frequency span (default 5e6)\n"
        "  --rbw HZ          resolution bandwidth (default 50e3)\n"
        "  --points N        trace points, 10 ... 100000 (default 137)\n"
        "  --detector NAME   peak, sample, negpeak, average or normal, or 0 ... 4 (default peak)\n"
        "  --scale NAME      averaging scale: db, power or voltage, or 0 ... 2 (default power)\n"
        "  --rate HZ         complex sample rate of the acquisitions (default 2.5e6)\n"
        "  --averages N      acquisitions averaged per LO step, 1 ... 1000 (default 1)\n"
        "  --dwell N         acquisitions per step in all; the rest are held (default: averages)\n"
        "  --two-lo          two LO positions per tune request\n"
        "  --odd-steps       an odd number of LO steps\n"
        "  --max-record N    longest record the simulated hardware takes (default 0: no limit)\n"
        "Signal:\n"
        "  --tone OFFSET:DB  a tone OFFSET Hz from the centre at DB (20 log10 of its amplitude);\n"
        "                    repeatable. Default: -1.6e6:-10 -0.42e6:-35 0.3e6:-20 1.25e6:-50\n"
        "                    2.05e6:-30\n"
        "  --noise DB        noise power per complex sample, dB (default -60)\n"
        "  --if-response     the simulated IF path gives the tones a ripple and a band slope;\n"
        "                    both are planted into the sequencer, which removes them\n"
        "Run and output:\n"
        "  --sweeps N        sweeps to run, 1 ... 100000 (default 3)\n"
        "  --seed N          noise seed (default 1)\n"
        "  --csv FILE        the last trace as CSV (default sweep.csv; - for none)\n"
        "  --png FILE        the last trace as a PNG plot (default sweep.png; - for none)\n"
        "  --check DB        fail (exit 3) when a tone is found more than one point away from\n"
        "                    its own or more than DB off its level\n"
        "  --quiet           the summary only\n"
        "  --help            this text\n"
        "  --version         the version and the vector kernels in use\n"
        "\n"
        "Exit status: 0 done, 1 the sequencer or an output failed, 2 bad command line,\n"
        "3 a --check failed.\n");
}

// Accepts a finite number that uses up the whole string, so "", "5MHz", "inf" and "nan" fail. out
// is written even then, so callers must look at the result first.
bool number(const char *s, double &out)
{
    char *end = nullptr;
    out = std::strtod(s, &end);
    return end != s && *end == '\0' && std::isfinite(out);
}

// Parses as a double, so "1e3" is accepted as 1000 while "2.5" fails. The range is tested before
// the cast; lo and hi therefore have to fit an int to keep the cast defined.
bool integer(const char *s, double lo, double hi, int &out)
{
    double x = 0.0;
    if (!number(s, x) || x != std::floor(x) || x < lo || x > hi)
        return false;
    out = static_cast<int>(x);
    return true;
}

// Matches a name exactly, else takes an index: with the five detectors, "average" and "3" both
// give 3, while "5" and "Peak" give -1.
int named(const char *s, const char *const *names, int count)
{
    for (int i = 0; i < count; ++i)
        if (std::strcmp(s, names[i]) == 0)
            return i;
    int v = -1;
    return integer(s, 0, count - 1, v) ? v : -1;
}

// 0 to run, 1 after --help or --version, 2 on a bad command line.
int parse(int argc, char **argv, Options &o)
{
    // Returns the usage status, so that a caller can report and leave in one statement.
    auto bad = [](const std::string &what) {
        std::fprintf(stderr, "rf_sweep_demo: %s (see --help)\n", what.c_str());
        return 2;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 1;
        }
        if (arg == "--version") {
            rf::print_version("rf_sweep_demo");
            return 1;
        }
        // The options without a value are handled before the next argument is taken; further down,
        // --two-lo would swallow whatever follows it.
        if (arg == "--two-lo") {
            o.twoLo = true;
            continue;
        }
        if (arg == "--odd-steps") {
            o.oddSteps = true;
            continue;
        }
        if (arg == "--if-response") {
            o.ifResponse = true;
            continue;
        }
        if (arg == "--quiet") {
            o.quiet = true;
            continue;
        }
        // Tests for a leading "--". Values such as -1.6e6:-10 do not come past here, because the
        // option before them has already consumed them.
        if (arg.rfind("--", 0) != 0)
            return bad("unexpected argument '" + arg + "'");
        // An unknown option in last place ends up here too, hence the wording of the message.
        if (i + 1 >= argc)
            return bad("unknown option or missing value: " + arg);
        const char *v = argv[++i];
        double x = 0.0;
        bool ok = true;
        if (arg == "--centre") {
            ok = number(v, o.centre);
        } else if (arg == "--span") {
            ok = number(v, o.span) && o.span > 0.0;
        } else if (arg == "--rbw") {
            ok = number(v, o.rbw) && o.rbw > 0.0;
        } else if (arg == "--points") {
            ok = integer(v, 10, 100000, o.points);
        } else if (arg == "--detector") {
            // A failed lookup stores -1, but ok then turns false and parse() returns before
            // anything uses it.
            o.detector = named(v, kDetectors, OSTREL_DETECTOR_NORMAL + 1);
            ok = o.detector >= 0;
        } else if (arg == "--scale") {
            o.scale = named(v, kScales, OSTREL_SCALE_VOLTAGE + 1);
            ok = o.scale >= 0;
        } else if (arg == "--rate") {
            ok = number(v, o.rate) && o.rate >= 1e3;
        } else if (arg == "--averages") {
            ok = integer(v, 1, 1000, o.averages);
        } else if (arg == "--dwell") {
            ok = integer(v, 1, 1000, o.dwell);
        } else if (arg == "--max-record") {
            ok = integer(v, 0, 100000000, o.maxRecord);
        } else if (arg == "--tone") {
            const std::string t = v;
            // Splits at the first colon: "0.3e6:-20" gives an offset of 300000 Hz and a level of
            // -20 dB. Without a colon the conversions are not attempted.
            const size_t colon = t.find(':');
            double level = 0.0;
            ok = colon != std::string::npos && number(t.substr(0, colon).c_str(), x) &&
                 number(t.substr(colon + 1).c_str(), level) && level <= 40.0;
            if (ok)
                o.tones.push_back({x, level});
        } else if (arg == "--noise") {
            ok = number(v, o.noiseDb) && o.noiseDb <= 40.0;
        } else if (arg == "--sweeps") {
            ok = integer(v, 1, 100000, o.sweeps);
        } else if (arg == "--seed") {
            int s = 0;
            ok = integer(v, 0, 2147483647, s);
            o.seed = static_cast<unsigned>(s);
        } else if (arg == "--csv") {
            o.csv = v;
        } else if (arg == "--png") {
            o.png = v;
        } else if (arg == "--check") {
            ok = number(v, o.check) && o.check >= 0.0;
        } else {
            return bad("unknown option " + arg);
        }
        if (!ok)
            return bad("bad value for " + arg + ": '" + v + "'");
    }
    // The first --tone replaces the whole default set instead of adding to it.
    if (o.tones.empty())
        o.tones.assign(std::begin(kDefaultTones), std::end(kDefaultTones));
    // Done after the loop, so that --averages and --dwell may come in either order. With
    // --averages 4, no --dwell gives 4 and --dwell 2 is refused.
    if (o.dwell == 0)
        o.dwell = o.averages;
    if (o.dwell < o.averages)
        return bad("--dwell must be at least --averages");
    return 0;
}

// The IF path of the simulated hardware: a digital-IF ripple over the baseband frequency d
// and an analog-IF band response over the frequency x from the band's centre, both in dB.
constexpr int kIfBand = 2;
// Used by the simulator to shape the tones and reported to the sequencer with each acquisition.
// Both must see the same value, or the compensation would be read at the wrong frequency.
constexpr double kIfOffset = 150e3;  // the records' centre relative to the band's centre
// Swings 0.8 dB either way and repeats every 1.3 MHz; its first maximum is at d = 325 kHz.
double difRipple(double d) { return 0.8 * std::sin(kTwoPi * d / 1.3e6); }
// A slope of 2 dB per MHz with a slight curvature: +1 MHz gives 2 - 0.2 = 1.8 dB, -1 MHz gives
// -2.2 dB.
double aifResponse(double x) { return 2e-6 * x - 0.2e-12 * x * x; }

void plantIfResponse(double rate)
{
    // Both responses sampled every 10 kHz over more than the records' band.
    const double spacing = 10e3;
    // Example: at 2.5 MHz, 0.6 * 2.5e6 / 10e3 = 150, plus 2 is 152. That makes 305 samples
    // reaching 1.52 MHz to either side, while the records, shifted by kIfOffset, reach 1.4 MHz.
    const int half = static_cast<int>(std::ceil(0.6 * rate / spacing)) + 2;
    std::vector<double> dif(2 * half + 1), aif(2 * half + 1);
    for (int i = -half; i <= half; ++i) {
        // The shift by half puts frequency 0 in the middle of the odd-length table.
        dif[i + half] = difRipple(i * spacing);
        aif[i + half] = aifResponse(i * spacing);
    }
    // The same functions shape the tones in Simulator::record(), so a sweep with compensation
    // should bring back the injected levels.
    plantDifFRV(1, dif.data(), 2 * half + 1, spacing);
    plantAifFRV(1, kIfBand, kIfBand, aif.data(), 2 * half + 1, spacing);
}

// Records of the simulated hardware: every tone within the anti-alias band (|f - LO| below
// half the sample rate) as a complex exponential with a random phase, plus complex Gaussian
// noise.
class Simulator {
public:
    // The noise power is split evenly between real and imaginary parts: -60 dB is 1e-6 in all,
    // 5e-7 per part, a deviation of about 7.1e-4.
    explicit Simulator(const Options &o)
        : o_(o), rng_(o.seed), noise_(0.0, std::sqrt(std::pow(10.0, o.noiseDb / 10.0) / 2.0))
    {
    }

    // lo is an offset from the centre like the tones' own, so d is a tone's frequency within the
    // record. out receives n interleaved complex samples.
    void record(double lo, int n, double fs, std::vector<double> &out)
    {
        // Cleared as well as sized: the tones are added to it, and the caller passes the same
        // buffer again and again.
        out.assign(2 * static_cast<size_t>(n), 0.0);
        std::uniform_real_distribution<double> phase(0.0, kTwoPi);
        for (const Tone &t : o_.tones) {
            const double d = t.offset - lo;
            // With 2.5 MHz sampling, a tone at 2.05 MHz shows up at an LO of 1 MHz (d = 1.05 MHz)
            // but not at an LO of 0. A tone exactly on the edge is left out.
            if (!(std::fabs(d) < 0.5 * fs))
                continue;
            double db = t.level;
            // The ripple follows the record's own frequency, the band response the position in the
            // IF band, which is kIfOffset further on. The noise is added later and stays flat.
            if (o_.ifResponse)
                db += difRipple(d) + aifResponse(kIfOffset + d);
            // Level to amplitude: -20 dB gives 0.1.
            const double a = std::pow(10.0, db / 20.0);
            // A new phase is drawn per tone and record from the generator that also makes the
            // noise. The seed thus fixes a whole run, but changing the order or the number of
            // records changes those that follow.
            const double w = kTwoPi * d / fs, p = phase(rng_);
            for (int i = 0; i < n; ++i) {
                // The angle is computed from i instead of being stepped along, so rounding errors
                // do not build up over long records.
                out[2 * i] += a * std::cos(w * i + p);
                out[2 * i + 1] += a * std::sin(w * i + p);
            }
        }
        for (double &v : out)
            v += noise_(rng_);
    }

private:
    // A reference: the Options must outlive the simulator, and changes to them show in later
    // records.
    const Options &o_;
    std::mt19937_64 rng_;
    std::normal_distribution<double> noise_;
};
// clang-format on

struct Sweep {
    // Stays false when the loop in runSweep() ends in any way other than the sequencer's own
    // completion; main() then gives up.
    bool complete = false;
    bool adjusted = false;
    int acquisitions = 0;
    double seconds = 0.0;     // the whole sweep, simulation included
    double libSeconds = 0.0;  // inside the sequencer's exports
    // LO offsets in the order requested; a request for two adds two entries in a row.
    std::vector<double> los;
    int recordLength = 0;
    double rate = 0.0;
    bool twoLoRequests = false;
};

using Clock = std::chrono::steady_clock;

// One sweep request by request; trace receives the points.
Sweep runSweep(Simulator &sim, std::vector<float> &trace)
{
    Sweep s;
    std::vector<double> a, b;
    // The latest tuning, kept across requests because several deposits may follow one tune when
    // dwell is above 1.
    double lo1 = 0.0, lo2 = 0.0;
    char two = 0, adjusted = 0;
    AcqInfo info{};
    // Band and offset name the response planted by plantIfResponse(), so that the right one is
    // removed.
    info.band = kIfBand;
    info.ifOffsetA = info.ifOffsetB = kIfOffset;
    bool begun = false;
    const Clock::time_point start = Clock::now();
    // Wraps a call into the sequencer and adds its duration to libSeconds. The simulator is called
    // outside it, which keeps synthesis out of that figure. The wrapped call has to return a
    // value.
    auto timed = [&s](auto &&f) {
        const Clock::time_point t0 = Clock::now();
        const auto r = f();
        s.libSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
        return r;
    };
    // The bound ends the sweep as incomplete if the sequencer goes on issuing requests without
    // ever finishing.
    for (int n = 0; n < 10000000; ++n) {
        const int c = timed([&] { return clickSeqMo(-1, &adjusted); });
        if (c != OSTREL_CLICK_REQUEST)
            break;  // the sweep ended without a request
        int id = 0;
        double v1 = 0.0, v2 = 0.0;
        intptr_t v3 = 0;
        char flag = 0;
        const int code = timed([&] { return todoSeqMo(&id, &v1, &v2, &v3, &flag); });
        // A sweep request is normal as the first one. A later one means that a new sweep is
        // starting although this one was never reported complete, so the loop stops.
        if (code == OSTREL_REQUEST_SWEEP && begun)
            break;
        begun = true;
        if (code == OSTREL_REQUEST_TUNE) {
            lo1 = v1;
            lo2 = v2;
            two = flag;
            s.los.push_back(lo1);
            if (two) {
                s.los.push_back(lo2);
                s.twoLoRequests = true;
            }
        } else if (code == OSTREL_REQUEST_ACQUIRE) {
            // Records follow the rate and length asked for here, not the command line, since the
            // sequencer may adjust its settings.
            s.rate = v1;
            s.recordLength = static_cast<int>(v3);
        } else if (code == OSTREL_REQUEST_DEPOSIT) {
            // Synthesized before the timed deposit. The second record is made only for a two-LO
            // tuning, and b is otherwise neither filled nor passed on.
            sim.record(lo1, s.recordLength, s.rate, a);
            if (two)
                sim.record(lo2, s.recordLength, s.rate, b);
            // Must agree with the third argument of the deposit below.
            info.hasB = two ? 1 : 0;
            if (timed(
                    [&] { return depositAcquisition(a.data(), &info, two ? b.data() : nullptr); }))
                ++s.acquisitions;
        } else if (code == OSTREL_REQUEST_TRACE) {
            // Fetched before the request is confirmed; trace must have room for the plan's points.
            timed([&] { return getNewTraceData(trace.data()); });
        }
        // Confirms the request just served by its id. The answer to the last confirmation marks
        // the sweep complete, and without it the sequencer would not be told that the work is
        // done.
        if (timed([&] { return clickSeqMo(id, &adjusted); }) == OSTREL_CLICK_COMPLETE) {
            s.complete = true;
            break;
        }
    }
    s.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    s.adjusted = adjusted != 0;
    return s;
}

// at is the strongest point near expected, and level its value. Both mean something only when
// expected is not negative.
struct Found {
    int expected = -1;  // trace index of the tone, -1 outside the span
    int at = -1;
    double level = 0.0;
};

// Points are spread evenly with both ends included. With 137 points over 5 MHz the spacing is
// 36.76 kHz, index 68 is the centre and index 0 lies 2.5 MHz below it.
double frequencyOf(const Options &o, int k)
{
    return o.centre + (k - (o.points - 1) / 2.0) * (o.span / (o.points - 1));
}

std::vector<Found> findTones(const Options &o, const std::vector<float> &trace)
{
    const double spacing = o.span / (o.points - 1);
    std::vector<Found> out;
    for (const Tone &t : o.tones) {
        Found f;
        // The inverse of frequencyOf() for an offset. Example: 0.3 MHz with 137 points over 5 MHz
        // gives 8.16 + 68 = 76.16, so point 76.
        const double k = t.offset / spacing + (o.points - 1) / 2.0;
        if (k >= -0.5 && k <= o.points - 0.5) {
            // Half a point beyond either end rounds out of the trace: such a tone belongs to
            // the point at that end.
            f.expected = std::min(std::max(static_cast<int>(std::lround(k)), 0), o.points - 1);
            f.at = f.expected;
            // The search reaches two points to either side, one more than --check tolerates, so
            // that a shifted tone can be seen as such. Only a strictly higher point moves the
            // result; an equal one does not.
            for (int i = f.expected - 2; i <= f.expected + 2; ++i)
                if (i >= 0 && i < o.points && trace[i] > trace[f.at])
                    f.at = i;
            f.level = trace[f.at];
        }
        out.push_back(f);
    }
    return out;
}

// Median of the trace points more than three points from every tone.
double noiseFloor(const Options &o, const std::vector<float> &trace,
                  const std::vector<Found> &found, int *count)
{
    std::vector<float> v;
    for (int i = 0; i < o.points; ++i) {
        // Tones outside the span exclude nothing. The five default tones each take 7 of 137 points
        // without overlapping, which leaves 102.
        bool near = false;
        for (const Found &f : found)
            near = near || (f.expected >= 0 && std::abs(i - f.expected) <= 3);
        if (!near)
            v.push_back(trace[i]);
    }
    *count = static_cast<int>(v.size());
    // Every point may be close to a tone when there are few points or many tones; there is no
    // floor to report then.
    if (v.empty())
        return NAN;
    // Orders only as far as the middle element needs. For an even count this is the upper of the
    // two middle values: the 52nd smallest of 102.
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

bool writeCsv(const Options &o, const std::vector<float> &trace)
{
    FILE *f = std::fopen(o.csv.c_str(), "w");
    if (!f)
        return false;
    bool ok = std::fprintf(f, "frequency_hz,level_db\n") > 0;
    // Stops at the first failed write, and ok carries the failure to the return.
    for (int k = 0; k < o.points && ok; ++k)
        ok = std::fprintf(f, "%.3f,%.4f\n", frequencyOf(o, k), double(trace[k])) > 0;
    // Buffered output may fail as late as the close, so its result counts too. Calling it first
    // closes the file even when a write has failed.
    return std::fclose(f) == 0 && ok;
}

bool writePng(const Options &o, const std::vector<float> &trace, int sweeps)
{
    plot::Chart chart;
    plot::Series s;
    for (int k = 0; k < o.points; ++k) {
        s.x.push_back(frequencyOf(o, k));
        s.y.push_back(trace[k]);
    }
    chart.series.push_back(std::move(s));
    // A cross at every tone as injected.
    for (const Tone &t : o.tones)
        chart.markers.push_back({o.centre + t.offset, t.level});
    chart.markerLegend = "x injected tone";
    char title[200];
    // The text is cut off at the buffer's size if it should be longer.
    std::snprintf(title, sizeof title, "Span %.3f MHz  RBW %.3f kHz  %s  %d points  sweep %d",
                  o.span / 1e6, o.rbw / 1e3, kDetectors[o.detector], o.points, sweeps);
    chart.title = title;
    return plot::render(chart).writePng(o.png);
}

}  // namespace

int main(int argc, char **argv)
{
    Options o;
    const int parsed = parse(argc, argv, o);
    if (parsed == 1)
        return 0;
    if (parsed != 0)
        return kExitUsage;

    // Zero means failure here, the reverse of updateSeqMo() below. Nothing has been created at
    // this point, so there is nothing to terminate.
    if (!startupSA(o.maxRecord)) {
        std::fprintf(stderr, "rf_sweep_demo: the sequencer could not be created\n");
        return kExitFailure;
    }
    char adjusted = 0;
    // The dwell goes before the averages; both are ints, so the compiler would not notice an
    // exchange.
    const int applied = updateSeqMo(o.span, o.rbw, o.points, o.detector, o.scale, o.rate, o.dwell,
                                    o.averages, OSTREL_DEFAULT_USABLE_PERCENT, o.ifResponse ? 1 : 0,
                                    o.oddSteps ? 1 : 0, o.twoLo ? 1 : 0, &adjusted);
    if (applied != 0) {
        std::fprintf(stderr, "rf_sweep_demo: the settings were not applied (%d)\n", applied);
        terminateSA();
        return kExitFailure;
    }
    if (o.ifResponse)
        plantIfResponse(o.rate);

    // The trace holds the plan's points (at least 10), which getNewTraceData may all write.
    o.points = planPointsSA();
    // One simulator serves all sweeps, so its generator runs on and each sweep gets fresh noise
    // and phases.
    Simulator sim(o);
    // A level far below any real one marks the points that the sequencer has not written.
    std::vector<float> trace(static_cast<size_t>(o.points), -999.0f);
    std::vector<Sweep> sweeps;
    for (int i = 0; i < o.sweeps; ++i) {
        // Refilled before each sweep, so that a point left out cannot pass off the previous
        // sweep's level as its own.
        std::fill(trace.begin(), trace.end(), -999.0f);
        sweeps.push_back(runSweep(sim, trace));
        if (!sweeps.back().complete) {
            std::fprintf(stderr, "rf_sweep_demo: sweep %d did not complete\n", i + 1);
            terminateSA();
            return kExitFailure;
        }
    }
    // Has to be asked before terminateSA(), while the configuration still exists. From there on
    // the report uses what the sweeps and the trace hold.
    const int steps = diagCheckConfig(nullptr);
    const Sweep &last = sweeps.back();
    terminateSA();

    const double spacing = o.span / (o.points - 1);
    // Record length in seconds: 2500 samples at 2.5 MHz would be 1 ms, printed as 1000.0 us.
    const double duration = last.recordLength / last.rate;
    std::printf("Plan\n");
    std::printf("  span %.3f MHz around %.6f MHz: %d points every %.3f kHz\n", o.span / 1e6,
                o.centre / 1e6, o.points, spacing / 1e3);
    std::printf("  RBW %.3f kHz, %s detector, %s averaging, %d of %d acquisitions per step "
                "averaged\n",
                o.rbw / 1e3, kDetectors[o.detector], kScales[o.scale], o.averages, o.dwell);
    std::printf("  %d LO steps, %s per request; records of %d samples at %.3f MHz (%.1f us)\n",
                steps, last.twoLoRequests ? "two LOs" : "one LO", last.recordLength,
                last.rate / 1e6, duration * 1e6);
    if (!o.quiet) {
        std::printf("  LO offsets (kHz):");
        // The break comes before every eighth value, so the first row holds seven beside the
        // heading and the later ones eight.
        for (size_t i = 0; i < last.los.size(); ++i)
            std::printf("%s %.1f", i % 8 == 7 ? "\n                   " : "", last.los[i] / 1e3);
        std::printf("\n");
    }
    if (o.ifResponse)
        std::printf("  IF response: ripple and band slope applied by the simulator, planted and "
                    "compensated\n");
    // The plan may have been adjusted when the settings were applied or during the last sweep.
    if (last.adjusted || adjusted)
        std::printf("  note: the plan departs from the settings (the sequencer adjusted it)\n");

    if (!o.quiet) {
        std::printf("Sweeps\n");
        for (size_t i = 0; i < sweeps.size(); ++i)
            std::printf("  sweep %zu: %d acquisitions, %.3f ms (%.3f ms in the sequencer)\n", i + 1,
                        sweeps[i].acquisitions, sweeps[i].seconds * 1e3,
                        sweeps[i].libSeconds * 1e3);
    }

    // The buffer is shared by all sweeps, so it now holds the last one.
    const std::vector<Found> found = findTones(o, trace);
    bool checkFailed = false;
    std::printf("Tones (last sweep)\n");
    std::printf("  %-15s %8s   %-15s %8s   %7s %7s\n", "injected MHz", "dB", "found MHz", "dB",
                "points", "dB off");
    for (size_t i = 0; i < o.tones.size(); ++i) {
        const Tone &t = o.tones[i];
        const Found &f = found[i];
        // A tone outside the span is listed but takes no part in the check.
        if (f.expected < 0) {
            std::printf("  %-15.6f %8.2f   outside the span\n", (o.centre + t.offset) / 1e6,
                        t.level);
            continue;
        }
        // Positive when the tone is found too strong: -19.7 dB for an injected -20 is +0.30, which
        // passes --check 0.5 if the point is right too.
        const double error = f.level - t.level;
        std::printf("  %-15.6f %8.2f   %-15.6f %8.2f   %+7d %+7.2f\n", (o.centre + t.offset) / 1e6,
                    t.level, frequencyOf(o, f.at) / 1e6, f.level, f.at - f.expected, error);
        // The failure is only noted here, so that the rest of the report and the output files
        // still appear.
        if (o.check >= 0.0 && (std::abs(f.at - f.expected) > 1 || std::fabs(error) > o.check))
            checkFailed = true;
    }
    int noisePoints = 0;
    const double floorDb = noiseFloor(o, trace, found, &noisePoints);
    std::printf("Noise floor: %.1f dB (median of %d points away from the tones)\n", floorDb,
                noisePoints);
    // The first sweep also builds the window tables and obtains the vectors' storage; the
    // time per sweep is that of the later ones when there are any.
    const size_t from = sweeps.size() > 1 ? 1 : 0;
    double total = 0.0, lib = 0.0;
    for (size_t i = from; i < sweeps.size(); ++i) {
        total += sweeps[i].seconds;
        lib += sweeps[i].libSeconds;
    }
    // At least 1, because parse() demands at least one sweep and the first is dropped only when
    // others follow.
    const double n = static_cast<double>(sweeps.size() - from);
    std::printf("Time per sweep%s: %.3f ms, of which %.3f ms in the sequencer (%.2f us per "
                "acquisition of %.1f us)\n",
                from ? " (after the first)" : "", total / n * 1e3, lib / n * 1e3,
                last.acquisitions > 0 ? lib / n / last.acquisitions * 1e6 : 0.0, duration * 1e6);

    int status = 0;
    // A failed CSV does not keep the PNG from being tried; either failure sets the status.
    if (o.csv != "-") {
        if (writeCsv(o, trace)) {
            std::printf("Wrote %s (%d points)\n", o.csv.c_str(), o.points);
        } else {
            std::fprintf(stderr, "rf_sweep_demo: cannot write %s\n", o.csv.c_str());
            status = kExitFailure;
        }
    }
    if (o.png != "-") {
        if (writePng(o, trace, o.sweeps)) {
            std::printf("Wrote %s\n", o.png.c_str());
        } else {
            std::fprintf(stderr, "rf_sweep_demo: cannot write %s\n", o.png.c_str());
            status = kExitFailure;
        }
    }
    // A failed output takes precedence, so status 3 means that the requested files were written
    // and just the check failed.
    if (status == 0 && checkFailed) {
        std::fprintf(stderr, "rf_sweep_demo: a tone is off by more than the --check bound\n");
        status = kExitCheck;
    }
    return status;
}
