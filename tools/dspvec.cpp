// dspvec: work with dsp vector files from a shell. Converts between the binary, text and summary
// forms, prints statistics, generates test signals, computes windowed spectra, interpolates,
// averages traces and resamples.
//
// Exit status: 0 success, 1 unreadable or malformed input or a failed computation or write,
// 2 a usage error.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <getopt.h>
#include <initializer_list>
#include <string>
#include <unistd.h>
#include <vector>

#include "dsp.h"
#include "program_info.h"

namespace {

const char *g_prog = "dspvec";

// Thrown for errors that end the program with a message; the status says which kind.
struct Failure {
    int status;
    std::string message;
};

[[noreturn]] void fail(int status, const std::string &message) { throw Failure{status, message}; }
[[noreturn]] void usage_error(const std::string &message) { fail(2, message); }

// A dsp_vector destroyed at scope end.
class Vector {
public:
    Vector() { dsp_init(&v_); }
    ~Vector() { dsp_destroy(&v_); }
    Vector(Vector &&o) noexcept : v_(o.v_) { dsp_init(&o.v_); }
    Vector &operator=(Vector &&o) noexcept
    {
        std::swap(v_, o.v_);
        return *this;
    }
    Vector(const Vector &) = delete;
    Vector &operator=(const Vector &) = delete;
    dsp_vector *get() { return &v_; }
    const dsp_vector *get() const { return &v_; }
    dsp_vector *operator->() { return &v_; }
    const dsp_vector *operator->() const { return &v_; }

private:
    dsp_vector v_;
};

// ---- arguments -------------------------------------------------------------------------------

double parse_double(const char *option, const char *text)
{
    char *end = nullptr;
    errno = 0;
    const double x = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno == ERANGE || !std::isfinite(x))
        usage_error(std::string("invalid number for ") + option + ": '" + text + "'");
    return x;
}

long parse_long(const char *option, const char *text, long lo, long hi)
{
    char *end = nullptr;
    errno = 0;
    const long x = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || x < lo || x > hi)
        usage_error(std::string("invalid value for ") + option + ": '" + text +
                    "' (an integer from " + std::to_string(lo) + " to " + std::to_string(hi) +
                    " is expected)");
    return x;
}

// Options shared by every subcommand that writes vectors.
struct Output {
    std::string path = "-";
    unsigned form = DSPF_BINARY;
    unsigned modifiers = 0;
};

const char kOutputHelp[] =
    "  -o, --output FILE    write to FILE (default '-', the standard output)\n"
    "  -t, --to FORM        binary (default), text or summary\n"
    "      --no-header      leave out the header (binary: 24 bytes, text: the #DSP lines,\n"
    "                       summary: the bracketed count and spacing)\n"
    "      --header-only    write the header only\n";

// Long options without a short form.
enum { kOptNoHeader = 1000, kOptHeaderOnly, kOptComplex, kOptHold, kOptStart, kOptEnd, kOptPower };

// Applies an output option; returns false when opt is not one.
bool output_option(int opt, Output &out)
{
    switch (opt) {
    case 'o':
        out.path = optarg;
        return true;
    case 't':
        if (std::strcmp(optarg, "binary") == 0)
            out.form = DSPF_BINARY;
        else if (std::strcmp(optarg, "text") == 0)
            out.form = DSPF_TEXT;
        else if (std::strcmp(optarg, "summary") == 0)
            out.form = DSPF_SUMMARY;
        else
            usage_error(std::string("unknown form '") + optarg + "' (binary, text or summary)");
        return true;
    case kOptNoHeader:
        out.modifiers |= DSPF_NO_HEADER;
        return true;
    case kOptHeaderOnly:
        out.modifiers |= DSPF_HEADER_ONLY;
        return true;
    default:
        return false;
    }
}

const struct option kOutputOptions[] = {{"output", required_argument, nullptr, 'o'},
                                        {"to", required_argument, nullptr, 't'},
                                        {"no-header", no_argument, nullptr, kOptNoHeader},
                                        {"header-only", no_argument, nullptr, kOptHeaderOnly}};

// A subcommand's option table: its own options, the output options when it writes vectors,
// --help, and the terminator.
std::vector<struct option> options_of(std::initializer_list<struct option> own, bool writes)
{
    std::vector<struct option> all(own);
    if (writes)
        all.insert(all.end(), std::begin(kOutputOptions), std::end(kOutputOptions));
    all.push_back({"help", no_argument, nullptr, 'h'});
    all.push_back({nullptr, 0, nullptr, 0});
    return all;
}

