// dspvec: work with sample and vector files from a shell. Converts between the dsp vector files
// (binary, text, summary) and the files SDR, numpy and scipy users hold (raw I/Q, SigMF, .npy,
// WAV, CSV), prints statistics, generates test signals, computes calibrated and averaged
// spectra and waterfalls, interpolates, averages traces and resamples.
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
#include "formats.h"
#include "plot.h"
#include "program_info.h"

namespace {

// Runs one subcommand per process: main looks the first argument up in kCommands and calls the
// matching cmd_ function with the rest. Such a function parses its options through parse_options,
// reads rfio::Signal objects, converts them to dsp_vector through the Vector wrapper, computes
// with the dsp library and hands the results back as signals to write_signals; stats prints text
// and waterfall writes an image instead. Errors travel as exceptions, and main turns them into a
// message and an exit status. Options are read through getopt's globals, so a handler has to use
// optarg at once, before the next option replaces it.
const char *g_prog = "dspvec";

// Thrown for errors that end the program with a message; the status says which kind.
struct Failure {
    // Returned unchanged by main as the exit status: 1 for input, computation and write errors, 2
    // for usage errors.
    int status;
    std::string message;
};

// Failure does not derive from std::exception, so main needs its own catch clause for it. The
// noreturn mark lets functions such as parse_dist and parse_window end in an error call without a
// return statement after it.
[[noreturn]] void fail(int status, const std::string &message) { throw Failure{status, message}; }
[[noreturn]] void usage_error(const std::string &message) { fail(2, message); }

// A dsp_vector destroyed at scope end.
class Vector {
public:
    // The wrapped struct is initialised from the first moment, so the destructor may run on a
    // Vector that no library call ever filled, for example when an exception leaves a function
    // early.
    Vector() { dsp_init(&v_); }
    ~Vector() { dsp_destroy(&v_); }
    // Copies the struct member by member, which leaves two owners of the same buffers for a
    // moment; dsp_init then resets the source so that just one of the two destructors releases
    // them. Leaving out the reset would destroy the data twice.
    Vector(Vector &&o) noexcept : v_(o.v_) { dsp_init(&o.v_); }
    Vector &operator=(Vector &&o) noexcept
    {
        // Swapping needs no release here: the old contents of this object move into the source and
        // go when the source is destroyed. Assigning a Vector to itself changes nothing.
        std::swap(v_, o.v_);
        return *this;
    }
    // A copy of the plain struct would share its buffers and both destructors would release them,
    // so copying is ruled out. Passing ownership on needs std::move or a returned value, as in
    // to_vector.
    Vector(const Vector &) = delete;
    Vector &operator=(const Vector &) = delete;
    dsp_vector *get() { return &v_; }
    const dsp_vector *get() const { return &v_; }
    dsp_vector *operator->() { return &v_; }
    const dsp_vector *operator->() const { return &v_; }

private:
    // Held by value, so the pointer from get() is valid no longer than this object. A temporary
    // such as to_vector(s).get() may be passed to a call, since it lives to the end of the full
    // expression, but the pointer must not be kept after it.
    dsp_vector v_;
};

// ---- arguments -------------------------------------------------------------------------------

double parse_double(const char *option, const char *text)
{
    // strtod sets errno on a range error but does not reset it on success, so it is cleared first;
    // otherwise an ERANGE left by an earlier call would reject a good number.
    char *end = nullptr;
    errno = 0;
    const double x = std::strtod(text, &end);
    // Each test catches a different input: end == text an empty or wordy one, *end the tail of
    // '12x', ERANGE a value such as 1e999, and isfinite the spellings 'inf' and 'nan', which
    // strtod accepts without an error. Callers therefore get a finite number, and a not-a-number
    // default such as that of HeatMap::zMin can go on meaning 'not given'.
    if (end == text || *end != '\0' || errno == ERANGE || !std::isfinite(x))
        usage_error(std::string("invalid number for ") + option + ": '" + text + "'");
    return x;
}

// Both limits are inclusive. Callers that cast the result to int rely on hi to keep it in range,
// so a raised limit has to be checked against the type it ends up in.
long parse_long(const char *option, const char *text, long lo, long hi)
{
    char *end = nullptr;
    errno = 0;
    // Base 10 is fixed, so '0x10' stops at the x and '1e6' at the e, and both are rejected by the
    // test of *end.
    const long x = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || x < lo || x > hi)
        usage_error(std::string("invalid value for ") + option + ": '" + text +
                    "' (an integer from " + std::to_string(lo) + " to " + std::to_string(hi) +
                    " is expected)");
    return x;
}

// Options shared by every subcommand that writes vectors.
struct Output {
    // '-' is the standard output; output_format then has no extension to go by, and write_signals
    // applies its terminal check.
    std::string path = "-";
    rfio::Format format;  // form Auto: from the name's extension, else binary
    // DSPF_ flag bits gathered from --no-header and --header-only. They are kept apart from format
    // because the form may still be unknown while options are parsed; output_format checks them
    // against the final form and merges them.
    unsigned modifiers = 0;
};

// Inserted by with_output_help in place of a whole '@OUTPUT@' line, so the text has to end with a
// newline. It describes the entries of kOutputOptions and has to change along with them.
const char kOutputHelp[] =
    "  -o, --output FILE    write to FILE (default '-', the standard output); written whole\n"
    "                       or not at all (a temporary file renamed into place)\n"
    "  -t, --to FORM        binary (default, or what FILE's extension names), text, summary,\n"
    "                       cf32, cf64, cs16, cu8, cs8 (raw I/Q), sigmf[:DATATYPE] (cf32_le by\n"
    "                       default; FILE.sigmf-meta and FILE.sigmf-data), npy[:DTYPE]\n"
    "                       (float64/complex128 by default, float32, complex64, int16),\n"
    "                       wav[:pcm16|float32] (1 channel real, 2 channels I/Q), csv\n"
    "      --no-header      binary, text, summary: leave out the header (binary: 24 bytes,\n"
    "                       text: the #DSP lines, summary: the bracketed count and spacing)\n"
    "      --header-only    binary, text, summary: write the header only\n";

// The counterpart for '@INPUT@' lines and kInputOptions. Commands that read no files, such as
// generate, do not carry the mark.
const char kInputHelp[] =
    "      --from FORM      read the files as FORM (needed for raw I/Q, which has no header);\n"
    "                       otherwise the form is recognised from the file's signature, its\n"
    "                       extension (.cf32 .cfile .cf64 .cs16 .cu8 .cs8 .sigmf-meta .npy .wav\n"
    "                       .csv) or its text\n"
    "      --rate HZ        sample rate (sets the spacing to 1/HZ; overrides the file's)\n"
    "      --center HZ      centre frequency (overrides the file's)\n";

// Long options without a short form.
enum {
    // The values start at 1000 to stay clear of the characters used as short options;
    // parse_options also takes an optopt below 256 for a character. Subcommands number their
    // private options from 2000 (spectrum), 3000 (generate), 4000 (resample) and 5000 (waterfall).
    // The ranges must not overlap, because one handler tests private and shared values together.
    kOptNoHeader = 1000,
    kOptHeaderOnly,
    kOptComplex,
    kOptHold,
    kOptStart,
    kOptEnd,
    kOptPower,
    kOptFrom,
    kOptRate,
    kOptCenter,
};

// Applies an output option; returns false when opt is not one.
bool output_option(int opt, Output &out)
{
    // Reads optarg, so it has to be called from within a parse_options handler. The false result
    // for a foreign option lets handlers chain it as output_option(...) || input_option(...).
    switch (opt) {
    case 'o':
        out.path = optarg;
        return true;
    case 't':
        try {
            // A repeated -t replaces the earlier one as a whole, including any data type given
            // after the colon.
            out.format = rfio::parseFormat(optarg);
        } catch (const rfio::Error &e) {
            // Translated here because a bad form name is a usage error with status 2; an
            // rfio::Error from reading a file is not caught this way and does not end as a usage
            // error.
            usage_error(e.what());
        }
        // Auto is rejected as an explicit choice because output_format takes it to mean that no -t
        // was given.
        if (out.format.form == rfio::Form::Auto)
            usage_error(std::string("unknown form '") + optarg + "'");
        return true;
    case kOptNoHeader:
        // The bits are combined with OR, so both header options may be given in either order.
        out.modifiers |= DSPF_NO_HEADER;
        return true;
    case kOptHeaderOnly:
        out.modifiers |= DSPF_HEADER_ONLY;
        return true;
    default:
        return false;
    }
}

