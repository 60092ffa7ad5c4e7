// The command line of rfsweep.
#include "options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ostrel.h"
#include "live.h"
#include "program_info.h"
#include "units.h"

#ifndef RFSWEEP_VERSION
// Stands in when the build does not define the macro. It must expand to a string literal, because
// printVersion passes it to a %s.
#define RFSWEEP_VERSION "0"
#endif

namespace rfsweep {

namespace {

// Indexed by the detector and averaging-scale codes of ostrel.h.
const char *const kDetectors[] = {"peak", "sample", "negpeak", "average", "normal"};
static_assert(sizeof kDetectors / sizeof kDetectors[0] == OSTREL_DETECTOR_NORMAL + 1, "codes");
const char *const kScales[] = {"db", "power", "voltage"};
static_assert(sizeof kScales / sizeof kScales[0] == OSTREL_SCALE_VOLTAGE + 1, "codes");
// The window table of the sequencer; its exports plan only the last (a Kaiser shape whose
// parameter is fitted to the RBW).
const char *const kOtherWindows[] = {"uniform",  "bartlett",         "hann",     "hamming",
                                     "blackman", "blackman_harris4", "gaussian", "gausstop",
                                     "flattop",  "kaiser70",         "kaiser90", "kaiser110"};
// Upper bound of --points. The error message in parseCommandLine and the usage text spell the
// number out by hand, so change all three together.
constexpr int kMaxPoints = 10000000;
// Shared by --averages and --dwell. Their messages and the usage text repeat the 1000 as plain
// text.
constexpr int kMaxAcquisitions = 1000;

struct Named {
    const char *name;
    Format format;
};
// Serves both directions: parseCommandLine turns a name into a Format and formatName turns it
// back. A Format without a row here cannot be selected and prints as "?".
const Named kFormats[] = {{"csv", Format::Csv},
                          {"rtl_power", Format::RtlPower},
                          {"hackrf_sweep", Format::HackrfSweep},
                          {"json-lines", Format::JsonLines}};

// Accepts the whole text as a decimal number within lo ... hi, both included. On failure *out
// keeps its old value. Being built on strtol, it also takes leading blanks and a plus sign, so
// "+7" reads as 7.
bool integer(const std::string &text, long lo, long hi, long *out)
{
    // strtol turns empty text into 0 with end at the terminator, which would otherwise pass as a
    // valid 0.
    if (text.empty())
        return false;
    char *end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would reject a good number.
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    // The *end test refuses both trailing junk ("12x") and text without digits ("abc"), where end
    // stays at the start of the text.
    if (*end != '\0' || errno != 0 || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

// The int version. The type of out picks the overload: int * lands here, and the long * passed
// below reaches the version above instead of recursing. The range is checked as long before the
// cast, so the cast cannot lose bits.
bool integer(const std::string &text, int lo, int hi, int *out)
{
    long v = 0;
    if (!integer(text, long(lo), long(hi), &v))
        return false;
    *out = static_cast<int>(v);
    return true;
}

// The letters are refused before parseScaled sees them, so "20k" is a frequency but not a level or
// a time.
bool decimal(const std::string &text, double *out)
{
    // Plain numbers (dB, seconds) share the frequency grammar but take no suffix.
    return text.find_first_of("kKmMgGHz") == std::string::npos && parseScaled(text, out);
}

// Returns the index of an exact, case-sensitive name, or else reads the text as the index itself.
// With the detector table "negpeak" and "2" both give 2, while "5" and "Peak" give -1.
int lookup(const std::string &text, const char *const *names, int count)
{
    for (int i = 0; i < count; ++i)
        if (text == names[i])
            return i;
    int v = -1;
    // The upper bound is count - 1, so a number that passes is a valid index into names.
    return integer(text, 0, count - 1, &v) ? v : -1;
}

// The options that take no value.
bool flag(const std::string &arg, Options *o)
{
    if (arg == "--png-max-hold")
        o->pngMaxHold = true;
    else if (arg == "--stats")
        o->stats = true;
    else
        return false;
    // True tells the caller that the argument is used up and that no value follows it.
    return true;
}

}  // namespace

// Does not judge the sign. Callers that need a frequency of 0 or more, or above 0, test the result
// themselves.
bool parseFrequency(const std::string &text, double *hz) { return parseScaled(text, hz); }

// Splits "88M:108M" into 88e6 and 108e6. It does not check that the start lies below the stop;
// parseCommandLine does so after its loop. *start may already be written when the stop is refused,
// so use neither on false.
bool parseRange(const std::string &text, double *start, double *stop)
{
    const size_t colon = text.find(':');
    // Exactly one colon is required: none and two are both refused.
    if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos)
        return false;
    return parseFrequency(text.substr(0, colon), start) &&
           parseFrequency(text.substr(colon + 1), stop);
}

bool parseTone(const std::string &text, Tone *tone)
{
    // Splits at the last colon, so "100.3M:-20" gives 100300000 Hz and -20 dB.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos)
        return false;
    // Filled locally so that *tone stays unchanged unless both halves parse.
    Tone t;
    if (!parseFrequency(text.substr(0, colon), &t.hz) || !decimal(text.substr(colon + 1), &t.db))
        return false;
    *tone = t;
    return true;
}

int detectorCode(const std::string &text)
{
    return lookup(text, kDetectors, OSTREL_DETECTOR_NORMAL + 1);
}

const char *detectorName(int code)
{
    // The range test comes before the index, so a negative or too large code yields "?" instead of
    // a read outside the table.
    return code >= 0 && code <= OSTREL_DETECTOR_NORMAL ? kDetectors[code] : "?";
}

int scaleCode(const std::string &text) { return lookup(text, kScales, OSTREL_SCALE_VOLTAGE + 1); }

const char *formatName(Format format)
{
    for (const Named &n : kFormats)
        if (n.format == format)
            return n.name;
    return "?";
}

// Reads the arguments from left to right into a local Options, then checks combinations and fills
// in defaults that depend on several options. *options is written for Run alone and *error for Bad
// alone. A repeated option overrides its earlier value, except --tone, which adds to the list.
Parsed parseCommandLine(int argc, const char *const *argv, Options *options, std::string *error)
{
    Options o;
    // Stores the message and yields Parsed::Bad, so each refusal below is a single return
    // statement.
    auto bad = [error](const std::string &what) {
        *error = what;
        return Parsed::Bad;
    };
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes effect as soon as it is reached: later arguments are not looked at, but a bad
        // argument before it is reported first.
        if (arg == "-h" || arg == "--help") {
            printUsage();
            return Parsed::Done;
        }
        if (arg == "-V" || arg == "--version") {
            printVersion();
            return Parsed::Done;
        }
        // Tested before the split at '=', so a flag matches only in its bare form. "--stats=1"
        // falls through and is refused as an unknown option.
        if (flag(arg, &o))
            continue;
        // --name=value is the same as --name value.
        std::string value;
        // Tells "--output=" with an empty value from "--output" without one. Testing value.empty()
        // instead would make the first form swallow the next argument.
        bool inlineValue = false;
        const size_t eq = arg.find('=');
        // Splits at the first '=', so "--source=soapy:driver=rtlsdr" keeps "soapy:driver=rtlsdr"
        // as its value. Short options are not split: "-f=1M:2M" is refused as an unexpected
        // argument.
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
            inlineValue = true;
        }
        // Short names become long ones here, so the table, the branches and the error messages
        // below deal with one spelling.
        if (arg == "-f")
            arg = "--frequency";
        else if (arg == "-o")
            arg = "--output";
        // There are no positional arguments, so whatever lacks the two dashes by now, such as "-x"
        // or a bare file name, is an error.
        if (arg.rfind("--", 0) != 0)
            return bad("unexpected argument '" + arg + "'");
        // Checked before a value is fetched, so a misspelt last option is reported as unknown and
        // not as lacking a value. Each name needs a branch in the chain below, which has no final
        // else: a name without one would take its value and have no effect.
        static const char *const kValued[] = {
            "--frequency",   "--center",   "--span",          "--rbw",         "--points",
            "--span-points", "--detector", "--average-scale", "--averages",    "--dwell",
            "--window",      "--sweeps",   "--time",          "--if-response", "--source",
            "--rate",        "--settle",   "--gain",          "--tone",        "--noise",
            "--seed",        "--output",   "--format",        "--png",         "--serve"};
        bool known = false;
        for (const char *k : kValued)
            known = known || arg == k;
        if (!known)
            return bad("unknown option " + arg);
        if (!inlineValue) {
            if (i + 1 >= argc)
                return bad(arg + " needs a value");
            // The next argument is taken as it stands, leading dash included, which lets "--noise
            // -90" and "-o -" work. Advancing i keeps the loop from reading the value as an
            // option.
            value = argv[++i];
        }
        const std::string v = value;
        // Builds messages such as: bad value for --points: '5' (10 ... 10000000).
        auto badValue = [&](const std::string &why) {
            std::string text = "bad value for " + arg;
            text += ": '" + v + "'";
            if (!why.empty())
                text += " (" + why + ")";
            return bad(text);
        };
        double x = 0.0;
        if (arg == "--frequency") {
            if (!parseRange(v, &o.start, &o.stop))
                return badValue("expected START:STOP, e.g. 88M:108M");
            // The have flags record that an option was given. The checks after the loop rely on
            // them, since 0 is also a legal start or centre.
            o.haveRange = true;
        } else if (arg == "--center") {
            if (!parseFrequency(v, &o.center) || o.center < 0.0)
                return badValue("a frequency of 0 or more");
            o.haveCenter = true;
        } else if (arg == "--span") {
            // Written as a negation so that NaN, for which every ordered comparison is false,
            // would be refused too.
            if (!parseFrequency(v, &o.span) || !(o.span > 0.0))
                return badValue("a frequency above 0");
            o.haveSpan = true;
        } else if (arg == "--rbw") {
            if (!parseFrequency(v, &o.rbw) || !(o.rbw > 0.0))
                return badValue("a frequency above 0");
        } else if (arg == "--points") {
            // 0 is not accepted here: in Options it means that the option was not given.
            if (!integer(v, 10, kMaxPoints, &o.points))
                return badValue("10 ... 10000000");
        } else if (arg == "--span-points") {
            if (!integer(v, 20, 1000000, &o.spanPoints))
                return badValue("20 ... 1000000");
        } else if (arg == "--detector") {
            // A failed lookup leaves -1 in the local copy, which is dropped on return, so the
            // caller does not see it.
            o.detector = detectorCode(v);
            if (o.detector < 0)
                return badValue("peak, sample, negpeak, average or normal");
        } else if (arg == "--average-scale") {
            o.averageScale = scaleCode(v);
            if (o.averageScale < 0)
                return badValue("db, power or voltage");
        } else if (arg == "--averages") {
            if (!integer(v, 1, kMaxAcquisitions, &o.averages))
                return badValue("1 ... 1000");
        } else if (arg == "--dwell") {
            if (!integer(v, 1, kMaxAcquisitions, &o.dwell))
                return badValue("1 ... 1000");
        } else if (arg == "--window") {
            // Nothing is stored, as one name is accepted. The other names of the table get a
            // message saying why they are refused; any other text gets the general one.
            if (v != "kaiser") {
                for (const char *w : kOtherWindows)
                    if (v == w)
                        return bad("--window " + v +
                                   ": the sequencer plans its Kaiser window only (kaiser)");
                return badValue("the sequencer's window is kaiser");
            }
        } else if (arg == "--sweeps") {
            // The long literals match the long field and so select the long overload. The range
            // starts at 0, which keeps -1 free to mean that no count was given.
            if (!integer(v, 0L, 1000000000L, &o.sweeps))
                return badValue("0 (until interrupted) or more");
        } else if (arg == "--time") {
            if (!decimal(v, &o.seconds) || o.seconds < 0.0)
                return badValue("seconds, 0 or more");
        } else if (arg == "--if-response") {
            if (v.empty())
                return badValue("a file name");
            o.ifResponse = v;
        } else if (arg == "--source") {
            if (v != "sim" && v.rfind("file:", 0) != 0 && v.rfind("soapy:", 0) != 0)
                return badValue("sim, file:PATH or soapy:ARGS");
            // The prefix test above lets a bare "file:" through, so it is caught here. A bare
            // "soapy:" passes.
            if (v == "file:")
                return badValue("file: needs a path");
            o.source = v;
        } else if (arg == "--rate") {
            if (!parseFrequency(v, &o.rate) || !(o.rate >= 1e3) || o.rate > 1e11)
                return badValue("1k ... 100G samples per second");
        } else if (arg == "--settle") {
            if (!integer(v, 0L, 1000000000L, &o.settle))
                return badValue("samples, 0 or more");
        } else if (arg == "--gain") {
            // Any number is a possible gain, 0 and negative ones included, so no value could stand
            // for "not given"; haveGain carries that instead.
            if (!decimal(v, &o.gain))
                return badValue("dB");
            o.haveGain = true;
        } else if (arg == "--tone") {
            Tone t;
            // Levels are limited from above only. The tone joins the list after all checks have
            // passed.
            if (!parseTone(v, &t) || t.hz < 0.0 || t.db > 40.0)
                return badValue("FREQUENCY:DB, e.g. 100.3M:-20, at most 40 dB");
            o.tones.push_back(t);
        } else if (arg == "--noise") {
            if (!decimal(v, &x) || x > 40.0)
                return badValue("dB, at most 40");
            o.noiseDb = x;
        } else if (arg == "--seed") {
            long s = 0;
            // The bound is 2^31 - 1, the largest value that fits a long on every platform,
            // including those where long has 32 bits. It cannot be negative, so the cast to
            // unsigned keeps it.
            if (!integer(v, 0L, 2147483647L, &s))
                return badValue("0 ... 2147483647");
            o.seed = static_cast<std::uint64_t>(s);
        } else if (arg == "--output") {
            // Empty text is refused because an empty output means no rows at all; "-" passes and
            // selects standard output.
            if (v.empty())
                return badValue("a file name or -");
            o.output = v;
        } else if (arg == "--format") {
            bool found = false;
            for (const Named &n : kFormats)
                if (v == n.name) {
                    o.format = n.format;
                    found = true;
                }
            if (!found)
                return badValue("csv, rtl_power, hackrf_sweep or json-lines");
        } else if (arg == "--png") {
            // Unlike --output, a plot cannot go to standard output, so "-" is refused.
            if (v.empty() || v == "-")
                return badValue("a file name");
            o.png = v;
        } else if (arg == "--serve") {
            // Host and port serve just to check the address here. Options keeps the text itself.
            std::string host;
            int port = 0;
            if (!parseServeAddress(v, &host, &port))
                return badValue("[HOST:]PORT, PORT 0 ... 65535, [::1]:PORT for IPv6");
            o.serve = v;
        }
    }