// Runs getopt_long over a subcommand's arguments; handle returns false for unknown options.
// Returns the index of the first operand, or -1 when --help was given (help is printed).
int parse_options(int argc, char **argv, const char *shorts,
                  const std::vector<struct option> &longs, const char *help,
                  const std::function<bool(int)> &handle)
{
    optind = 1;
    opterr = 0;
    std::string short_spec = std::string(":h") + shorts;
    for (;;) {
        const int opt = getopt_long(argc, argv, short_spec.c_str(), longs.data(), nullptr);
        if (opt == -1)
            break;
        if (opt == 'h') {
            std::fputs(help, stdout);
            return -1;
        }
        const std::string shown = optopt > 0 && optopt < 256
                                      ? std::string("-") + static_cast<char>(optopt)
                                      : std::string(argv[optind - 1]);
        if (opt == '?')
            usage_error("unknown option '" + shown + "' (see " + g_prog + " " + argv[0] +
                        " --help)");
        if (opt == ':')
            usage_error("option '" + shown + "' needs a value");
        if (!handle(opt))
            usage_error(std::string("unexpected option '") + argv[optind - 1] + "'");
    }
    return optind;
}

// ---- files -----------------------------------------------------------------------------------

std::string shown_name(const std::string &path) { return path == "-" ? "standard input" : path; }

// Reads every vector of a file ("-": the standard input).
std::vector<Vector> read_vectors(const std::string &path)
{
    void *f = dspf_fopen(path.c_str(), "rb");
    if (f == nullptr)
        fail(1, "cannot open '" + path + "': " + std::strerror(errno));
    std::vector<Vector> all;
    for (;;) {
        Vector v;
        errno = 0;
        const int rc = dspf_fread(v.get(), f);
        if (rc == 0)
            break;
        if (rc != 1) {
            const bool io = std::ferror(static_cast<FILE *>(f)) != 0;
            const int err = errno;
            dspf_fclose(f);
            if (io)
                fail(1, shown_name(path) + ": read error: " + std::strerror(err));
            fail(1, shown_name(path) + ": vector " + std::to_string(all.size() + 1) +
                        ": not a valid vector (unknown format, malformed text or truncated data)");
        }
        all.push_back(std::move(v));
    }
    dspf_fclose(f);
    return all;
}

std::vector<Vector> read_inputs(const std::vector<std::string> &paths)
{
    std::vector<Vector> all;
    for (const std::string &p : paths.empty() ? std::vector<std::string>{"-"} : paths)
        for (Vector &v : read_vectors(p))
            all.push_back(std::move(v));
    return all;
}

Vector read_single(const std::string &path)
{
    std::vector<Vector> all = read_vectors(path);
    if (all.size() != 1)
        fail(1, shown_name(path) + ": expected one vector, found " + std::to_string(all.size()));
    return std::move(all.front());
}

void write_vectors(const Output &out, const std::vector<const dsp_vector *> &vectors)
{
    if (out.path == "-" && out.form == DSPF_BINARY && isatty(STDOUT_FILENO))
        usage_error("not writing binary data to a terminal: use -t text, -t summary or -o FILE");
    void *f = dspf_fopen(out.path.c_str(), "wb");
    if (f == nullptr)
        fail(1, "cannot create '" + out.path + "': " + std::strerror(errno));
    FILE *file = static_cast<FILE *>(f);
    bool ok = true;
    for (const dsp_vector *v : vectors)
        ok = ok && dspf_fwrite2(v, f, out.form | out.modifiers) == 0;
    ok = std::fflush(file) == 0 && ok && std::ferror(file) == 0;
    const int err = errno;
    ok = dspf_fclose(f) == 0 && ok;
    if (!ok)
        fail(1, "write error on '" + out.path + "': " + std::strerror(err));
}

void write_vector(const Output &out, const dsp_vector *v) { write_vectors(out, {v}); }

void check(int rc, const std::string &what)
{
    if (rc != 0)
        fail(1, what + " failed");
}

// ---- convert ---------------------------------------------------------------------------------

const char kConvertHelp[] =
    "usage: dspvec convert [options] [FILE...]\n"
    "\n"
    "Reads every vector of the files (default '-', the standard input) and writes them in one\n"
    "form. Binary files of either byte order, older binary forms and text files are recognised\n"
    "automatically.\n"
    "\n"
    "options:\n"
    "@OUTPUT@\n"
    "  -h, --help           show this help\n"
    "\n"
    "examples:\n"
    "  dspvec convert -t text trace.bin > trace.txt\n"
    "  dspvec convert -t summary trace.bin\n"
    "  dspvec convert -o all.bin a.txt b.bin\n";

// A help text with the output options in place of its "@OUTPUT@" line.
std::string with_output_help(const char *help)
{
    std::string s = help;
    const std::string mark = "@OUTPUT@\n";
    const size_t at = s.find(mark);
    if (at != std::string::npos)
        s.replace(at, mark.size(), kOutputHelp);
    return s;
}