// Applies an input option; returns false when opt is not one.
bool input_option(int opt, rfio::ReadOptions &in)
{
    switch (opt) {
    case kOptFrom: {
        rfio::Format f;
        try {
            f = rfio::parseFormat(optarg);
        } catch (const rfio::Error &e) {
            usage_error(e.what());
        }
        // Summary is a valid form for -t, so parseFormat accepts it; the refusal for input has to
        // be made here.
        if (f.form == rfio::Form::Summary)
            usage_error("the summary form is written only");
        // Just the form is taken over from the parsed format.
        in.from = f.form;
        return true;
    }
    case kOptRate:
        in.rate = parse_double("--rate", optarg);
        // parse_double has already excluded not-a-number and infinity, so this rejects zero and
        // negative rates, for which a spacing of 1/HZ would be undefined or run backwards.
        if (!(in.rate > 0))
            usage_error("--rate must be greater than 0");
        return true;
    case kOptCenter:
        in.center = parse_double("--center", optarg);
        // A centre of 0 Hz is a legal value, as are negative ones, so a separate flag rather than
        // a special number tells 'given' from 'not given'.
        in.hasCenter = true;
        return true;
    default:
        return false;
    }
}

// The values 'o' and 't' equal the short options, so the long and short spellings reach the same
// case of output_option. A command that uses this table also has to list 'o:t:' in its short
// options.
const struct option kOutputOptions[] = {{"output", required_argument, nullptr, 'o'},
                                        {"to", required_argument, nullptr, 't'},
                                        {"no-header", no_argument, nullptr, kOptNoHeader},
                                        {"header-only", no_argument, nullptr, kOptHeaderOnly}};
// These have no short forms, which leaves letters such as -f, -r and -c free for the subcommands'
// own options.
const struct option kInputOptions[] = {{"from", required_argument, nullptr, kOptFrom},
                                       {"rate", required_argument, nullptr, kOptRate},
                                       {"center", required_argument, nullptr, kOptCenter}};

// A subcommand's option table: its own options, the output options when it writes vectors,
// the input options when it reads files, --help, and the terminator.
std::vector<struct option> options_of(std::initializer_list<struct option> own, bool writes,
                                      bool reads = true)
{
    // The entries are copied, but their name pointers are not duplicated; they point to string
    // literals, which live for the whole run.
    std::vector<struct option> all(own);
    if (writes)
        all.insert(all.end(), std::begin(kOutputOptions), std::end(kOutputOptions));
    if (reads)
        all.insert(all.end(), std::begin(kInputOptions), std::end(kInputOptions));
    all.push_back({"help", no_argument, nullptr, 'h'});
    // getopt_long takes no length and stops at an all-zero entry, so this has to remain the last
    // one.
    all.push_back({nullptr, 0, nullptr, 0});
    return all;
}

// Runs getopt_long over a subcommand's arguments; handle returns false for unknown options.
// Returns the index of the first operand, or -1 when --help was given (help is printed).
int parse_options(int argc, char **argv, const char *shorts,
                  const std::vector<struct option> &longs, const char *help,
                  const std::function<bool(int)> &handle)
{
    // Scanning starts at 1 because argv[0] is the subcommand's name here, not the program's. This
    // is also why the messages below print g_prog and then argv[0].
    optind = 1;
    // Silences getopt's own messages; errors are reported through usage_error instead, with the
    // program's prefix and status 2.
    opterr = 0;
    // The leading colon makes getopt_long return ':' for a missing value instead of '?', so that
    // the two cases get different messages. The h is added here so that each subcommand has -h
    // without listing it.
    std::string short_spec = std::string(":h") + shorts;
    for (;;) {
        // By default getopt_long moves operands behind the options as it scans, so 'convert iq.wav
        // -t csv' works and the operands are together at the end once it returns -1.
        const int opt = getopt_long(argc, argv, short_spec.c_str(), longs.data(), nullptr);
        if (opt == -1)
            break;
        // Acts as soon as it is met: an error in an option before --help still ends the run, while
        // arguments after it are not looked at. Callers turn the -1 into a return of 0.
        if (opt == 'h') {
            std::fputs(help, stdout);
            return -1;
        }
        // Names the offending option for the two messages below. For a short option optopt holds
        // the character, giving '-x'. An unknown long option leaves it 0, and one without a short
        // form has a value from 1000 up, so in those cases the text is taken from argv; optind has
        // already moved past that element, hence the - 1.
        const std::string shown = optopt > 0 && optopt < 256
                                      ? std::string("-") + static_cast<char>(optopt)
                                      : std::string(argv[optind - 1]);
        if (opt == '?')
            usage_error("unknown option '" + shown + "' (see " + g_prog + " " + argv[0] +
                        " --help)");
        if (opt == ':')
            usage_error("option '" + shown + "' needs a value");
        // Reached when the option table holds an entry that the handler does not know, which
        // points to a table and a switch that have drifted apart.
        if (!handle(opt))
            usage_error(std::string("unexpected option '") + argv[optind - 1] + "'");
    }
    // Equals argc when there are no operands. The range from argv + this index to argv + argc is
    // then empty, which read_inputs takes as the standard input.
    return optind;
}

// ---- files -----------------------------------------------------------------------------------

using rfio::Signal;

// Reads every signal of the files ("-" or none: the standard input).
std::vector<Signal> read_inputs(const std::vector<std::string> &paths,
                                const rfio::ReadOptions &options)
{
    // Signals are gathered in the order of the command line and, within a file, in the order
    // readSignals gives them. The 'vector N' of reports and errors counts through this joint list:
    // with two vectors in the first file, the first vector of the second file is number 3.
    std::vector<Signal> all;
    // The conditional expression yields a temporary list in both cases, which the range-for keeps
    // alive until the loop ends.
    for (const std::string &p : paths.empty() ? std::vector<std::string>{"-"} : paths)
        for (Signal &s : rfio::readSignals(p, options))
            all.push_back(std::move(s));
    return all;
}

Signal read_single(const std::string &path, const rfio::ReadOptions &options)
{
    // For commands in which each operand plays a fixed role, such as X, Y and XI of interpolate,
    // or which take a single vector, as waterfall does.
    return rfio::readSignal(path, options);
}

// Gives each caller a dsp_vector of its own to pass to the library. Metadata such as the centre
// frequency has no place in it and has to be brought back from the signal, as with_meta does.
Vector to_vector(const Signal &s)
{
    Vector v;
    rfio::toVector(s, v.get());
    return v;
}

// A result vector with the metadata of the signal it came from.
Signal with_meta(const dsp_vector *v, const Signal &from)
{
    // The samples come from v, and the centre frequency from the signal before processing. The
    // spectrum flag and the first frequency are not carried over; cmd_average sets those itself
    // afterwards.
    Signal s = rfio::fromVector(v);
    s.hasCenter = from.hasCenter;
    s.center = from.center;
    // The spacing of a spectrum is a bin width in frequency, not a time step, so no sample rate is
    // claimed for a result that came from one.
    s.hasRate = from.hasRate && !from.spectrum;
    return s;
}

// The output form: -t, else what the output name's extension names, else binary. A -t that
// contradicts the extension is a usage error.
rfio::Format output_format(const Output &out)
{
    // Works on a copy, so the options stay as the user gave them. Example: '-o rec.npy' without -t
    // takes the form from the name, '-t csv' to '-' keeps csv, and '-t csv -o rec.npy' is refused.
    rfio::Format f = out.format;
    const rfio::Form named = out.path == "-" ? rfio::Form::Auto : rfio::formOfName(out.path);
    // output_option never stores Auto, so finding it here means that no -t was given. A name whose
    // extension says nothing falls back to the binary dsp form.
    if (f.form == rfio::Form::Auto)
        f.form = named != rfio::Form::Auto ? named : rfio::Form::Dsp;
    else if (named != rfio::Form::Auto && named != f.form)
        usage_error("-t " + std::string(rfio::formName(f.form)) + " contradicts the name '" +
                    out.path + "' (a " + rfio::formName(named) + " file)");
    const bool dspForm =
        f.form == rfio::Form::Dsp || f.form == rfio::Form::DspText || f.form == rfio::Form::Summary;
    // The two modifiers describe the headers of the dsp forms alone. The test has to wait until
    // the form is settled, because the form may have come from the file name.
    if (out.modifiers != 0 && !dspForm)
        usage_error("--no-header and --header-only belong to the binary, text and summary forms");
    f.dspModifiers = out.modifiers;
    return f;
}

// Takes pointers so that one signal or many can be written without copying samples; the signals
// have to outlive the call.
void write_signals(const Output &out, const std::vector<const Signal *> &signals)
{
    const rfio::Format f = output_format(out);
    const bool binary =
        f.form != rfio::Form::DspText && f.form != rfio::Form::Summary && f.form != rfio::Form::Csv;
    // Checked before any byte is written. The three text-like forms may go to a terminal; a pipe
    // or a redirection is not a terminal and accepts the other forms too.
    if (out.path == "-" && binary && isatty(STDOUT_FILENO))
        usage_error("not writing binary data to a terminal: use -t text, -t summary, -t csv or "
                    "-o FILE");
    rfio::writeSignals(out.path, signals, f);
}

void write_signals(const Output &out, const std::vector<Signal> &signals)
{
    std::vector<const Signal *> ptrs;
    // The pointers refer to elements of the caller's vector, which stays unchanged during the
    // call.
    ptrs.reserve(signals.size());
    for (const Signal &s : signals)
        ptrs.push_back(&s);
    write_signals(out, ptrs);
}