    // Combinations that no source can make sense of. A capture's --center is its own centre
    // frequency, which -f and --span then sweep around.
    const bool file = o.source.rfind("file:", 0) == 0;
    // The combination checks run after the loop so that the order of the options does not matter:
    // --center may come before or after the --source that permits it beside -f.
    if (o.haveRange && (o.haveCenter || o.haveSpan) && !file)
        return bad("give -f START:STOP or --center and --span, not both");
    // Still needed after the check above, which lets captures through: two widths contradict each
    // other for a capture as well.
    if (o.haveRange && o.haveSpan)
        return bad("give -f START:STOP or --center and --span, not both");
    if (o.haveSpan && !o.haveCenter && !file)
        return bad("--span needs --center");
    if (o.haveRange) {
        if (o.start < 0.0 || o.stop < 0.0)
            return bad("bad range: negative frequency");
        // Equal ends are refused too, so a range that passes has a width above 0.
        if (!(o.start < o.stop))
            return bad("bad range: START must be below STOP");
    }
    // With --center 1M, a --span of 2M starts at exactly 0 Hz and passes, while 4M would start at
    // -1 MHz and is refused.
    if (o.haveCenter && o.haveSpan && o.center - 0.5 * o.span < 0.0)
        return bad("bad range: --center minus half --span is below 0 Hz");
    // Must come before the comparison below. Left at 0, an omitted --dwell would be smaller than
    // any --averages and be refused. With --averages 8 it becomes 8.
    if (o.dwell == 0)
        o.dwell = o.averages;
    if (o.dwell < o.averages)
        return bad("--dwell must be at least --averages");
    // An omitted --sweeps means endless (0) with a live view or a time limit, and 1 otherwise.
    // "--time 0" sets no limit, so it still gives one sweep. A count that was given is kept.
    if (o.sweeps < 0)
        o.sweeps = (!o.serve.empty() || o.seconds > 0.0) ? 0 : 1;
    if (o.seconds < 0.0)
        o.seconds = 0.0;
    // Rows go to standard output when nothing else was asked for. With --png or --serve alone the
    // output stays empty, so no rows are written.
    if (o.output.empty() && o.png.empty() && o.serve.empty())
        o.output = "-";
    if (!o.tones.empty() && o.source != "sim")
        return bad("--tone is for the sim source");
    *options = o;
    return Parsed::Run;
}