int cmd_convert(int argc, char **argv)
{
    Output out;
    const std::string help = with_output_help(kConvertHelp);
    const int first = parse_options(argc, argv, "o:t:", options_of({}, true), help.c_str(),
                                    [&](int opt) { return output_option(opt, out); });
    if (first < 0)
        return 0;
    std::vector<Vector> all = read_inputs({argv + first, argv + argc});
    std::vector<const dsp_vector *> ptrs;
    for (const Vector &v : all)
        ptrs.push_back(v.get());
    write_vectors(out, ptrs);
    return 0;
}

// ---- generate --------------------------------------------------------------------------------

const char kGenerateHelp[] =
    "usage: dspvec generate KIND [options]\n"
    "\n"
    "Writes a test signal of N samples with spacing DELTA.\n"
    "\n"
    "kinds:\n"
    "  cos      AMP*cos(2*pi*FREQ*DELTA*n + PHASE); complex with --complex (imaginary parts 0)\n"
    "  cexp     AMP*exp(j*(2*pi*FREQ*DELTA*n + PHASE)), complex\n"
    "  line     OFFSET + SLOPE*DELTA*n; complex with --complex (imaginary parts 0)\n"
    "  noise    AMP times random samples of the law --dist (uniform, the default: [-1, 1),\n"
    "           complex: the unit disc; gauss: unit variance per component; exponential:\n"
    "           mean 1, real only; laplace: two-sided exponential, real only)\n"
    "\n"
    "options:\n"
    "  -n, --points N       number of samples (default 1024)\n"
    "  -d, --delta DELTA    sample spacing (default 1)\n"
    "  -f, --freq FREQ      frequency in cycles per unit of DELTA (default 0)\n"
    "  -a, --amp AMP        amplitude (default 1)\n"
    "  -p, --phase PHASE    phase in radians (default 0)\n"
    "      --slope SLOPE    line: rise per unit of DELTA (default 1)\n"
    "      --offset OFFSET  line: first value (default 0)\n"
    "      --dist LAW       noise: uniform, gauss, exponential or laplace\n"
    "      --complex        make a complex vector\n"
    "@OUTPUT@\n"
    "  -h, --help           show this help\n"
    "\n"
    "examples:\n"
    "  dspvec generate cexp -n 4096 -d 1e-6 -f 125e3 -a 0.5 -o tone.bin\n"
    "  dspvec generate noise --dist gauss -a 1e-3 --complex -n 4096 -o noise.bin\n";

// Random laws of dspvec generate noise, by name.
int parse_dist(const char *text)
{
    static const struct {
        const char *name;
        int type;
    } kLaws[] = {{"uniform", DSP_RAND_UNIFORM},
                 {"gauss", DSP_RAND_GAUSS},
                 {"exponential", DSP_RAND_EXPONENTIAL},
                 {"laplace", DSP_RAND_LAPLACE}};
    for (const auto &law : kLaws)
        if (std::strcmp(text, law.name) == 0)
            return law.type;
    usage_error(std::string("unknown law '") + text + "' (uniform, gauss, exponential or laplace)");
}

int cmd_generate(int argc, char **argv)
{
    Output out;
    int points = 1024;
    double delta = 1.0, freq = 0.0, amp = 1.0, phase = 0.0, slope = 1.0, offset = 0.0;
    int dist = DSP_RAND_UNIFORM;
    bool complex = false;
    enum { kOptSlope = 3000, kOptOffset, kOptDist };
    const std::string help = with_output_help(kGenerateHelp);
    const int first =
        parse_options(argc, argv, "o:t:n:d:f:a:p:",
                      options_of({{"points", required_argument, nullptr, 'n'},
                                  {"delta", required_argument, nullptr, 'd'},
                                  {"freq", required_argument, nullptr, 'f'},
                                  {"amp", required_argument, nullptr, 'a'},
                                  {"phase", required_argument, nullptr, 'p'},
                                  {"slope", required_argument, nullptr, kOptSlope},
                                  {"offset", required_argument, nullptr, kOptOffset},
                                  {"dist", required_argument, nullptr, kOptDist},
                                  {"complex", no_argument, nullptr, kOptComplex}},
                                 true),
                      help.c_str(), [&](int opt) {
                          switch (opt) {
                          case 'n':
                              points = static_cast<int>(parse_long("--points", optarg, 0, 1 << 28));
                              return true;
                          case 'd':
                              delta = parse_double("--delta", optarg);
                              return true;
                          case 'f':
                              freq = parse_double("--freq", optarg);
                              return true;
                          case 'a':
                              amp = parse_double("--amp", optarg);
                              return true;
                          case 'p':
                              phase = parse_double("--phase", optarg);
                              return true;
                          case kOptSlope:
                              slope = parse_double("--slope", optarg);
                              return true;
                          case kOptOffset:
                              offset = parse_double("--offset", optarg);
                              return true;
                          case kOptDist:
                              dist = parse_dist(optarg);
                              return true;
                          case kOptComplex:
                              complex = true;
                              return true;
                          default:
                              return output_option(opt, out);
                          }
                      });
    if (first < 0)
        return 0;
    if (first >= argc)
        usage_error("generate needs a KIND (see dspvec generate --help)");
    if (first + 1 < argc)
        usage_error(std::string("unexpected argument '") + argv[first + 1] + "'");
    const std::string kind = argv[first];

    Vector v;
    v->points = points;
    v->delta = delta;
    if (kind == "cos" || kind == "cexp") {
        v->complex = complex || kind == "cexp";
        check(dsp_alloc(v.get()), "allocation");
        check(dspi_zero(v.get()), "zeroing");
        check(dspi_addcos(v.get(), kind == "cexp" ? DSP_ADDCOS_CEXP : 0u, freq, amp, phase),
              "generation");
    } else if (kind == "line") {
        v->complex = complex;
        check(dspc_line(v.get(), slope, offset), "generation");
    } else if (kind == "noise") {
        if (complex && (dist == DSP_RAND_EXPONENTIAL || dist == DSP_RAND_LAPLACE))
            usage_error("the exponential and laplace laws are real only");
        v->complex = complex;
        check(dspc_rand(v.get(), dist), "generation");
        check(dspi_scale(v.get(), amp), "scaling");
    } else {
        usage_error("unknown kind '" + kind + "' (see dspvec generate --help)");
    }
    write_vector(out, v.get());
    return 0;
}