// The braces hold a pointer, which selects the pointer overload above and so avoids copying the
// signal.
void write_signal(const Output &out, const Signal &s) { write_signals(out, {&s}); }

// For library calls that return 0 on success. The text names the step, not the cause, and the
// status is 1 because the command line was acceptable and the computation was not.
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
    "form. dsp vector files (binary of either byte order, older binary forms, text), SigMF,\n"
    ".npy, WAV and CSV are recognised; raw I/Q needs --from. Sample rate and centre frequency\n"
    "travel with the samples where both forms hold them (SigMF, WAV's rate, binary's spacing).\n"
    "\n"
    "options:\n"
    "@INPUT@\n"
    "@OUTPUT@\n"
    "  -h, --help           show this help\n"
    "\n"
    "examples:\n"
    "  dspvec convert -t text trace.bin > trace.txt\n"
    "  dspvec convert -t summary trace.bin\n"
    "  dspvec convert -o all.bin a.txt b.bin\n"
    "  dspvec convert --from cu8 --rate 2.4e6 --center 100e6 cap.cu8 -o cap.sigmf-meta\n"
    "  dspvec convert rec.sigmf-meta -o rec.npy\n"
    "  dspvec convert iq.wav -t csv\n";

// A help text with the output and input options in place of its "@OUTPUT@" and "@INPUT@"
// lines.
std::string with_output_help(const char *help)
{
    // Each mark includes its newline, so a whole line is replaced by text that ends with a newline
    // of its own. A mark that the help lacks is skipped: the stats help has just '@INPUT@' and the
    // generate help just '@OUTPUT@'.
    std::string s = help;
    for (const auto &[mark, text] :
         {std::pair<std::string, const char *>{"@OUTPUT@\n", kOutputHelp},
          {"@INPUT@\n", kInputHelp}}) {
        const size_t at = s.find(mark);
        if (at != std::string::npos)
            s.replace(at, mark.size(), text);
    }
    return s;
}