void printVersion()
{
    std::printf("rfsweep %s\n"
                "Swept spectrum measurements with the FFT sweep sequencer of rfcore.\n",
                RFSWEEP_VERSION);
    rf::print_kernels();
}

// The text is itself the printf format and has no arguments, so a percent sign added to it must be
// doubled. Limits and defaults are typed in by hand and have to follow the constants above and the
// initial values in Options.
void printUsage()
{
    std::printf(
        "Usage: rfsweep [OPTION]...\n"
        "Sweeps a frequency range with the FFT sweep sequencer (libostrel) and writes every\n"
        "sweep as it finishes: rows in the rtl_power or hackrf_sweep layout, CSV or JSON lines,\n"
        "a PNG plot, or a live view in the browser. Sources: simulated tones and noise, recorded\n"
        "I/Q captures, and any SoapySDR receiver.\n"
        "\n"
        "Frequencies take k, M or G suffixes (100.3M, 10k, 2.4G). Levels are dB relative to full\n"
        "scale: a complex tone of amplitude A (samples of full scale 1) reads 20 log10 A at its\n"
        "trace point with the peak detector, whatever the source.\n"
        "\n"
        "Range and settings:\n"
        "  -f, --frequency START:STOP  range to sweep, e.g. 88M:108M\n"
        "      --center HZ          centre of the range, with --span; for a raw I/Q capture also\n"
        "                           its centre frequency\n"
        "      --span HZ            width of the range, with --center\n"
        "      --rbw HZ             resolution bandwidth (default: the range / 1000)\n"
        "      --points N           trace points over the range, 10 ... 10000000 (default: one\n"
        "                           per RBW, range / RBW + 1)\n"
        "      --span-points N      most points one plan of the sequencer covers; wider ranges\n"
        "                           are swept as consecutive spans joined without gaps (default\n"
        "                           16384)\n"
        "      --detector NAME      peak, sample, negpeak, average or normal (default peak)\n"
        "      --average-scale NAME scale of averaging: db, power or voltage (default power)\n"
        "      --averages N         acquisitions averaged per LO step, 1 ... 1000 (default 1)\n"
        "      --dwell N            acquisitions per LO step in all; with the peak, negpeak\n"
        "                           and normal detectors those beyond --averages are held\n"
        "                           (max, min, and both)\n"
        "      --window NAME        time window: kaiser, the sequencer's (fitted to the RBW)\n"
        "      --if-response FILE   IF responses of the receiver to remove (see below)\n"
        "      --sweeps N           sweeps to run, 0 until interrupted (default 1; 0 with --serve\n"
        "                           or --time)\n"
        "      --time SECONDS       end after the sweep that passes SECONDS (0: no limit)\n"
        "\n"
        "Source:\n"
        "      --source SOURCE      sim (default): simulated tones and noise;\n"
        "                           file:PATH: a recorded capture;\n"
        "                           soapy:ARGS: a SoapySDR receiver, e.g. soapy:driver=rtlsdr\n"
        "      --rate HZ            complex sample rate (sim and soapy: default 2.5M)\n"
        "      --settle N           samples dropped after each retune (soapy; default: 1 ms)\n"
        "      --gain DB            receiver gain (soapy; default: the driver's)\n"
        "      --tone F:DB          sim: a tone at F and DB; repeatable (default: three tones in\n"
        "                           the range)\n"
        "      --noise DB           sim: noise power per complex sample (default -90)\n"
        "      --seed N             sim: noise seed (default 1)\n"
        "                           (with --serve the simulator runs at its sample rate, as a\n"
        "                           receiver would)\n"
        "\n"
        "Output:\n"
        "  -o, --output FILE|-      where rows go (default: - when there is no --png or --serve)\n"
        "      --format NAME        csv (default), rtl_power, hackrf_sweep or json-lines\n"
        "      --png FILE           plot of the last trace\n"
        "      --png-max-hold       plot the maximum of every sweep instead\n"
        "      --serve [HOST:]PORT  live view at http://HOST:PORT/ (HOST default 127.0.0.1;\n"
        "                           PORT 0 picks a free one); the address goes to standard error\n"
        "      --stats              time per sweep and the share inside the sequencer, on\n"
        "                           standard error\n"
        "  -h, --help               this text\n"
        "  -V, --version            the version\n"
        "\n"
        "Output layouts (every sweep is written and flushed as it finishes):\n"
        "  csv           a header line frequency_hz,level_db, then per sweep a line\n"
        "                '# sweep N, TIME' (UTC, ISO 8601) and one row per point\n"
        "  rtl_power     per span: date, time, hz_low, hz_high, hz_step, samples, dB, dB, ...\n"
        "                (point i at hz_low + (i + 0.5) hz_step; local time)\n"
        "  hackrf_sweep  the same columns, time with microseconds\n"
        "  json-lines    one object per sweep: sweep, time, start_hz, step_hz, points, rbw_hz,\n"
        "                detector, levels_db (point i at start_hz + i step_hz)\n"
        "\n"
        "Captures (file:PATH): a SigMF recording (PATH.sigmf-meta or .sigmf-data), or raw I/Q\n"
        "with --rate and --center. Each LO step is tuned digitally inside the captured band and\n"
        "takes the next record of the capture; sweeps repeat until the capture ends.\n"
        "\n"
        "IF response files (--if-response): lines of whitespace-separated fields, # comments:\n"
        "  dif SPACING DB...              gain over the baseband offset, centred on 0 Hz\n"
        "  aif FROM TO SPACING DB...      gain over the offset from (FROM + TO) / 2, for steps\n"
        "                                 tuned within FROM ... TO (up to 10 lines)\n"
        "The sweep removes these gains from the levels. An aif response must reach half the\n"
        "sample rate beyond its band's edges: a step whose bins it does not cover is left\n"
        "uncorrected.\n"
        "\n"
        "Examples:\n"
        "  rfsweep -f 95M:105M --rbw 10k -o - | head\n"
        "        the first rows of one sweep of the simulator\n"
        "  rfsweep -f 88M:108M --rbw 5k --sweeps 0 --format rtl_power -o fm.csv\n"
        "        sweeps until interrupted, in rtl_power's layout\n"
        "  rfsweep --source soapy:driver=rtlsdr -f 430M:440M --rbw 2k --serve 8080\n"
        "        an RTL-SDR receiver, live at http://127.0.0.1:8080/\n"
        "  rfsweep --source file:rec.sigmf-meta --rbw 1k --sweeps 0 --png max.png --png-max-hold\n"
        "        the maximum over a whole recording\n"
        "\n"
        "Exit status: 0 done (also after SIGINT, which ends the run after the current sweep),\n"
        "1 the source or an output failed, 2 bad command line.\n");
}

}  // namespace rfsweep