// ---- interpolate -----------------------------------------------------------------------------

const char kInterpolateHelp[] =
    "usage: dspvec interpolate [options] X Y XI\n"
    "\n"
    "Evaluates the table (X, Y) at the abscissae XI (each a file holding one real vector;\n"
    "X strictly increasing, XI ascending) and writes the result.\n"
    "\n"
    "options:\n"
    "  -m, --method M       step, linear (default), quadratic or spline\n"
    "      --hold           hold the end values instead of extrapolating\n"
    "      --start COND     spline end condition at the start: not-a-knot (default),\n"
    "                       first=V, second=V or natural\n"
    "      --end COND       the same at the end\n"
    "@OUTPUT@\n"
    "  -h, --help           show this help\n";

void parse_end(const char *option, const char *text, int *kind, double *value)
{
    const std::string s = text;
    if (s == "not-a-knot") {
        *kind = DSP_SPLINE_NOT_A_KNOT;
    } else if (s == "natural") {
        *kind = DSP_SPLINE_NATURAL;
    } else if (s.rfind("first=", 0) == 0) {
        *kind = DSP_SPLINE_FIRST;
        *value = parse_double(option, text + 6);
    } else if (s.rfind("second=", 0) == 0) {
        *kind = DSP_SPLINE_SECOND;
        *value = parse_double(option, text + 7);
    } else {
        usage_error(std::string("invalid end condition for ") + option + ": '" + text +
                    "' (not-a-knot, first=V, second=V or natural)");
    }
}

int cmd_interpolate(int argc, char **argv)
{
    Output out;
    int method = DSP_INTERP_LINEAR;
    bool hold = false;
    int kstart = DSP_SPLINE_NOT_A_KNOT, kend = DSP_SPLINE_NOT_A_KNOT;
    double vstart = 0, vend = 0;
    const std::string help = with_output_help(kInterpolateHelp);
    const int first = parse_options(argc, argv, "o:t:m:",
                                    options_of({{"method", required_argument, nullptr, 'm'},
                                                {"hold", no_argument, nullptr, kOptHold},
                                                {"start", required_argument, nullptr, kOptStart},
                                                {"end", required_argument, nullptr, kOptEnd}},
                                               true),
                                    help.c_str(), [&](int opt) {
                                        if (opt == 'm') {
                                            const std::string m = optarg;
                                            if (m == "step")
                                                method = DSP_INTERP_STEP;
                                            else if (m == "linear")
                                                method = DSP_INTERP_LINEAR;
                                            else if (m == "quadratic")
                                                method = DSP_INTERP_QUAD;
                                            else if (m == "spline")
                                                method = DSP_INTERP_SPLINE;
                                            else
                                                usage_error("unknown method '" + m +
                                                            "' (step, linear, quadratic, spline)");
                                            return true;
                                        }
                                        if (opt == kOptHold) {
                                            hold = true;
                                            return true;
                                        }
                                        if (opt == kOptStart) {
                                            parse_end("--start", optarg, &kstart, &vstart);
                                            return true;
                                        }
                                        if (opt == kOptEnd) {
                                            parse_end("--end", optarg, &kend, &vend);
                                            return true;
                                        }
                                        return output_option(opt, out);
                                    });
    if (first < 0)
        return 0;
    if (argc - first != 3)
        usage_error("interpolate needs three files: X Y XI (see dspvec interpolate --help)");
    Vector x = read_single(argv[first]), y = read_single(argv[first + 1]);
    Vector xi = read_single(argv[first + 2]), yi;
    if (x->complex || y->complex || xi->complex)
        fail(1, "interpolate needs real vectors");
    if (x->points != y->points)
        fail(1, "X and Y differ in length (" + std::to_string(x->points) + " and " +
                    std::to_string(y->points) + " points)");
    Vector m;
    if (method == DSP_INTERP_SPLINE &&
        dspb_cspline_2d(x.get(), y.get(), m.get(), vstart, vend, kstart, kend) != 0)
        fail(1, "a spline needs at least 4 points with strictly increasing abscissae");
    if (dsp_interp(x.get(), y.get(), method == DSP_INTERP_SPLINE ? m.get() : nullptr, xi.get(),
                   yi.get(), method | (hold ? DSP_INTERP_HOLD : 0)) != 0)
        fail(1, "interpolation failed (repeated abscissae in X?)");
    write_vector(out, yi.get());
    return 0;
}