// Has no options of its own: the conversion consists of reading with one set of options and
// writing with the other. The number of vectors written equals the number read.
int cmd_convert(int argc, char **argv)
{
    Output out;
    rfio::ReadOptions in;
    const std::string help = with_output_help(kConvertHelp);
    // The help string has to stay alive during the call, since parse_options receives a plain
    // pointer into it.
    const int first =
        parse_options(argc, argv, "o:t:", options_of({}, true), help.c_str(),
                      [&](int opt) { return output_option(opt, out) || input_option(opt, in); });
    if (first < 0)
        return 0;
    // The braces build the list of names from a pair of iterators, the operands left after the
    // options. Without operands the list is empty and read_inputs takes the standard input.
    write_signals(out, read_inputs({argv + first, argv + argc}, in));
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
    "           mean 1, real only; laplace: two-sided exponential, real only); --seed N\n"
    "           makes them reproducible (otherwise the clock seeds them)\n"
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
    "      --seed N         noise: seed of the random source, 0 ... 4294967295\n"
    "      --complex        make a complex vector\n"
    "@OUTPUT@\n"
    "  -h, --help           show this help\n"
    "\n"
    "examples:\n"
    "  dspvec generate cexp -n 4096 -d 1e-6 -f 125e3 -a 0.5 -o tone.bin\n"
    "  dspvec generate noise --dist gauss -a 1e-3 --complex -n 4096 -o noise.bin\n"
    "  dspvec generate noise --seed 7 --complex -d 1e-6 -n 65536 -o noise.sigmf-meta\n";

// Random laws of dspvec generate noise, by name.
int parse_dist(const char *text)
{
    // The names have to agree with the help text and with the message below, which both spell them
    // out.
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

// Collects the parameters first and then builds one vector according to the KIND operand. The kind
// is known only after parsing, so rules that join an option with a kind are tested below and not
// in the handler.
int cmd_generate(int argc, char **argv)
{
    Output out;
    int points = 1024;
    double delta = 1.0, freq = 0.0, amp = 1.0, phase = 0.0, slope = 1.0, offset = 0.0;
    int dist = DSP_RAND_UNIFORM;
    // timed records that -d was given at all, because a default spacing of 1 is not a statement
    // about time; seeded does the same for --seed, since 0 is a legal seed.
    bool complex = false, timed = false, seeded = false;
    unsigned seed = 0;
    enum { kOptSlope = 3000, kOptOffset, kOptDist, kOptSeed };
    const std::string help = with_output_help(kGenerateHelp);
    const int first = parse_options(
        argc, argv, "o:t:n:d:f:a:p:",
        options_of({{"points", required_argument, nullptr, 'n'},
                    {"delta", required_argument, nullptr, 'd'},
                    {"freq", required_argument, nullptr, 'f'},
                    {"amp", required_argument, nullptr, 'a'},
                    {"phase", required_argument, nullptr, 'p'},
                    {"slope", required_argument, nullptr, kOptSlope},
                    {"offset", required_argument, nullptr, kOptOffset},
                    {"dist", required_argument, nullptr, kOptDist},
                    {"seed", required_argument, nullptr, kOptSeed},
                    {"complex", no_argument, nullptr, kOptComplex}},
                   true, false),
        help.c_str(), [&](int opt) {
            switch (opt) {
            case 'n':
                // Zero samples are allowed; the upper limit is 2^28 = 268435456.
                points = static_cast<int>(parse_long("--points", optarg, 0, 1 << 28));
                return true;
            case 'd':
                delta = parse_double("--delta", optarg);
                timed = true;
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
            case kOptSeed:
                // The upper limit is 2^32 - 1, the largest value a 32-bit unsigned holds, so the
                // cast keeps each accepted seed as it is.
                seed = static_cast<unsigned>(parse_long("--seed", optarg, 0, 4294967295L));
                seeded = true;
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
    // Exactly one operand is accepted. Options may stand before or after it, since the operands
    // have been moved to the end by then.
    if (first >= argc)
        usage_error("generate needs a KIND (see dspvec generate --help)");
    if (first + 1 < argc)
        usage_error(std::string("unexpected argument '") + argv[first + 1] + "'");
    const std::string kind = argv[first];

    Vector v;
    // Length, spacing and complexity are set before the library is called, because the generators
    // read them from the vector: with -d 1e-6 and -f 125e3 one period takes 1 / (125e3 * 1e-6) = 8
    // samples.
    v->points = points;
    v->delta = delta;
    if (kind == "cos" || kind == "cexp") {
        v->complex = complex || kind == "cexp";
        check(dsp_alloc(v.get()), "allocation");
        // dspi_addcos adds to what the vector holds, so the fresh buffer has to be zeroed between
        // allocation and generation. The line and noise branches create their samples outright and
        // need neither step.
        check(dspi_zero(v.get()), "zeroing");
        check(dspi_addcos(v.get(), kind == "cexp" ? DSP_ADDCOS_CEXP : 0u, freq, amp, phase),
              "generation");
    } else if (kind == "line") {
        v->complex = complex;
        check(dspc_line(v.get(), slope, offset), "generation");
    } else if (kind == "noise") {
        // Tested before generation, and for just the two laws that the help describes as real
        // only.
        if (complex && (dist == DSP_RAND_EXPONENTIAL || dist == DSP_RAND_LAPLACE))
            usage_error("the exponential and laplace laws are real only");
        v->complex = complex;
        // The seed has to be set before the samples are drawn. Without --seed this call is skipped
        // and the library's own seeding applies.
        if (seeded)
            dsp_srand(seed);
        check(dspc_rand(v.get(), dist), "generation");
        // The laws have fixed unit scales, so the amplitude is applied afterwards: gauss with -a
        // 1e-3 gives a standard deviation of 1e-3 per component.
        check(dspi_scale(v.get(), amp), "scaling");
    } else {
        usage_error("unknown kind '" + kind + "' (see dspvec generate --help)");
    }
    // Comes after the kind has been recognised, so a misspelt kind is reported as such first, and
    // before writing, so nothing is output in this case.
    if (seeded && kind != "noise")
        usage_error("--seed belongs to generate noise");
    Signal s = rfio::fromVector(v.get());
    // A rate is 1 / delta, so it is claimed for a positive spacing that the user gave. With the
    // default spacing the samples carry no rate, and a later spectrum labels its axis per unit of
    // delta instead of in Hz.
    s.hasRate = timed && delta > 0;  // -d gives the sample spacing in seconds
    write_signal(out, s);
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
    "@INPUT@\n"
    "@OUTPUT@\n"
    "  -h, --help           show this help\n";

// Turns one end condition into the kind and value that the spline set-up takes. The value is
// written for first= and second= alone; in the other cases the caller's number stays as it was.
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

// Reads three single vectors, checks that they fit together, prepares the spline coefficients if
// that method was chosen, and evaluates the table at XI.
int cmd_interpolate(int argc, char **argv)
{
    Output out;
    rfio::ReadOptions in;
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
                                        return output_option(opt, out) || input_option(opt, in);
                                    });
    if (first < 0)
        return 0;
    // The operands are told apart by position, so a missing or an extra one cannot be made up for
    // and is refused.
    if (argc - first != 3)
        usage_error("interpolate needs three files: X Y XI (see dspvec interpolate --help)");
    // The three files share one set of input options, so --from applies to X, Y and XI alike.
    const Signal sy = read_single(argv[first + 1], in);
    Vector x = to_vector(read_single(argv[first], in)), y = to_vector(sy);
    Vector xi = to_vector(read_single(argv[first + 2], in)), yi;
    if (x->complex || y->complex || xi->complex)
        fail(1, "interpolate needs real vectors");
    // X and Y are the two columns of one table and must pair up point by point. XI may have a
    // length of its own.
    if (x->points != y->points)
        fail(1, "X and Y differ in length (" + std::to_string(x->points) + " and " +
                    std::to_string(y->points) + " points)");
    Vector m;
    // The spline needs a preparation step that stores its result in m; the && skips it for the
    // other methods, and m then stays empty. The end conditions and their values are used here and
    // nowhere else, so --start and --end have no effect with step, linear or quadratic.
    if (method == DSP_INTERP_SPLINE &&
        dspb_cspline_2d(x.get(), y.get(), m.get(), vstart, vend, kstart, kend) != 0)
        fail(1, "a spline needs at least 4 points with strictly increasing abscissae");
    // The method and the hold flag share one argument and are joined with OR. m is passed for the
    // spline alone; the other methods get a null pointer.
    if (dsp_interp(x.get(), y.get(), method == DSP_INTERP_SPLINE ? m.get() : nullptr, xi.get(),
                   yi.get(), method | (hold ? DSP_INTERP_HOLD : 0)) != 0)
        fail(1, "interpolation failed (repeated abscissae in X?)");
    // The result is built without with_meta, so no centre frequency or rate flag is copied over
    // from X or Y.
    write_signal(out, rfio::fromVector(yi.get()));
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
    "@INPUT@\n"
    "@OUTPUT@\n"
    "  -h, --help           show this help\n";

// Folds the vectors one after the other into acc, which carries the state from call to call. The
// whole input is read before folding begins, so memory use grows with the number of traces.
int cmd_average(int argc, char **argv)
{
    Output out;
    rfio::ReadOptions in;
    unsigned mode = DSP_AVG_LINEAR, extra = 0;
    // -1 lies outside the [0, 1] that --weight accepts, which keeps 'not given' distinct from a
    // weight of 0.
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
                // A match returns from the handler at once, so the error after the loop is reached
                // just for an unknown name.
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
                // The cap takes effect through this flag together with the number. The flags are
                // kept apart from mode, so a later -m does not undo --cap or --power.
                extra |= DSP_AVG_CAPPED;
                return true;
            case kOptPower:
                extra |= DSP_AVG_MAGSQ;
                return true;
            default:
                return output_option(opt, out) || input_option(opt, in);
            }
        });
    if (first < 0)
        return 0;
    const std::vector<Signal> all = read_inputs({argv + first, argv + argc}, in);
    // Needed because the first signal supplies the metadata of the result below.
    if (all.empty())
        fail(1, "no vectors to average");
    // Both live outside the loop: acc holds the running average, and work is passed to each call
    // as well and must not be replaced between them.
    Vector acc, work;
    // The trace number is passed counting from 1, so k + 1 = 1 marks the first trace, when acc is
    // still empty. The temporary made by to_vector lives until its call has returned.
    for (size_t k = 0; k < all.size(); ++k)
        if (dsph_avg(to_vector(all[k]).get(), acc.get(), work.get(), mode | extra,
                     static_cast<int>(k + 1), 0, weight, cap) != 0)
            fail(1, "vector " + std::to_string(k + 1) +
                        " cannot be averaged with the ones before (different length?)");
    // Metadata comes from the first vector alone; differing centre frequencies in later ones are
    // not compared.
    Signal result = with_meta(acc.get(), all[0]);
    // with_meta drops these two on purpose, but an average of spectra is a spectrum on the same
    // axis, so the flag and the first frequency are restored.
    result.spectrum = all[0].spectrum;
    result.first = all[0].first;
    write_signal(out, result);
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
    "@INPUT@\n"
    "  -h, --help           show this help\n";

class StatsPrinter {
public:
    // The digit count is fixed at construction; cmd_stats limits it to 1 ... 17. 17 significant
    // digits are enough to write a double so that it reads back unchanged.
    explicit StatsPrinter(int digits) : digits_(digits) {}

    std::string number(double x) const
    {
        // With at most 17 digits, a sign, a point and an exponent the text stays far below 64
        // characters, and snprintf would cut a longer one off.
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*g", digits_, x);
        return buf;
    }
    // The single point of a statistic's result: "x" or "re,im".
    std::string value(const dsp_vector *r) const
    {
        // Guards the reads of data[0] and data[1] below, which exist only if the result holds a
        // point. A complex point takes up two doubles, the real part first.
        if (r->points < 1)
            return "-";
        if (r->complex)
            return number(r->data[0]) + "," + number(r->data[1]);
        return number(r->data[0]);
    }
    void line(const char *name, int (*stat)(const dsp_vector *, dsp_vector *),
              const dsp_vector *v) const
    {
        // A fresh result for each statistic, so its kind follows the call that filled it: the same
        // name may print 'x' for one vector and 're,im' for the next.
        Vector r;
        if (stat(v, r.get()) != 0)
            fail(1, std::string(name) + " failed");
        std::printf("  %-18s %s\n", name, value(r.get()).c_str());
    }

private:
    int digits_;
};

// Prints one block per vector, a heading and then the statistics. The lines go out as they are
// computed, so if a later vector fails, the earlier blocks have already been printed.
int cmd_stats(int argc, char **argv)
{
    int digits = 10;
    rfio::ReadOptions in;
    const std::string help = with_output_help(kStatsHelp);
    const int first = parse_options(
        argc, argv, "p:", options_of({{"precision", required_argument, nullptr, 'p'}}, false),
        help.c_str(), [&](int opt) {
            if (opt != 'p')
                return input_option(opt, in);
            digits = static_cast<int>(parse_long("--precision", optarg, 1, 17));
            return true;
        });
    if (first < 0)
        return 0;
    const std::vector<Signal> all = read_inputs({argv + first, argv + argc}, in);
    const StatsPrinter p(digits);
    for (size_t k = 0; k < all.size(); ++k) {
        const Vector vec = to_vector(all[k]);
        const dsp_vector *v = vec.get();
        std::printf("vector %zu: %d %s points, delta %s", k + 1, v->points,
                    v->complex ? "complex" : "real", p.number(v->delta).c_str());
        if (all[k].hasRate)
            std::printf(", rate %s Hz", p.number(all[k].rate()).c_str());
        if (all[k].hasCenter)
            std::printf(", centre %s Hz", p.number(all[k].center).c_str());
        std::printf("\n");
        // An empty vector gets just its heading, since its statistics and its peak would have no
        // samples to work on.
        if (v->points <= 0)
            continue;
        p.line("mean", dsps_mean, v);
        p.line("rms", dsps_rms, v);
        p.line("min", dsps_min, v);
        p.line("max", dsps_max, v);
        p.line("median", dsps_median, v);
        p.line("stddev", dsps_pop_stddev, v);
        p.line("sample stddev", dsps_samp_stddev, v);
        // These two are asked for on real vectors alone, as the help says.
        if (!v->complex) {
            p.line("skewness", dsps_skew, v);
            p.line("excess kurtosis", dsps_excess, v);
        }
        Vector peak;
        // The result holds the peak value in data[0] and its position in data[1]. With
        // interpolation off the position is a whole sample index, counted from 0, so %.0f loses
        // nothing.
        if (dsps_peak(v, peak.get(), DSP_PEAK_INTERP_NONE, 0) != 0)
            fail(1, "peak search failed");
        std::printf("  %-18s %s at index %.0f\n", v->complex ? "peak |x|^2" : "peak",
                    p.number(peak->data[0]).c_str(), peak->data[1]);
    }
    // printf fills a buffer, so a full disk or a closed pipe may show up only when the buffer is
    // flushed. Checking here turns such a failure into status 1; ferror also catches one from an
    // earlier flush.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        fail(1, std::string("write error: ") + std::strerror(errno));
    return 0;
}

// ---- spectrum --------------------------------------------------------------------------------

const char kSpectrumHelp[] =
    "usage: dspvec spectrum [options] [FILE...]\n"
    "\n"
    "Computes the windowed spectrum of every vector of the files (default '-'). The vector is\n"
    "cut into segments (default: one, the whole vector; with -n, every segment of the length\n"
    "that the vector holds), each windowed with a unit-mean window, padded to a power of two\n"
    "and transformed. More than one segment are averaged by Welch's method: the mean (or with\n"
    "--average max the largest) of |X|^2 in every bin over the segments.\n"
    "\n"
    "Scaling: a complex vector gives the two-sided spectrum, zero frequency in the middle, in\n"
    "which a complex tone A*exp(j*2*pi*f*t) reads A at f. A real vector gives the one-sided\n"
    "spectrum (0 ... half the rate), in which a real tone A*cos(2*pi*f*t) reads A at f: the\n"
    "negative frequencies are folded in. --two-sided gives a real vector the two-sided\n"
    "spectrum too, in which that tone reads A/2 at -f and at +f. Noise of rms S reads S times\n"
    "the square root of the window's noise bandwidth in bins; the bandwidth is reported on the\n"
    "standard error (in bins and in Hz) with the segments used.\n"
    "\n"
    "Output: the complex bins of a single segment; the magnitudes sqrt(mean |X|^2) of an\n"
    "average (or --db, --power). The spacing is the bin width; -t csv adds the frequency_hz\n"
    "column (about the centre frequency of a SigMF recording or --center, else about 0).\n"
    "\n"
    "options:\n"
    "  -w, --window NAME    window name or number (default Hann); --list-windows shows them\n"
    "  -n, --nfft N         transform length, rounded up to a power of two; the segments are\n"
    "                       FRACTION of it long (default: one segment, the whole vector)\n"
    "  -f, --fraction F     part of the transform length taken from each segment, (0, 1]\n"
    "      --segments K     with -n: at most K segments; without -n: K segments that cover the\n"
    "                       vector (their length follows from K and the overlap)\n"
    "      --overlap F      overlap of consecutive segments, [0, 1) (default 0.5)\n"
    "      --average MODE   mean (default) or max (max hold) over the segments\n"
    "      --two-sided      full spectrum also for real vectors\n"
    "      --mag            magnitudes instead of complex bins\n"
    "      --db             decibels: 20*log10 of the magnitudes (10*log10 of the mean power)\n"
    "      --power          squared magnitudes (the mean of |X|^2)\n"
    "      --png FILE       plot the spectra in dB as a PNG image\n"
    "      --svg FILE       the same plot as SVG\n"
    "  -q, --quiet          no report on the standard error\n"
    "      --list-windows   list the window names and numbers, then exit\n"
    "@INPUT@\n"
    "@OUTPUT@\n"
    "  -h, --help           show this help\n"
    "\n"
    "examples:\n"
    "  dspvec generate cos -n 1000 -f 0.1 | dspvec spectrum -w Flattop --db -t text\n"
    "  dspvec spectrum rec.sigmf-meta -n 4096 --db -t csv -o psd.csv --png psd.png\n"
    "  dspvec spectrum --from cu8 --rate 2.4e6 --center 100e6 -n 1024 --average max cap.cu8 \\\n"
    "      --db -t csv\n";

void list_windows()
{
    // The range 0 ... 24 is the one parse_window accepts as numbers; both have to change together.
    // An id without a name is still listed, because it can be chosen by its number.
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
    // Names are tried before numbers, so any text the library knows as a name wins. The numeric
    // branch is what reaches the window that has no name.
    if (dsp_window_from_str(text, &id) == 0)
        return id;
    char *end = nullptr;
    const long n = std::strtol(text, &end, 10);
    // errno need not be looked at: strtol returns the largest or smallest long on overflow, and
    // both lie outside 0 ... 24.
    if (end != text && *end == '\0' && n >= 0 && n <= 24)
        return static_cast<int>(n);
    usage_error(std::string("unknown window '") + text + "' (see dspvec spectrum --list-windows)");
}

std::string window_name(int id)
{
    char name[32];
    // The std::string is built before the local buffer goes out of scope, so returning name is in
    // order. The fallback mirrors the unnamed entry of list_windows.
    return dsp_window_to_str(id, name, sizeof name) == 0 ? name : "Tukey";
}

// How segments are cut and transformed.
struct SegmentPlan {
    // Number 2 is the window that the help texts give as the default, Hann; a change here has to
    // be made in both of them.
    int window = 2;
    // When set, this decides the segment length and --segments merely caps the count; when 0,
    // --segments decides the length.
    int nfft = 0;  // 0: the whole vector, or as --segments says
    double fraction = 1.0;
    int segments = 0;  // 0: as many as fit
    // The spectrum default. cmd_waterfall sets it to 0 and nfft to 1024 before parsing, so the
    // options still override both.
    double overlap = 0.5;
    // Chooses how averaged_power joins the segments. cmd_waterfall has no option for it, so its
    // rows are means.
    bool maxHold = false;
    bool twoSided = false;
};

// The segments of one vector: their length, hop and count, and the transform parameters.
struct Segments {
    // Segment i covers the samples from i * hop to i * hop + length - 1. segments_of chooses count
    // so that the last one ends within the vector; callers may use each i from 0 to count - 1
    // without a further range test.
    int length, hop, count, nfft;
    double fraction;
};

// Decides the cutting for a vector of n points. Example with --segments 4 and overlap 0.5, n =
// 1000: length = 1000 / (1 + 3 * 0.5) = 400, hop 200, count 1 + 600 / 200 = 4, which covers the
// vector exactly. With -n 256 instead: length 256, hop 128, count 1 + 744 / 128 = 6, and the last
// 104 samples are not used.
Segments segments_of(int n, const SegmentPlan &p)
{
    // Starts from one segment as long as the vector. This stands when neither -n nor more than one
    // segment is asked for; nfft is then 0 and the fraction still goes to the transform.
    Segments g{n, n, 1, 0, p.fraction};
    if (p.nfft > 0) {
        // Finds the next power of two, for example 1024 for 1000. long long leaves room to double
        // past the int range.
        long long m = 1;
        while (m < p.nfft)
            m *= 2;
        g.nfft = p.nfft;
        // The segment is the chosen fraction of the padded length, but never longer than the
        // vector: a vector of 300 points with -n 1024 gives one segment of 300. The 1e-9 keeps a
        // product that lies a rounding error above a whole number from being raised to the next
        // one.
        g.length = static_cast<int>(
            std::min<double>(n, std::ceil(static_cast<double>(m) * p.fraction - 1e-9)));
    } else if (p.segments > 1) {
        // Solves length + (K - 1) * hop = n for the length, with hop = length * (1 - overlap).
        // Rounding down makes sure that K segments fit.
        g.length =
            static_cast<int>(std::floor(n / (1.0 + (p.segments - 1) * (1.0 - p.overlap)) + 1e-9));
        g.nfft = g.length;
        // The length already follows from the number of segments, so the transform is told to use
        // the segment as a whole, and --fraction has no effect in this case.
        g.fraction = 1.0;
    }
    // Happens when more segments are wanted than the points allow: 3 points in 10 segments without
    // overlap give 3 / 10, rounded down to 0.
    if (g.length < 1)
        fail(1, "a vector of " + std::to_string(n) + " points is too short for " +
                    std::to_string(p.segments) + " segments");
    // The 1e-9 makes up for rounding: 1 - 0.9 is slightly below 0.1 in binary, so a length of 1000
    // would give 99 instead of 100. The lower limit of 1 covers overlaps near 1 (length 100,
    // overlap 0.999 gives 0) and keeps the division in the next line from dividing by zero.
    g.hop = std::max(1, static_cast<int>(std::floor(g.length * (1.0 - p.overlap) + 1e-9)));
    g.count = 1 + (n - g.length) / g.hop;
    // With -n this is the user's upper limit. Without it, it removes the extra segments that could
    // fit after the hop has been rounded down.
    if (p.segments > 0)
        g.count = std::min(g.count, p.segments);
    return g;
}

// The transform of segment i of x: the bins (complex, two-sided or one-sided).
void segment_spectrum(const dsp_vector *x, const Segments &g, int i, const SegmentPlan &p,
                      Vector &seg, Vector &bins)
{
    // The transform gets a copy, so x stays as it is for the segments that overlap this one.
    check(dspu_subvec(x, seg.get(), i * g.hop, g.length), "segment copy");
    // Complex input is always transformed two-sided, because its negative frequencies are
    // independent; --two-sided makes a difference for real input alone.
    const unsigned flags = x->complex || p.twoSided ? DSPH_TWO_SIDED : 0u;
    if (dsph_fft(seg.get(), bins.get(), g.nfft, g.fraction, p.window, flags) != 0)
        fail(1, "spectrum failed");
}

// Mean or largest |X|^2 over the first count segments, into power.
void averaged_power(const dsp_vector *x, const Segments &g, int first, int count,
                    const SegmentPlan &p, Vector &power)
{
    // Declared outside the loop so that the buffers are handed to the library again for each
    // segment instead of being created anew.
    Vector seg, bins, sq;
    for (int i = 0; i < count; ++i) {
        segment_spectrum(x, g, first + i, p, seg, bins);
        check(dspu_magsq(bins.get(), sq.get()), "squared magnitude");
        // The first segment sets the length and spacing of power, and the later ones are joined to
        // it bin by bin. They have the same number of bins, since the segments share length and
        // transform length. count has to be at least 1, or power is left as it came in.
        if (i == 0) {
            check(dsp_copy(power.get(), sq.get()), "copy");
            continue;
        }
        // Bin by bin, sum or maximum. Two segments with powers 1 and 4 in a bin give a mean of
        // 2.5, which is 3.98 dB, while max hold gives 4, or 6.02 dB.
        for (int k = 0; k < power->points; ++k)
            power->data[k] =
                p.maxHold ? std::max(power->data[k], sq->data[k]) : power->data[k] + sq->data[k];
    }
    // Turns the sum into a mean. A maximum must not be divided, and with one segment there is
    // nothing to divide.
    if (!p.maxHold && count > 1)
        check(dspi_scale(power.get(), 1.0 / count), "scaling");
}

// Frequency of bin 0 of a spectrum of m bins with spacing df: centred two-sided spectra start
// half the bins below the centre.
double first_frequency(const Signal &s, bool twoSided, int m, double df)
{
    const double centre = s.hasCenter ? s.center : 0.0;
    // Example: centre 100 MHz, 1024 bins of 2343.75 Hz (a rate of 2.4 MHz) give 100e6 - 512 *
    // 2343.75 = 98.8e6, so that bin 512 lies on the centre. m / 2 is an integer division.
    return twoSided ? centre - (m / 2) * df : centre;
}

// The unit and label of a frequency axis reaching up to |f| = top.
std::pair<double, std::string> frequency_unit(double top, bool hertz)
{
    // Without a known rate the numbers are not hertz, and a prefix such as MHz would be false
    // whatever their size.
    if (!hertz)
        return {1.0, "Frequency (cycles per unit of delta)"};
    // The largest factor that top reaches wins, so the tests have to run from large to small:
    // 98.8e6 gives MHz and 2.44e9 GHz.
    if (top >= 1e9)
        return {1e9, "Frequency (GHz)"};
    if (top >= 1e6)
        return {1e6, "Frequency (MHz)"};
    if (top >= 1e3)
        return {1e3, "Frequency (kHz)"};
    return {1.0, "Frequency (Hz)"};
}

void write_plot(const std::string &path, const plot::Chart &chart, bool svg)
{
    // errno is read directly after the failed write, before another library call can change it.
    const bool ok =
        svg ? plot::writeFile(path, plot::svg(chart)) : plot::render(chart).writePng(path);
    if (!ok)
        fail(1, "cannot write '" + path + "': " + std::strerror(errno));
}

// Handles each vector by itself: cut it, transform it, bring it into the wanted unit, report on
// the standard error, and add a curve to the plot. Images are written after the last vector, when
// the range of the axis is known, and the spectra after the images.
int cmd_spectrum(int argc, char **argv)
{
    Output out;
    rfio::ReadOptions in;
    SegmentPlan plan;
    // kDefault differs from an explicit choice: it gives complex bins for a single segment but
    // magnitudes for an average, for which no phase exists. The last of --mag, --db and --power
    // counts.
    enum { kComplexBins, kMagnitude, kDecibel, kPower, kDefault } result = kDefault;
    bool list = false, quiet = false;
    std::string png, svg;
    enum {
        // Private values from 2000 on, clear of the shared ones from 1000 that the same handler
        // passes to output_option and input_option.
        kOptTwoSided = 2000,
        kOptMag,
        kOptDb,
        kOptPow,
        kOptList,
        kOptSegments,
        kOptOverlap,
        kOptAverage,
        kOptPng,
        kOptSvg
    };
    const std::string help = with_output_help(kSpectrumHelp);
    const int first = parse_options(
        argc, argv, "o:t:w:n:f:q",
        options_of({{"window", required_argument, nullptr, 'w'},
                    {"nfft", required_argument, nullptr, 'n'},
                    {"fraction", required_argument, nullptr, 'f'},
                    {"segments", required_argument, nullptr, kOptSegments},
                    {"overlap", required_argument, nullptr, kOptOverlap},
                    {"average", required_argument, nullptr, kOptAverage},
                    {"two-sided", no_argument, nullptr, kOptTwoSided},
                    {"mag", no_argument, nullptr, kOptMag},
                    {"db", no_argument, nullptr, kOptDb},
                    {"power", no_argument, nullptr, kOptPow},
                    {"png", required_argument, nullptr, kOptPng},
                    {"svg", required_argument, nullptr, kOptSvg},
                    {"quiet", no_argument, nullptr, 'q'},
                    {"list-windows", no_argument, nullptr, kOptList}},
                   true),
        help.c_str(), [&](int opt) {
            switch (opt) {
            case 'w':
                plan.window = parse_window(optarg);
                return true;
            case 'n':
                plan.nfft = static_cast<int>(parse_long("--nfft", optarg, 1, 1 << 30));
                return true;
            case 'f':
                plan.fraction = parse_double("--fraction", optarg);
                // Written as a negated range so that anything outside it fails; 0 would leave no
                // samples and more than 1 would not fit into the transform.
                if (!(plan.fraction > 0 && plan.fraction <= 1))
                    usage_error("--fraction must lie in (0, 1]");
                return true;
            case kOptSegments:
                plan.segments = static_cast<int>(parse_long("--segments", optarg, 1, 1 << 30));
                return true;
            case kOptOverlap:
                plan.overlap = parse_double("--overlap", optarg);
                // An overlap of 1 would mean a hop of 0, with the segments never moving on.
                if (!(plan.overlap >= 0 && plan.overlap < 1))
                    usage_error("--overlap must lie in [0, 1)");
                return true;
            case kOptAverage:
                if (std::strcmp(optarg, "mean") == 0)
                    plan.maxHold = false;
                else if (std::strcmp(optarg, "max") == 0)
                    plan.maxHold = true;
                else
                    usage_error(std::string("unknown average '") + optarg + "' (mean or max)");
                return true;
            case kOptTwoSided:
                plan.twoSided = true;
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
            case kOptPng:
                png = optarg;
                return true;
            case kOptSvg:
                svg = optarg;
                return true;
            case 'q':
                quiet = true;
                return true;
            case kOptList:
                list = true;
                return true;
            default:
                return output_option(opt, out) || input_option(opt, in);
            }
        });
    if (first < 0)
        return 0;
    // Answered before any input is read, so --list-windows does not wait for the standard input.
    if (list) {
        list_windows();
        return 0;
    }
    const std::vector<Signal> all = read_inputs({argv + first, argv + argc}, in);
    std::vector<Signal> spectra;
    plot::Chart chart;
    // The largest |f| over the plotted vectors; it picks one unit for the shared axis.
    double top = 0.0;
    bool hertz = true;
    for (size_t k = 0; k < all.size(); ++k) {
        const Signal &s = all[k];
        const std::string which = "vector " + std::to_string(k + 1);
        if (s.points() < 1)
            fail(1, which + " is empty");
        // dsp_vector counts its points in an int, so a longer signal has to be refused before
        // to_vector.
        if (s.points() > static_cast<size_t>(std::numeric_limits<int>::max()))
            fail(1, which + " is too long");
        const Vector x = to_vector(s);
        const Segments g = segments_of(x->points, plan);
        const bool twoSided = s.complex || plan.twoSided;
        Vector spectrum;
        double df;
        // A single segment keeps its complex bins here, phase included, as long as no other form
        // was asked for.
        if (g.count == 1 && (result == kDefault || result == kComplexBins)) {
            Vector seg;
            segment_spectrum(x.get(), g, 0, plan, seg, spectrum);
        } else if (g.count == 1 && result != kPower) {
            Vector seg;
            segment_spectrum(x.get(), g, 0, plan, seg, spectrum);
            check(dspu_mag(spectrum.get(), spectrum.get()), "magnitude");
            if (result == kDecibel)
                check(dspi_db(spectrum.get(), 20.0), "decibel conversion");
        } else {
            // Covers averages in each unit, and --power for a single segment too. The result is a
            // power; magnitudes need the root below, and --power takes it as it is.
            averaged_power(x.get(), g, 0, g.count, plan, spectrum);
            if (result == kDefault || result == kMagnitude)
                check(dspi_sqrt(spectrum.get()), "square root");
            else if (result == kDecibel)
                check(dspi_db(spectrum.get(), 10.0), "decibel conversion");
        }
        // Read after the transform, because the spacing is that of the padded bins and not of the
        // samples.
        df = spectrum->delta;
        Signal r = rfio::fromVector(spectrum.get());
        // Marks the axis as frequency. When such a file is read again, with_meta uses the mark to
        // avoid claiming a sample rate.
        r.spectrum = true;
        r.hasCenter = s.hasCenter;
        r.center = s.center;
        r.first = first_frequency(s, twoSided, spectrum->points, df);

        // The report goes to the standard error, so it does not mix with vectors written to the
        // standard output in a pipe.
        if (!quiet) {
            // What the numbers mean: the segments, the bins and the window's noise bandwidth.
            const char *unit = s.hasRate ? "Hz" : "per unit of delta";
            std::string line = "dspvec: " + which + ": " + std::to_string(g.count) + " segment" +
                               (g.count == 1 ? "" : "s") + " of " + std::to_string(g.length) +
                               " samples";
            char buf[256];
            if (g.count > 1) {
                std::snprintf(buf, sizeof buf, " (overlap %g %%, %s)", plan.overlap * 100.0,
                              plan.maxHold ? "max hold" : "mean power");
                line += buf;
            }
            std::snprintf(buf, sizeof buf, ", %d bins of %.6g %s, window %s", spectrum->points, df,
                          unit, window_name(plan.window).c_str());
            line += buf;
            double enbw = 0.0;
            // The bandwidth belongs to the report alone, so a failure here leaves this part out
            // and does not end the run.
            if (dsp_window_enbw(&enbw, plan.window, g.length) == 0) {
                // enbw is in bins of the unpadded segment; padding makes the bins narrower.
                const double hz = enbw / (g.length * s.delta);
                std::snprintf(buf, sizeof buf, ", noise bandwidth %.6g %s (%.6g bins)", hz, unit,
                              hz / df);
                line += buf;
            }
            line += twoSided ? "; two-sided: a complex tone of amplitude A reads A"
                             : "; one-sided: a real tone of amplitude A reads A";
            std::fprintf(stderr, "%s\n", line.c_str());
        }

        if (!png.empty() || !svg.empty()) {
            plot::Series series;
            // Two colours alternate, so the first and the third curve look alike.
            series.colour = k % 2 ? plot::kMarker : plot::kTrace;
            const bool isPower = g.count > 1 || result == kPower;
            for (int i = 0; i < spectrum->points; ++i) {
                double level;
                // The plot is always in dB, whatever unit is written out. Decibel results are
                // taken over, and the others are brought back to a power first: complex bins as
                // re^2 + im^2, --power values as they are, magnitudes squared.
                if (result == kDecibel) {
                    level = spectrum->data[i];
                } else {
                    double p2;
                    if (spectrum->complex)
                        p2 = spectrum->data[2 * i] * spectrum->data[2 * i] +
                             spectrum->data[2 * i + 1] * spectrum->data[2 * i + 1];
                    else if (isPower && result != kMagnitude && result != kDefault)
                        p2 = spectrum->data[i];
                    else
                        p2 = spectrum->data[i] * spectrum->data[i];
                    // Zero power has no logarithm, so it is drawn at -400 dB. The limit a few
                    // lines down does the same for decibel data that came out lower, such as minus
                    // infinity.
                    level = p2 > 0 ? 10.0 * std::log10(p2) : -400.0;
                }
                const double f = r.first + i * df;
                series.x.push_back(f);
                series.y.push_back(std::max(level, -400.0));
                top = std::max(top, std::fabs(f));
            }
            chart.series.push_back(std::move(series));
            // One vector without a rate is enough to label the shared axis without hertz.
            hertz = hertz && s.hasRate;
            // The title describes the first vector; later ones may have other segment counts or
            // lengths.
            if (chart.title.empty())
                chart.title = "Spectrum, " + window_name(plan.window) + ", " +
                              std::to_string(g.count) + " segment" + (g.count == 1 ? "" : "s") +
                              " of " + std::to_string(g.length);
        }
        spectra.push_back(std::move(r));
    }
    if (!png.empty() || !svg.empty()) {
        const auto unit = frequency_unit(top, hertz);
        chart.xUnit = unit.first;
        chart.xLabel = unit.second;
        chart.yLabel = "dB";
        if (!png.empty())
            write_plot(png, chart, false);
        if (!svg.empty())
            write_plot(svg, chart, true);
    }
    // Written last, so a failure while drawing a plot ends the run before any vector is output.
    write_signals(out, spectra);
    return 0;
}

// ---- waterfall -------------------------------------------------------------------------------

const char kWaterfallHelp[] =
    "usage: dspvec waterfall [options] --png IMAGE [FILE]\n"
    "\n"
    "Draws the spectrogram of one vector (default '-') as a PNG heat map: consecutive segments\n"
    "of NFFT samples, each windowed and transformed with the scaling of dspvec spectrum, their\n"
    "levels in dB (10*log10 |X|^2), frequency across and time running down. When there are more\n"
    "segments than --rows, neighbouring segments are averaged (mean power) into one row.\n"
    "\n"
    "options:\n"
    "      --png IMAGE      the image to write (required)\n"
    "  -w, --window NAME    window name or number (default Hann)\n"
    "  -n, --nfft N         segment and transform length (default 1024; a power of two is\n"
    "                       used as is, other lengths are padded to the next one)\n"
    "      --overlap F      overlap of consecutive segments, [0, 1) (default 0)\n"
    "      --rows R         at most R rows (default 480)\n"
    "      --min DB         level at the bottom of the colour scale (default: the lowest)\n"
    "      --max DB         level at the top of the colour scale (default: the highest)\n"
    "      --two-sided      full spectrum also for a real vector\n"
    "@INPUT@\n"
    "  -h, --help           show this help\n"
    "\n"
    "example:\n"
    "  dspvec waterfall --from cs8 --rate 10e6 --center 2.44e9 -n 2048 --png wf.png cap.cs8\n";

// Turns one vector into rows of averaged power spectra, top row first, and draws them as an image.
// It shares the cutting and scaling with cmd_spectrum through segments_of and averaged_power, but
// has no vector output.
int cmd_waterfall(int argc, char **argv)
{
    rfio::ReadOptions in;
    SegmentPlan plan;
    // Set before parsing, so -n and --overlap replace these values. nfft is never 0 here, so
    // segments_of always takes its transform-length branch.
    plan.nfft = 1024;
    plan.overlap = 0.0;
    int rows = 480;
    std::string png;
    plot::HeatMap map;
    // A private range again; names such as kOptPng exist in cmd_spectrum as well, with other
    // values, since each enum is local to its function.
    enum { kOptPng = 5000, kOptRows, kOptOverlap, kOptMin, kOptMax, kOptTwoSided };
    const std::string help = with_output_help(kWaterfallHelp);
    const int first =
        parse_options(argc, argv, "w:n:",
                      options_of({{"window", required_argument, nullptr, 'w'},
                                  {"nfft", required_argument, nullptr, 'n'},
                                  {"overlap", required_argument, nullptr, kOptOverlap},
                                  {"rows", required_argument, nullptr, kOptRows},
                                  {"min", required_argument, nullptr, kOptMin},
                                  {"max", required_argument, nullptr, kOptMax},
                                  {"two-sided", no_argument, nullptr, kOptTwoSided},
                                  {"png", required_argument, nullptr, kOptPng}},
                                 false),
                      help.c_str(), [&](int opt) {
                          switch (opt) {
                          case 'w':
                              plan.window = parse_window(optarg);
                              return true;
                          case 'n':
                              plan.nfft =
                                  static_cast<int>(parse_long("--nfft", optarg, 2, 1 << 24));
                              return true;
                          case kOptOverlap:
                              plan.overlap = parse_double("--overlap", optarg);
                              if (!(plan.overlap >= 0 && plan.overlap < 1))
                                  usage_error("--overlap must lie in [0, 1)");
                              return true;
                          case kOptRows:
                              rows = static_cast<int>(parse_long("--rows", optarg, 1, 100000));
                              return true;
                          case kOptMin:
                              map.zMin = parse_double("--min", optarg);
                              return true;
                          case kOptMax:
                              map.zMax = parse_double("--max", optarg);
                              return true;
                          case kOptTwoSided:
                              plan.twoSided = true;
                              return true;
                          case kOptPng:
                              png = optarg;
                              return true;
                          default:
                              return input_option(opt, in);
                          }
                      });
    if (first < 0)
        return 0;
    if (png.empty())
        usage_error("waterfall needs --png IMAGE (see dspvec waterfall --help)");
    if (argc - first > 1)
        usage_error("waterfall reads one file");
    // Applies when both ends were given: an omitted one stays not-a-number and fails isfinite.
    // Equal values are refused too, since the colour scale would have no width.
    if (std::isfinite(map.zMin) && std::isfinite(map.zMax) && !(map.zMax > map.zMin))
        usage_error("--max must be above --min");
    const Signal s = read_single(first < argc ? argv[first] : "-", in);
    if (s.points() > static_cast<size_t>(std::numeric_limits<int>::max()))
        fail(1, "the vector is too long");
    const Vector x = to_vector(s);
    // Tested here because segments_of does not refuse a short vector; it would shorten the segment
    // to fit.
    if (x->points < plan.nfft)
        fail(1, "the vector has " + std::to_string(x->points) +
                    " points, fewer than one segment of " + std::to_string(plan.nfft));
    const Segments g = segments_of(x->points, plan);
    // Both divisions round up. Example: 1000 segments and at most 480 rows give (1000 + 479) / 480
    // = 3 per row and (1000 + 2) / 3 = 334 rows. With no more segments than rows, perRow is 1 and
    // each segment has a row of its own.
    const int perRow = (g.count + rows - 1) / rows;
    map.rows = (g.count + perRow - 1) / perRow;
    const bool twoSided = s.complex || plan.twoSided;
    double df = 0.0;
    for (int r = 0; r < map.rows; ++r) {
        // The last row may hold fewer: with 1000 segments, 3 per row, row 333 starts at segment
        // 999 and has just that one. averaged_power divides by this count, so the row's level is
        // not lowered.
        const int count = std::min(perRow, g.count - r * perRow);
        Vector power;
        averaged_power(x.get(), g, r * perRow, count, plan, power);
        // Averaging comes before the logarithm: a row shows the level of the mean power, not the
        // mean of levels.
        check(dspi_db(power.get(), 10.0), "decibel conversion");
        // The same in each row, since the segments share one transform length, so values grows to
        // rows * columns in the row-major order that HeatMap asks for.
        map.columns = power->points;
        df = power->delta;
        map.values.insert(map.values.end(), power->data, power->data + power->points);
    }
    const double f0 = first_frequency(s, twoSided, map.columns, df);
    map.xFirst = f0;
    // The frequency of the last column itself, hence columns - 1 steps from the first.
    map.xLast = f0 + (map.columns - 1) * df;
    const auto unit =
        frequency_unit(std::max(std::fabs(map.xFirst), std::fabs(map.xLast)), s.hasRate);
    map.xUnit = unit.first;
    map.xLabel = unit.second;
    map.yFirst = 0.0;
    // The start time of the last row, not its end. In the example of 334 rows with 3 segments
    // each, a hop of 2048 and a rate of 10 MHz it is 333 * 3 * 2048 / 10e6 = 0.2046 s.
    map.yLast = static_cast<double>((map.rows - 1) * perRow) * g.hop * s.delta;
    map.yLabel = s.hasRate ? "Time (s)" : "Time (samples x delta)";
    map.title = "Waterfall, " + window_name(plan.window) + ", " + std::to_string(g.count) +
                " segments of " + std::to_string(g.length) +
                (perRow > 1 ? ", " + std::to_string(perRow) + " per row" : "");
    if (!plot::render(map).writePng(png))
        fail(1, "cannot write '" + png + "': " + std::strerror(errno));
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
    "How many outputs: a vector of N samples gives about N / RATIO outputs less the filters'\n"
    "delay D. The resampler drops its first D outputs (they come from the filters' start-up,\n"
    "before the first input reaches them) so that output 0 lines up with input 0, and the\n"
    "file is one block with nothing after it, so the D outputs that the filters still hold at\n"
    "the end are not written. D is about 10 outputs at RATIO 2, 26 at 3, 44 at 0.5: 8000\n"
    "samples give 3990 at RATIO 2.\n"
    "\n"
    "options:\n"
    "  -r, --ratio RATIO    input samples per output sample (> 0)\n"
    "      --force          run the polyphase stage even for a power-of-two RATIO\n"
    "@INPUT@\n"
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
        // Initialised before any allocation, so the destructor has valid structs to work on even
        // if setup fails and throws.
        dsph_rsmp_coef_init(&coef_);
        dsph_rsmp_state_init(&state_);
    }
    ~Resampler()
    {
        // The state is released before the coefficients it was allocated from, the reverse of the
        // order in which they were set up.
        dsph_rsmp_state_destroy(&state_);
        dsph_rsmp_coef_destroy(&coef_);
    }
    // A copy would hold the same library buffers and release them a second time.
    Resampler(const Resampler &) = delete;
    Resampler &operator=(const Resampler &) = delete;

    // Has to run once before run(). The coefficients depend on the ratio and the force flag, not
    // on the samples, so one set serves real and complex vectors alike.
    void setup(double ratio, bool force)
    {
        check(dsph_rsmp_coef_alloc(&coef_, 0), "resampler set-up");
        check(dsph_rsmp_coef_setup(&coef_, ratio, force ? 1 : 0, 0), "resampler set-up");
    }
    // Resamples a whole vector as one signal from rest.
    void run(const dsp_vector *in, dsp_vector *out, double ratio)
    {
        // The state depends on whether the input is complex, so it is prepared for each vector.
        // The reset clears the filter history; without it the end of one vector would run into the
        // start of the next. ratio has to be the value given to setup.
        check(dsph_rsmp_state_alloc(&coef_, &state_, in->complex), "resampler state");
        check(dsph_rsmp_state_reset(&coef_, &state_), "resampler state");
        // The room for the outputs, rounded up with two to spare: 8000 samples at ratio 2 ask for
        // 4002. It is computed as a double because a tiny ratio can exceed the int range, and
        // converting such a value to int is undefined; the next line limits it to the largest int
        // first.
        const double wanted = std::ceil(in->points / ratio) + 2.0;
        out->points = wanted > 2147483647.0 ? 2147483647 : static_cast<int>(wanted);
        check(dsph_rsmp(in, out, work_.get(), &coef_, &state_), "resampling");
    }

private:
    dsph_rsmp_coef coef_;
    dsph_rsmp_state state_;
    // Scratch space for the library, kept between runs so that it can be used again for the next
    // vector.
    Vector work_;
};

// Sets the resampler up once and runs each vector through it on its own, so the outputs pair up
// with the inputs in number and order.
int cmd_resample(int argc, char **argv)
{
    Output out;
    rfio::ReadOptions in;
    // 0 stands for 'not given': the handler refuses values that are not above 0, so a later test
    // for > 0 finds a missing --ratio.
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
                                            return output_option(opt, out) || input_option(opt, in);
                                        }
                                    });
    if (first < 0)
        return 0;
    if (!(ratio > 0))
        usage_error("resample needs --ratio (see dspvec resample --help)");
    const std::vector<Signal> all = read_inputs({argv + first, argv + argc}, in);
    // Set up after reading, so unreadable input is reported before any filter is designed.
    Resampler r;
    r.setup(ratio, force);
    std::vector<Signal> results;
    for (const Signal &s : all) {
        Vector o;
        r.run(to_vector(s).get(), o.get(), ratio);
        // The centre frequency and the rate flag come from the input, while the spacing is the one
        // the resampler left in the vector.
        results.push_back(with_meta(o.get(), s));
    }
    write_signals(out, results);
    return 0;
}