// ---- average ---------------------------------------------------------------------------------

const char kAverageHelp[] =
    "usage: dspvec average [options] [FILE...]\n"
    "\n"
    "Folds every vector of the files (default '-'), in order, into one accumulated trace the\n"
    "way a spectrum analyzer averages sweeps, and writes the result.\n"
    "\n"
    "options:\n"
    "  -m, --mode MODE      mean (default), max, min, harmonic, geometric or last\n"
    "  -w, --weight W       fixed weight of each new trace (exponential averaging)\n"
    "  -c, --cap N          running mean up to N traces, then weight 1/N\n"
    "      --power          average |x|^2 instead of x\n"
    "@OUTPUT@\n"
    "  -h, --help           show this help\n";

int cmd_average(int argc, char **argv)
{
    Output out;
    unsigned mode = DSP_AVG_LINEAR, extra = 0;
    double weight = -1, cap = 0;
    const std::string help = with_output_help(kAverageHelp);
    const int first = parse_options(
        argc, argv, "o:t:m:w:c:",
        options_of({{"mode", required_argument, nullptr, 'm'},
                    {"weight", required_argument, nullptr, 'w'},
                    {"cap", required_argument, nullptr, 'c'},
                    {"power", no_argument, nullptr, kOptPower}},
                   true),
        help.c_str(), [&](int opt) {
            switch (opt) {
            case 'm': {
                const std::string m = optarg;
                static const struct {
                    const char *name;
                    unsigned mode;
                } modes[] = {{"mean", DSP_AVG_LINEAR},   {"max", DSP_AVG_MAX},
                             {"min", DSP_AVG_MIN},       {"harmonic", DSP_AVG_RECIP},
                             {"geometric", DSP_AVG_LOG}, {"last", DSP_AVG_NONE}};
                for (const auto &e : modes)
                    if (m == e.name) {
                        mode = e.mode;
                        return true;
                    }
                usage_error("unknown mode '" + m + "' (mean, max, min, harmonic, geometric, last)");
            }
            case 'w':
                weight = parse_double("--weight", optarg);
                if (weight < 0 || weight > 1)
                    usage_error("--weight must lie in [0, 1]");
                return true;
            case 'c':
                cap = static_cast<double>(parse_long("--cap", optarg, 1, 1L << 30));
                extra |= DSP_AVG_CAPPED;
                return true;
            case kOptPower:
                extra |= DSP_AVG_MAGSQ;
                return true;
            default:
                return output_option(opt, out);
            }
        });
    if (first < 0)
        return 0;
    std::vector<Vector> all = read_inputs({argv + first, argv + argc});
    if (all.empty())
        fail(1, "no vectors to average");
    Vector acc, work;
    for (size_t k = 0; k < all.size(); ++k)
        if (dsph_avg(all[k].get(), acc.get(), work.get(), mode | extra, static_cast<int>(k + 1), 0,
                     weight, cap) != 0)
            fail(1, "vector " + std::to_string(k + 1) +
                        " cannot be averaged with the ones before (different length?)");
    write_vector(out, acc.get());
    return 0;
}

// ---- stats -----------------------------------------------------------------------------------

const char kStatsHelp[] =
    "usage: dspvec stats [options] [FILE...]\n"
    "\n"
    "Prints statistics of every vector of the files (default '-'): length, kind, spacing,\n"
    "mean, rms, extremes, median, spread and, for real vectors, skewness and excess kurtosis,\n"
    "and the peak (largest value, or largest |x|^2 of a complex vector) with its index.\n"
    "Complex values are printed as 're,im'.\n"
    "\n"
    "options:\n"
    "  -p, --precision N    significant digits (default 10, at most 17)\n"
    "  -h, --help           show this help\n";

class StatsPrinter {
public:
    explicit StatsPrinter(int digits) : digits_(digits) {}

    std::string number(double x) const
    {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*g", digits_, x);
        return buf;
    }
    // The single point of a statistic's result: "x" or "re,im".
    std::string value(const dsp_vector *r) const
    {
        if (r->points < 1)
            return "-";
        if (r->complex)
            return number(r->data[0]) + "," + number(r->data[1]);
        return number(r->data[0]);
    }
    void line(const char *name, int (*stat)(const dsp_vector *, dsp_vector *),
              const dsp_vector *v) const
    {
        Vector r;
        if (stat(v, r.get()) != 0)
            fail(1, std::string(name) + " failed");
        std::printf("  %-18s %s\n", name, value(r.get()).c_str());
    }

private:
    int digits_;
};

int cmd_stats(int argc, char **argv)
{
    int digits = 10;
    const int first = parse_options(
        argc, argv, "p:", options_of({{"precision", required_argument, nullptr, 'p'}}, false),
        kStatsHelp, [&](int opt) {
            if (opt != 'p')
                return false;
            digits = static_cast<int>(parse_long("--precision", optarg, 1, 17));
            return true;
        });
    if (first < 0)
        return 0;
    std::vector<Vector> all = read_inputs({argv + first, argv + argc});
    const StatsPrinter p(digits);
    for (size_t k = 0; k < all.size(); ++k) {
        const dsp_vector *v = all[k].get();
        std::printf("vector %zu: %d %s points, delta %s\n", k + 1, v->points,
                    v->complex ? "complex" : "real", p.number(v->delta).c_str());
        if (v->points <= 0)
            continue;
        p.line("mean", dsps_mean, v);
        p.line("rms", dsps_rms, v);
        p.line("min", dsps_min, v);
        p.line("max", dsps_max, v);
        p.line("median", dsps_median, v);
        p.line("stddev", dsps_pop_stddev, v);
        p.line("sample stddev", dsps_samp_stddev, v);
        if (!v->complex) {
            p.line("skewness", dsps_skew, v);
            p.line("excess kurtosis", dsps_excess, v);
        }
        Vector peak;
        if (dsps_peak(v, peak.get(), DSP_PEAK_INTERP_NONE, 0) != 0)
            fail(1, "peak search failed");
        std::printf("  %-18s %s at index %.0f\n", v->complex ? "peak |x|^2" : "peak",
                    p.number(peak->data[0]).c_str(), peak->data[1]);
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        fail(1, std::string("write error: ") + std::strerror(errno));
    return 0;
}

// ---- spectrum --------------------------------------------------------------------------------

const char kSpectrumHelp[] =
    "usage: dspvec spectrum [options] [FILE...]\n"
    "\n"
    "Computes the windowed spectrum of every vector of the files (default '-'): the first\n"
    "FRACTION of NFFT samples are windowed (unit mean, so that a sinusoid of amplitude A shows a\n"
    "peak of about A), padded to a power of two and transformed. A real block gives the\n"
    "one-sided amplitude spectrum, a complex block (or --two-sided) the full spectrum with zero\n"
    "frequency in the middle. The output spacing is the bin width.\n"
    "\n"
    "options:\n"
    "  -w, --window NAME    window name or number (default Hann); --list-windows shows them\n"
    "  -n, --nfft N         transform length, rounded up to a power of two (default: the\n"
    "                       block length)\n"
    "  -f, --fraction F     part of the transform length taken from the block, (0, 1]\n"
    "      --two-sided      full spectrum also for real blocks\n"
    "      --mag            magnitudes instead of complex bins\n"
    "      --db             20*log10 of the magnitudes\n"
    "      --power          squared magnitudes\n"
    "      --list-windows   list the window names and numbers, then exit\n"
    "@OUTPUT@\n"
    "  -h, --help           show this help\n"
    "\n"
    "example:\n"
    "  dspvec generate cos -n 1000 -f 0.1 | dspvec spectrum -w Flattop --db -t text\n";

void list_windows()
{
    for (int id = 0; id <= 24; ++id) {
        char name[32];
        if (dsp_window_to_str(id, name, sizeof name) == 0)
            std::printf("%2d  %s\n", id, name);
        else
            std::printf("%2d  (unnamed: Tukey, taper ratio 0.25)\n", id);
    }
}

int parse_window(const char *text)
{
    int id = 0;
    if (dsp_window_from_str(text, &id) == 0)
        return id;
    char *end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (end != text && *end == '\0' && n >= 0 && n <= 24)
        return static_cast<int>(n);
    usage_error(std::string("unknown window '") + text + "' (see dspvec spectrum --list-windows)");
}

int cmd_spectrum(int argc, char **argv)
{
    Output out;
    int window = 2, nfft = 0;
    double fraction = 1.0;
    unsigned flags = 0;
    enum { kComplexBins, kMagnitude, kDecibel, kPower } result = kComplexBins;
    bool list = false;
    enum { kOptTwoSided = 2000, kOptMag, kOptDb, kOptPow, kOptList };
    const std::string help = with_output_help(kSpectrumHelp);
    const int first =
        parse_options(argc, argv, "o:t:w:n:f:",
                      options_of({{"window", required_argument, nullptr, 'w'},
                                  {"nfft", required_argument, nullptr, 'n'},
                                  {"fraction", required_argument, nullptr, 'f'},
                                  {"two-sided", no_argument, nullptr, kOptTwoSided},
                                  {"mag", no_argument, nullptr, kOptMag},
                                  {"db", no_argument, nullptr, kOptDb},
                                  {"power", no_argument, nullptr, kOptPow},
                                  {"list-windows", no_argument, nullptr, kOptList}},
                                 true),
                      help.c_str(), [&](int opt) {
                          switch (opt) {
                          case 'w':
                              window = parse_window(optarg);
                              return true;
                          case 'n':
                              nfft = static_cast<int>(parse_long("--nfft", optarg, 1, 1 << 30));
                              return true;
                          case 'f':
                              fraction = parse_double("--fraction", optarg);
                              if (!(fraction > 0 && fraction <= 1))
                                  usage_error("--fraction must lie in (0, 1]");
                              return true;
                          case kOptTwoSided:
                              flags |= DSPH_TWO_SIDED;
                              return true;
                          case kOptMag:
                              result = kMagnitude;
                              return true;
                          case kOptDb:
                              result = kDecibel;
                              return true;
                          case kOptPow:
                              result = kPower;
                              return true;
                          case kOptList:
                              list = true;
                              return true;
                          default:
                              return output_option(opt, out);
                          }
                      });
    if (first < 0)
        return 0;
    if (list) {
        list_windows();
        return 0;
    }
    std::vector<Vector> all = read_inputs({argv + first, argv + argc});
    std::vector<Vector> spectra;
    for (size_t k = 0; k < all.size(); ++k) {
        Vector s;
        if (all[k]->points < 1)
            fail(1, "vector " + std::to_string(k + 1) + " is empty");
        if (dsph_fft(all[k].get(), s.get(), nfft, fraction, window, flags) != 0)
            fail(1, "spectrum of vector " + std::to_string(k + 1) + " failed");
        if (result == kMagnitude || result == kDecibel)
            check(dspu_mag(s.get(), s.get()), "magnitude");
        if (result == kDecibel)
            check(dspi_db(s.get(), 20.0), "decibel conversion");
        if (result == kPower)
            check(dspu_magsq(s.get(), s.get()), "squared magnitude");
        spectra.push_back(std::move(s));
    }
    std::vector<const dsp_vector *> ptrs;
    for (const Vector &v : spectra)
        ptrs.push_back(v.get());
    write_vectors(out, ptrs);
    return 0;
}

// ---- resample --------------------------------------------------------------------------------

const char kResampleHelp[] =
    "usage: dspvec resample -r RATIO [options] [FILE...]\n"
    "\n"
    "Resamples every vector (real or complex) by RATIO input samples per output sample with\n"
    "the multi-stage resampler: half-band octave stages, then a polyphase stage for the rest.\n"
    "Each vector is one continuous signal, started from rest with the start-up delay removed,\n"
    "so the first output lines up with the first input. The output spacing is DELTA * RATIO.\n"
    "RATIO > 1 lowers the rate; the pass band is about 40 % of the output rate.\n"
    "\n"
    "options:\n"
    "  -r, --ratio RATIO    input samples per output sample (> 0)\n"
    "      --force          run the polyphase stage even for a power-of-two RATIO\n"
    "@OUTPUT@\n"
    "  -h, --help           show this help\n"
    "\n"
    "example:\n"
    "  dspvec resample -r 3 -t text capture.bin > slow.txt\n";

// Owns one coefficient set and one state of the multi-stage resampler.
class Resampler {
public:
    Resampler()
    {
        dsph_rsmp_coef_init(&coef_);
        dsph_rsmp_state_init(&state_);
    }
    ~Resampler()
    {
        dsph_rsmp_state_destroy(&state_);
        dsph_rsmp_coef_destroy(&coef_);
    }
    Resampler(const Resampler &) = delete;
    Resampler &operator=(const Resampler &) = delete;

    void setup(double ratio, bool force)
    {
        check(dsph_rsmp_coef_alloc(&coef_, 0), "resampler set-up");
        check(dsph_rsmp_coef_setup(&coef_, ratio, force ? 1 : 0, 0), "resampler set-up");
    }
    // Resamples a whole vector as one signal from rest.
    void run(const dsp_vector *in, dsp_vector *out, double ratio)
    {
        check(dsph_rsmp_state_alloc(&coef_, &state_, in->complex), "resampler state");
        check(dsph_rsmp_state_reset(&coef_, &state_), "resampler state");
        const double wanted = std::ceil(in->points / ratio) + 2.0;
        out->points = wanted > 2147483647.0 ? 2147483647 : static_cast<int>(wanted);
        check(dsph_rsmp(in, out, work_.get(), &coef_, &state_), "resampling");
    }

private:
    dsph_rsmp_coef coef_;
    dsph_rsmp_state state_;
    Vector work_;
};

int cmd_resample(int argc, char **argv)
{
    Output out;
    double ratio = 0.0;
    bool force = false;
    enum { kOptForce = 4000 };
    const std::string help = with_output_help(kResampleHelp);
    const int first = parse_options(argc, argv, "o:t:r:",
                                    options_of({{"ratio", required_argument, nullptr, 'r'},
                                                {"force", no_argument, nullptr, kOptForce}},
                                               true),
                                    help.c_str(), [&](int opt) {
                                        switch (opt) {
                                        case 'r':
                                            ratio = parse_double("--ratio", optarg);
                                            if (!(ratio > 0))
                                                usage_error("--ratio must be greater than 0");
                                            return true;
                                        case kOptForce:
                                            force = true;
                                            return true;
                                        default:
                                            return output_option(opt, out);
                                        }
                                    });
    if (first < 0)
        return 0;
    if (!(ratio > 0))
        usage_error("resample needs --ratio (see dspvec resample --help)");
    std::vector<Vector> all = read_inputs({argv + first, argv + argc});
    Resampler r;
    r.setup(ratio, force);
    std::vector<Vector> results;
    for (const Vector &v : all) {
        Vector o;
        r.run(v.get(), o.get(), ratio);
        results.push_back(std::move(o));
    }
    std::vector<const dsp_vector *> ptrs;
    for (const Vector &v : results)
        ptrs.push_back(v.get());
    write_vectors(out, ptrs);
    return 0;
}

// ---- dispatch --------------------------------------------------------------------------------

struct Command {
    const char *name;
    const char *summary;
    int (*run)(int, char **);
};

// clang-format off
const Command kCommands[] = {
    {"convert", "convert vector files between the binary, text and summary forms", cmd_convert},
    {"stats", "print statistics of vectors", cmd_stats},
    {"generate", "write a test signal (cosine, complex exponential, line, noise)",
     cmd_generate},
    {"spectrum", "windowed, zero-padded FFT spectrum of vectors", cmd_spectrum},
    {"interpolate", "evaluate a table by step, linear, quadratic or spline interpolation",
     cmd_interpolate},
    {"average", "fold a series of traces into an average or a hold", cmd_average},
    {"resample", "change the sampling rate by any ratio (multi-stage resampler)",
     cmd_resample},
};
// clang-format on

void print_help()
{
    std::printf("usage: dspvec COMMAND [options] [FILE...]\n"
                "\n"
                "Works with dsp vector files: real or complex sample vectors with a spacing, in\n"
                "the binary form (either byte order), the #DSP text form or a one-line summary.\n"
                "FILE '-' is the standard input (or output).\n"
                "\n"
                "commands:\n");
    for (const Command &c : kCommands)
        std::printf("  %-12s %s\n", c.name, c.summary);
    std::printf(
        "\n"
        "options:\n"
        "  -h, --help     show this help\n"
        "  -V, --version  show the version and the vector kernels in use (RF_CPU=baseline\n"
        "                 forces the baseline ones)\n"
        "\n"
        "'dspvec COMMAND --help' describes a command. Exit status: 0 success, 1 unreadable\n"
        "or malformed input or a failed computation or write, 2 a usage error.\n");
}

}  // namespace

int main(int argc, char **argv)
{
    try {
        if (argc < 2)
            usage_error("a command is needed (see dspvec --help)");
        const std::string name = argv[1];
        if (name == "--help" || name == "-h" || name == "help") {
            if (name == "help" && argc > 2) {
                for (const Command &c : kCommands)
                    if (c.name == std::string(argv[2])) {
                        char help[] = "--help";
                        char *args[] = {argv[2], help, nullptr};
                        return c.run(2, args);
                    }
                usage_error(std::string("unknown command '") + argv[2] + "'");
            }
            print_help();
            return 0;
        }
        if (name == "--version" || name == "-V") {
            rf::print_version("dspvec");
            return 0;
        }
        for (const Command &c : kCommands)
            if (name == c.name)
                return c.run(argc - 1, argv + 1);
        usage_error("unknown command '" + name + "' (see dspvec --help)");
    } catch (const Failure &f) {
        std::fprintf(stderr, "%s: %s\n", g_prog, f.message.c_str());
        return f.status;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", g_prog, e.what());
        return 1;
    }
}