// ---- dispatch --------------------------------------------------------------------------------

struct Command {
    // Matched in full by main; abbreviations are not recognised. print_help pads it to 12 columns,
    // which the longest name, 'interpolate' with 11 letters, still fits.
    const char *name;
    const char *summary;
    // Called with argv[0] set to the command's own name and argc counting it, like a main
    // function. The result becomes the exit status; errors are thrown instead of returned.
    int (*run)(int, char **);
};

// clang-format off
const Command kCommands[] = {
    {"convert", "convert between vector files, raw I/Q, SigMF, .npy, WAV and CSV", cmd_convert},
    {"stats", "print statistics of vectors", cmd_stats},
    {"generate", "write a test signal (cosine, complex exponential, line, noise)",
     cmd_generate},
    {"spectrum", "calibrated spectrum: windowed FFT, averaged over segments (Welch)",
     cmd_spectrum},
    {"waterfall", "spectrogram of a vector as a PNG heat map", cmd_waterfall},
    {"interpolate", "evaluate a table by step, linear, quadratic or spline interpolation",
     cmd_interpolate},
    {"average", "fold a series of traces into an average or a hold", cmd_average},
    {"resample", "change the sampling rate by any ratio (multi-stage resampler)",
     cmd_resample},
};
// clang-format on

void print_help()
{
    // Both texts are passed as printf formats, so a percent sign added to them has to be doubled.
    std::printf(
        "usage: dspvec COMMAND [options] [FILE...]\n"
        "\n"
        "Works with sample vectors, real or complex, with a spacing: dsp vector files (the\n"
        "binary form of either byte order, the #DSP text form, a one-line summary) and\n"
        "raw I/Q (cf32, cf64, cs16, cu8, cs8), SigMF, .npy, WAV and CSV files (--from and\n"
        "-t choose; 'dspvec convert --help' tells more). FILE '-' is the standard input\n"
        "(or output).\n"
        "\n"
        "commands:\n");
    // The list follows the order of kCommands, so a new row there is enough to show up here, in
    // the dispatch and in 'dspvec help NAME'.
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
    // Everything runs inside this block, so the destructors of vectors and resamplers run before
    // the message is printed.
    try {
        if (argc < 2)
            usage_error("a command is needed (see dspvec --help)");
        const std::string name = argv[1];
        if (name == "--help" || name == "-h" || name == "help") {
            // Just the word 'help' takes a command name after it; --help and -h print the general
            // text whatever follows.
            if (name == "help" && argc > 2) {
                for (const Command &c : kCommands)
                    if (c.name == std::string(argv[2])) {
                        // 'dspvec help stats' is turned into 'stats --help', so each help text has
                        // one source. The array is writable because the argument list is made of
                        // char pointers that are not const.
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
        // Takes the errors that did not start as a Failure, such as those thrown while reading
        // files or a failed allocation; they end with status 1.
        std::fprintf(stderr, "%s: %s\n", g_prog, e.what());
        return 1;
    }
}
