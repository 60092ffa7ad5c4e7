// Sample-file readers and writers: the dsp vector files through the dsp library, raw I/Q, SigMF,
// .npy, WAV and CSV by hand over bytes in memory, SigMF metadata through nlohmann::json.
#include "formats.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "dsp.h"

namespace rfio {

namespace {

// ---- names -----------------------------------------------------------------------------------

std::string shown(const std::string &path) { return path == "-" ? "standard input" : path; }

// Common exit for errors that concern one input: prefixes the name, with "-" shown as "standard
// input". Being noreturn, it lets callers leave variables unset on the failing branch, as parseNpy
// does with hlen and start.
[[noreturn]] void fail(const std::string &name, const std::string &reason)
{
    throw Error(shown(name) + ": " + reason);
}

std::string lower(std::string s)
{
    // std::tolower is undefined for negative arguments other than EOF, hence the step through
    // unsigned char for bytes of 0x80 and above.
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool endsWith(const std::string &s, const std::string &tail)
{
    // The size test comes first because the subtraction would wrap around for a string shorter
    // than the tail.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// One row of the table that formName reads from form to name and parseFormat from name to form.
// Form::Auto has no row: formName then answers "auto", and parseFormat treats a form left at Auto
// as an unknown name.
struct FormEntry {
    Form form;
    const char *name;
};
// clang-format off
constexpr FormEntry kForms[] = {
    {Form::Dsp, "binary"}, {Form::DspText, "text"}, {Form::Summary, "summary"},
    {Form::Cf32, "cf32"},  {Form::Cf64, "cf64"},     {Form::Cs16, "cs16"},
    {Form::Cu8, "cu8"},    {Form::Cs8, "cs8"},       {Form::Sigmf, "sigmf"},
    {Form::Npy, "npy"},    {Form::Wav, "wav"},       {Form::Csv, "csv"},
};
// clang-format on

bool isRaw(Form f)
{
    // These forms carry no header, so nothing in the bytes can confirm them; detectForm goes by
    // the extension and parseSignals by the caller's choice.
    return f == Form::Cf32 || f == Form::Cf64 || f == Form::Cs16 || f == Form::Cu8 ||
           f == Form::Cs8;
}

// ---- values ------------------------------------------------------------------------------------

// How the stored numbers of a binary form become samples: value = (raw - offset) / divisor.
struct Layout {
    Encoding encoding = Encoding::F64;
    bool bigEndian = false;
    // Used by the integer encodings only: readValue and writeValue pass F32 and F64 through
    // unscaled.
    double divisor = 1.0, offset = 0.0;
};

// Bytes of one stored number. Encoding::Default would also end in the last branch and count as 1,
// so the encoders replace it with a real encoding before they build a Layout.
std::size_t sizeOf(Encoding e)
{
    switch (e) {
    case Encoding::F64:
        return 8;
    case Encoding::F32:
        return 4;
    case Encoding::S16:
        return 2;
    default:
        return 1;
    }
}

// The scaling of the integer encodings of I/Q files and WAV: cs16 / 32768, cu8 as rtl_sdr
// (x - 127.5) / 127.5, cs8 / 128.
Layout iqLayout(Encoding e, bool bigEndian = false)
{
    // Starts with the neutral scaling, which the float encodings keep. For cs16, -32768 becomes
    // -1.0 and 32767 becomes about 0.99997; for cu8, 0 becomes -1.0 and 255 becomes 1.0. A cu8
    // layout drops bigEndian, as a single byte has no order.
    Layout L{e, bigEndian, 1.0, 0.0};
    if (e == Encoding::S16)
        L.divisor = 32768.0;
    else if (e == Encoding::U8)
        L = {e, false, 127.5, 127.5};
    else if (e == Encoding::S8)
        L.divisor = 128.0;
    return L;
}

// Expects one of the forms accepted by isRaw; the default branch serves Cs8.
Layout rawLayout(Form f)
{
    switch (f) {
    case Form::Cf32:
        return iqLayout(Encoding::F32);
    case Form::Cf64:
        return iqLayout(Encoding::F64);
    case Form::Cs16:
        return iqLayout(Encoding::S16);
    case Form::Cu8:
        return iqLayout(Encoding::U8);
    default:
        return iqLayout(Encoding::S8);
    }
}

void swapBytes(unsigned char *p, std::size_t n) { std::reverse(p, p + n); }

// Reads one number at p, which may have any alignment: the bytes are copied to b, reversed there
// if the layout is big-endian, then copied into a variable of the stored type. On a little-endian
// host the cs16 bytes 00 40 give 16384, and 16384 / 32768 is 0.5.
double readValue(const std::uint8_t *p, const Layout &L)
{
    unsigned char b[8];
    const std::size_t n = sizeOf(L.encoding);
    std::memcpy(b, p, n);
    if (L.bigEndian)
        swapBytes(b, n);
    double raw;
    switch (L.encoding) {
    case Encoding::F64: {
        std::memcpy(&raw, b, 8);
        // Floating-point values skip the scaling at the end, so they keep their exact value,
        // infinities and not-a-number included.
        return raw;
    }
    case Encoding::F32: {
        float f;
        std::memcpy(&f, b, 4);
        return f;
    }
    case Encoding::S16: {
        std::int16_t x;
        std::memcpy(&x, b, 2);
        raw = x;
        break;
    }
    case Encoding::U8:
        raw = b[0];
        break;
    default:
        // The signed cast makes 0xFF count as -1 and not as 255.
        raw = static_cast<std::int8_t>(b[0]);
        break;
    }
    return (raw - L.offset) / L.divisor;
}

// An integer code of x for the inverse scaling, rounded to nearest and saturated to [lo, hi];
// not-a-number stores the code of 0.
long saturated(double x, const Layout &L, int lo, int hi)
{
    // The range is tested on the double, before rounding, because the result of std::lround is
    // unspecified for values that a long cannot hold. For cs16, 1.0 gives 32768 and is stored as
    // 32767. For cu8, 0.0 and not-a-number give 127.5, and lround takes halves away from zero, so
    // 128 is stored.
    const double code = std::isnan(x) ? L.offset : x * L.divisor + L.offset;
    if (code <= lo)
        return lo;
    if (code >= hi)
        return hi;
    return std::lround(code);
}

// Appends one number to out, the inverse of readValue. Integer encodings round and saturate, so a
// value beyond full scale is clipped and does not wrap; F32 narrows the double and may lose
// digits.
void writeValue(double x, const Layout &L, std::vector<std::uint8_t> &out)
{
    unsigned char b[8];
    const std::size_t n = sizeOf(L.encoding);
    switch (L.encoding) {
    case Encoding::F64:
        std::memcpy(b, &x, 8);
        break;
    case Encoding::F32: {
        const float f = static_cast<float>(x);
        std::memcpy(b, &f, 4);
        break;
    }
    case Encoding::S16: {
        const std::int16_t v = static_cast<std::int16_t>(saturated(x, L, -32768, 32767));
        std::memcpy(b, &v, 2);
        break;
    }
    case Encoding::U8:
        b[0] = static_cast<unsigned char>(saturated(x, L, 0, 255));
        break;
    default:
        // Passing through int8_t keeps the two's complement bits: -1 is stored as 0xFF.
        b[0] = static_cast<unsigned char>(static_cast<std::int8_t>(saturated(x, L, -128, 127)));
        break;
    }
    if (L.bigEndian)
        swapBytes(b, n);
    out.insert(out.end(), b, b + n);
}

// decode() for one little-endian encoding on a little-endian host: the values readValue gives,
// in a loop the compiler can vectorise (captures are decoded block by block as they stream).
template <typename T, bool Integral>
void decodeRun(const std::uint8_t *p, std::size_t n, const Layout &L, double *out)
{
    // Integral is a template argument so that the scaling branch is settled at compile time and
    // the loop body stays free of tests. memcpy is needed because p has no guaranteed alignment,
    // for instance behind an .npy header.
    for (std::size_t i = 0; i < n; ++i) {
        T v;
        std::memcpy(&v, p + i * sizeof(T), sizeof(T));
        out[i] =
            Integral ? (static_cast<double>(v) - L.offset) / L.divisor : static_cast<double>(v);
    }
}

// Fast path of decode. Returns false with out untouched when it does not apply (big-endian data, a
// host of another byte order, an encoding without a case), and decode then reads value by value
// with readValue. Both paths must give the same numbers.
bool decodeHostOrder(const std::uint8_t *p, std::size_t n, const Layout &L, double *out)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (L.bigEndian)
        return false;
    switch (L.encoding) {
    case Encoding::F64:
        decodeRun<double, false>(p, n, L, out);
        return true;
    case Encoding::F32:
        decodeRun<float, false>(p, n, L, out);
        return true;
    case Encoding::S16:
        decodeRun<std::int16_t, true>(p, n, L, out);
        return true;
    case Encoding::U8:
        decodeRun<std::uint8_t, true>(p, n, L, out);
        return true;
    case Encoding::S8:
        decodeRun<std::int8_t, true>(p, n, L, out);
        return true;
    default:
        return false;
    }
#else
    (void)p, (void)n, (void)L, (void)out;
    return false;
#endif
}

// Decodes size bytes of samples; a size that is not a whole number of samples is refused.
void decode(const std::string &name, const std::uint8_t *p, std::size_t size, const Layout &L,
            bool complex, const char *what, Signal &s)
{
    // value is the size of one stored number, sample that of a whole sample. For complex cs16 they
    // are 2 and 4: 10 bytes are refused, while 12 bytes give n = 6 numbers, or 3 I/Q pairs.
    const std::size_t value = sizeOf(L.encoding), sample = value * (complex ? 2 : 1);
    if (size % sample != 0)
        fail(name, "truncated " + std::string(what) + " data: " + std::to_string(size) +
                       " bytes is not a whole number of " + (complex ? "I/Q pairs" : "samples") +
                       " of " + std::to_string(sample) + " bytes");
    const std::size_t n = size / value;
    // The limit counts samples, not stored numbers, because toVector puts the sample count into an
    // int.
    if (n / (complex ? 2 : 1) > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        fail(name, "too many samples for one vector (at most 2147483647)");
    // Samples are kept as doubles, complex ones interleaved as I, Q, I, Q; zero bytes of input
    // give an empty signal.
    s.complex = complex;
    s.data.resize(n);
    if (decodeHostOrder(p, n, L, s.data.data()))
        return;
    for (std::size_t i = 0; i < n; ++i)
        s.data[i] = readValue(p + i * value, L);
}

// Writes the doubles in their stored order, so a complex signal comes out as interleaved I/Q
// pairs.
std::vector<std::uint8_t> encodeValues(const Signal &s, const Layout &L)
{
    std::vector<std::uint8_t> out;
    out.reserve(s.data.size() * sizeOf(L.encoding));
    for (double x : s.data)
        writeValue(x, L, out);
    return out;
}

// Appends the lowest bytes of v, least significant first, whatever the host's order: putLe(out,
// 18, 4) adds 12 00 00 00 in hexadecimal. Higher bits are dropped, so callers must make sure that
// v fits.
void putLe(std::vector<std::uint8_t> &out, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint32_t getLe32(const std::uint8_t *p)
{
    // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more shifted by
    // 24 would reach the sign bit.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::uint16_t getLe16(const std::uint8_t *p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// ---- files -----------------------------------------------------------------------------------

std::vector<std::uint8_t> readFile(const std::string &path)
{
    // "-" stands for the standard input, which is read like a file but left open at the end.
    FILE *f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        throw Error("cannot open '" + path + "': " + std::strerror(errno));
    struct stat st;
    // On Linux fopen can open a directory for reading and only the read fails, so the type is
    // checked here for a clear message.
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(f);
        fail(path, "is a directory");
    }
    std::vector<std::uint8_t> bytes;
    if (S_ISREG(st.st_mode) && st.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(st.st_size));
    // Reads until fread returns 0 and does not rely on a size reported beforehand, so pipes and
    // growing files work too. The stream's error flag then tells a failure from the end of input.
    std::uint8_t buf[1 << 16];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    const bool bad = std::ferror(f) != 0;
    // Saved at once, since fclose may change errno before the message is built.
    const int err = errno;
    if (f != stdin)
        std::fclose(f);
    if (bad)
        fail(path, std::string("read error: ") + std::strerror(err));
    return bytes;
}

// ---- dsp vector files ------------------------------------------------------------------------

std::vector<Signal> parseDsp(const std::string &name, const std::uint8_t *bytes, std::size_t size)
{
    // Reads vectors one after another until the library reports the end. Empty input is a valid
    // file of no vectors, and returning early keeps a size of 0 away from fmemopen, which some C
    // libraries refuse.
    std::vector<Signal> all;
    if (size == 0)
        return all;
    // The const_cast is harmless here because the stream is opened for reading only.
    FILE *f = fmemopen(const_cast<std::uint8_t *>(bytes), size, "rb");
    if (f == nullptr)
        fail(name, std::string("cannot read: ") + std::strerror(errno));
    dsp_vector v;
    dsp_init(&v);
    for (;;) {
        // The result is 1 for a vector read and 0 at the end; any other value is an error,
        // reported with the vector's number counted from 1.
        const int rc = dspf_fread(&v, f);
        if (rc == 0)
            break;
        if (rc != 1) {
            // fail throws, so the vector and the stream have to be released before it is called.
            dsp_destroy(&v);
            std::fclose(f);
            fail(name, "vector " + std::to_string(all.size() + 1) +
                           ": not a valid vector (unknown format, malformed text or truncated "
                           "data)");
        }
        // fromVector copies the samples, which lets the next read reuse v.
        all.push_back(fromVector(&v));
    }
    dsp_destroy(&v);
    std::fclose(f);
    return all;
}

std::vector<std::uint8_t> encodeDsp(const std::vector<const Signal *> &signals, unsigned flags)
{
    // open_memstream allocates buf and updates buf and len only on a flush or close; the caller
    // frees the buffer.
    char *buf = nullptr;
    std::size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    if (f == nullptr)
        throw Error(std::string("out of memory: ") + std::strerror(errno));
    bool ok = true;
    for (const Signal *s : signals) {
        dsp_vector v;
        dsp_init(&v);
        toVector(*s, &v);
        // After a first failure the remaining vectors are no longer written, but each one is still
        // converted and destroyed.
        ok = ok && dspf_fwrite2(&v, f, flags) == 0;
        dsp_destroy(&v);
    }
    // The close stands left of && so that it runs even after a failed write. It must also come
    // before the copy below, because buf and len are final only then.
    ok = std::fclose(f) == 0 && ok;
    std::vector<std::uint8_t> out(buf, buf + len);
    std::free(buf);
    if (!ok)
        throw Error("cannot encode the vectors");
    return out;
}

// ---- text: the dsp text form or columns --------------------------------------------------------

bool isNumber(const std::string &t)
{
    // strtod consumes nothing from an empty string, which would pass the comparison below as a
    // complete match.
    if (t.empty())
        return false;
    char *end = nullptr;
    std::strtod(t.c_str(), &end);
    // The whole string must be consumed: "1e6" passes, "1.5x" does not. strtod also takes "nan",
    // "inf" and hexadecimal numbers, so these count as numbers and not as header words.
    return end == t.c_str() + t.size();
}

// Two ways of splitting. The separator ' ' stands for any run of white space and yields no empty
// fields. Any other separator ends a field each time, so "1,,2" gives three fields with an empty
// one in the middle, and "1," gives two.
std::vector<std::string> splitFields(const std::string &line, char sep)
{
    std::vector<std::string> out;
    if (sep == ' ') {
        std::size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
                ++i;
            std::size_t j = i;
            while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j])))
                ++j;
            if (j > i)
                out.push_back(line.substr(i, j - i));
            i = j;
        }
        return out;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = line.find(sep, start);
        std::string f =
            line.substr(start, at == std::string::npos ? std::string::npos : at - start);
        // Blanks and quotes are trimmed from both ends, so "'re' " becomes "re". Quotes have no
        // other effect: a separator between them still splits.
        const std::size_t a = f.find_first_not_of(" \t\r\"'");
        const std::size_t b = f.find_last_not_of(" \t\r\"'");
        out.push_back(a == std::string::npos ? std::string() : f.substr(a, b - a + 1));
        if (at == std::string::npos)
            break;
        start = at + 1;
    }
    return out;
}

// Splits at LF and drops CR, so files with CRLF and LF line ends read alike. Empty lines are kept,
// which makes index + 1 the line number used in the messages of parseColumns. A last line without
// a line end counts too.
std::vector<std::string> textLines(const std::uint8_t *bytes, std::size_t size)
{
    std::vector<std::string> lines;
    std::string cur;
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else if (bytes[i] != '\r') {
            cur += static_cast<char>(bytes[i]);
        }
    }
    if (!cur.empty())
        lines.push_back(cur);
    return lines;
}

bool blank(const std::string &line)
{
    return line.find_first_not_of(" \t\r\f\v") == std::string::npos;
}

// The order of the candidates decides when several occur: a line holding both commas and
// semicolons is split at commas. A line with none of the three is taken as blank-separated.
char separatorOf(const std::string &line)
{
    for (char c : {',', ';', '\t'})
        if (line.find(c) != std::string::npos)
            return c;
    return ' ';
}

bool looksBinary(const std::uint8_t *bytes, std::size_t size)
{
    // The first 4096 bytes decide. Control characters other than tab, LF, CR, form feed and
    // vertical tab count as binary, and so does any byte from 0x80 up, which includes non-ASCII
    // UTF-8 text.
    const std::size_t n = std::min<std::size_t>(size, 4096);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t c = bytes[i];
        if (c >= 0x80 ||
            (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v'))
            return true;
    }
    return false;
}

// Answer of classifyText. TwoBare is not a form of its own: detectForm reports it as DspText, and
// parseSignals asks again to refuse it with the hint.
enum class TextKind { Dsp, Columns, TwoBare };

bool isFrequencyColumn(const std::string &n)
{
    // Expects a name in lower case; parseColumns and knownColumn convert it first. The same holds
    // for the three tests below.
    return n == "frequency_hz" || n == "frequency" || n == "freq_hz" || n == "freq" || n == "f";
}
bool isTimeColumn(const std::string &n) { return n == "time_s" || n == "time" || n == "t"; }
bool isReColumn(const std::string &n) { return n == "re" || n == "real" || n == "i"; }
bool isImColumn(const std::string &n) { return n == "im" || n == "imag" || n == "q"; }

// Decides whether a blank-separated first line is a header. parseColumns is more lenient: it takes
// a name outside these lists as a value column.
bool knownColumn(const std::string &name)
{
    const std::string n = lower(name);
    return isFrequencyColumn(n) || isTimeColumn(n) || isReColumn(n) || isImColumn(n) ||
           n == "value" || n == "level_db" || n == "db" || n == "power" || n == "magnitude";
}

// Which reader a text file needs: "#" lines and bare numbers go to the dsp text reader, a
// header line or separators to the column reader; bare lines of exactly two numbers each are
// ambiguous (re im, or x y?) and are refused unless the caller says --from csv.
TextKind classifyText(const std::uint8_t *bytes, std::size_t size)
{
    // Looking at the first 64 KiB bounds the cost for large files.
    const std::vector<std::string> lines = textLines(bytes, std::min<std::size_t>(size, 1 << 16));
    bool first = true, allTwo = true;
    for (const std::string &line : lines) {
        if (blank(line))
            continue;
        const std::size_t at = line.find_first_not_of(" \t");
        if (first) {
            // Only the first line that is not blank can settle the kind at once; the later lines
            // matter just for telling two bare columns from other numbers.
            if (line[at] == '#')
                return TextKind::Dsp;
            if (separatorOf(line) != ' ')
                return TextKind::Columns;
            // A blank-separated header only of column names the reader knows: other words
            // are malformed dsp text.
            bool names = true, numbers = true;
            // "re im" is all names and goes to the column reader; "1 2" is all numbers and the
            // scan goes on; "foo bar" goes to the dsp text reader, which then reports the error.
            for (const std::string &t : splitFields(line, ' ')) {
                numbers = numbers && isNumber(t);
                names = names && knownColumn(t);
            }
            if (!numbers)
                return names ? TextKind::Columns : TextKind::Dsp;
            first = false;
        }
        if (splitFields(line, ' ').size() != 2)
            allTwo = false;
    }
    // first is still true when every line was blank; such a file must not count as two columns
    // merely because allTwo was never cleared.
    return !first && allTwo ? TextKind::TwoBare : TextKind::Dsp;
}

// Shared by parseSignals and parseColumns, so both refusals give the same advice.
const char kTwoColumnHint[] =
    "two columns and no header line: add the header 're,im' (complex samples) or "
    "'frequency_hz,value' (a spectrum), or read it with --from csv (columns re, im)";

std::vector<Signal> parseColumns(const std::string &name, const std::uint8_t *bytes,
                                 std::size_t size, bool explicitCsv)
{
    // Reads one signal. The first line that is neither blank nor a "#" comment fixes the
    // separator, the number of columns and their roles; the lines after it must match. explicitCsv
    // says that the caller asked for CSV, which settles two bare columns as re, im.
    const std::vector<std::string> lines = textLines(bytes, size);
    std::size_t k = 0;
    while (k < lines.size() &&
           (blank(lines[k]) || lines[k][lines[k].find_first_not_of(" \t")] == '#'))
        ++k;
    if (k == lines.size())
        fail(name, "no columns (an empty CSV file)");
    // Chosen once from this line and used for all rows, so a row written with another separator is
    // refused by its field count.
    const char sep = separatorOf(lines[k]);
    std::vector<std::string> head = splitFields(lines[k], sep);
    // One field that is not a number is enough to make the line a header.
    bool header = false;
    for (const std::string &t : head)
        if (!isNumber(t))
            header = true;
    // Column roles: the abscissa (frequency or time), the real part or value, the imaginary.
    int xcol = -1, recol = -1, imcol = -1;
    bool xIsFrequency = false;
    const int ncol = static_cast<int>(head.size());
    if (header) {
        // Columns whose names have no known role; exactly one of them may serve as the value
        // column.
        std::vector<int> values;
        for (int c = 0; c < ncol; ++c) {
            const std::string n = lower(head[c]);
            if (isFrequencyColumn(n)) {
                xcol = c;
                xIsFrequency = true;
            } else if (isTimeColumn(n)) {
                xcol = c;
            } else if (isReColumn(n)) {
                recol = c;
            } else if (isImColumn(n)) {
                imcol = c;
            } else {
                values.push_back(c);
            }
        }
        // A lone real or imaginary column is a plain value column. With the header "t,i", recol is
        // 1 and imcol is -1; column 1 moves to values and becomes recol again below, giving a real
        // signal.
        if ((recol >= 0) != (imcol >= 0) && values.empty()) {
            values.push_back(recol >= 0 ? recol : imcol);
            recol = imcol = -1;
        }
        if (recol >= 0 && imcol >= 0 && values.empty()) {
            // complex
        } else if (recol < 0 && imcol < 0 && values.size() == 1) {
            // For a real signal recol holds the value column and imcol stays -1.
            recol = values[0];
        } else {
            fail(name, "columns '" + lines[k] +
                           "': expected re,im or one value column (with frequency_hz or "
                           "time_s first)");
        }
        // Steps past the header. Without a header the first line is already data and must be read
        // again below.
        ++k;
    } else if (ncol == 1) {
        recol = 0;
    } else if (ncol == 2 && explicitCsv) {
        recol = 0;
        imcol = 1;
    } else if (ncol == 2) {
        fail(name, kTwoColumnHint);
    } else {
        fail(name,
             std::to_string(ncol) + " columns and no header line (expected re,im or one column)");
    }
    Signal s;
    s.complex = imcol >= 0;
    std::vector<double> xs;
    // k counts all lines of the file, comments and blank ones included, so k + 1 in the messages
    // matches what an editor shows.
    for (; k < lines.size(); ++k) {
        if (blank(lines[k]) || lines[k][lines[k].find_first_not_of(" \t")] == '#')
            continue;
        const std::vector<std::string> f = splitFields(lines[k], sep);
        if (static_cast<int>(f.size()) != ncol)
            fail(name, "line " + std::to_string(k + 1) + ": " + std::to_string(f.size()) +
                           " fields where the header has " + std::to_string(ncol));
        // Checks the whole field before converting it, because strtod alone would quietly accept
        // the leading part of "1.5x" and turn an empty field into 0.
        auto number = [&](int c) {
            if (!isNumber(f[c]))
                fail(name, "line " + std::to_string(k + 1) + ": '" + f[c] + "' is not a number");
            return std::strtod(f[c].c_str(), nullptr);
        };
        if (xcol >= 0)
            xs.push_back(number(xcol));
        s.data.push_back(number(recol));
        if (s.complex)
            s.data.push_back(number(imcol));
        if (s.points() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
            fail(name, "too many samples for one vector");
    }
    if (xcol >= 0 && xs.size() >= 2) {
        // The mean spacing over the whole column, less sensitive to rounding in the file than the
        // first gap. For 0, 1000000, 2000000 it is 1000000, and each gap may differ from it by at
        // most 1.
        const double step = (xs.back() - xs.front()) / static_cast<double>(xs.size() - 1);
        // The test is written as !(difference <= tolerance) so that not-a-number fails it. Equal
        // abscissas give a step of 0 and are refused; an evenly falling column passes with a
        // negative step. The message counts data rows, not file lines.
        for (std::size_t i = 1; i < xs.size(); ++i)
            if (!(std::fabs(xs[i] - xs[i - 1] - step) <= 1e-6 * std::fabs(step)) || step == 0.0)
                fail(name, "column '" + head[xcol] + "' is not evenly spaced (line " +
                               std::to_string(i + 1) + " of the data)");
        s.delta = std::fabs(step) > 0 ? step : 1.0;
        // A frequency column makes the signal a spectrum that starts at first with bins delta
        // apart; a time column makes delta the sample interval.
        if (xIsFrequency) {
            s.spectrum = true;
            s.first = xs.front();
        } else {
            s.hasRate = true;
        }
    } else if (xcol >= 0 && xs.size() == 1 && xIsFrequency) {
        // A single row has no spacing, so just the start frequency is taken and delta keeps its
        // default.
        s.spectrum = true;
        s.first = xs.front();
    }
    return {s};
}

// The column form: a header, then one row per sample.
std::vector<std::uint8_t> encodeColumns(const Signal &s)
{
    // The frequency column is written for a spectrum only; a known sample rate has no place in
    // this form.
    std::string out = s.spectrum ? "frequency_hz," : "";
    out += s.complex ? "re,im\n" : "value\n";
    char buf[96];
    const std::size_t n = s.points();
    for (std::size_t k = 0; k < n; ++k) {
        if (s.spectrum) {
            // Each frequency is computed from k and not by repeated addition, so rounding errors
            // do not add up: first -500 and delta 250 give -500, -250, 0. Seventeen digits bring a
            // double back exactly, and as such a number takes at most 24 characters, buf has room
            // to spare.
            std::snprintf(buf, sizeof buf, "%.17g,", s.first + static_cast<double>(k) * s.delta);
            out += buf;
        }
        if (s.complex)
            std::snprintf(buf, sizeof buf, "%.17g,%.17g\n", s.data[2 * k], s.data[2 * k + 1]);
        else
            std::snprintf(buf, sizeof buf, "%.17g\n", s.data[k]);
        out += buf;
    }
    return std::vector<std::uint8_t>(out.begin(), out.end());
}

// ---- .npy ------------------------------------------------------------------------------------

const char kNpyMagic[] = "\x93NUMPY";

// Links an .npy type code to how its numbers are stored. The digits of the code count the bytes of
// a whole element: c16 is a pair of 8-byte floats, so its encoding is F64.
struct NpyDtype {
    const char *descr;  // without the byte-order character
    Encoding encoding;
    bool complex;
};
constexpr NpyDtype kNpyDtypes[] = {{"f8", Encoding::F64, false},
                                   {"f4", Encoding::F32, false},
                                   {"c16", Encoding::F64, true},
                                   {"c8", Encoding::F32, true},
                                   {"i2", Encoding::S16, false}};

// The value of key in the header's Python dict literal, as written by numpy.
std::string npyField(const std::string &header, const std::string &key)
{
    // Strings come back with their quotes and tuples with their parentheses; anything else runs to
    // the next comma or brace. From {'descr': '<f8', 'fortran_order': False, 'shape': (3,), } the
    // results are '<f8', False and (3,). An empty result means that the key is absent or its value
    // unfinished.
    for (char q : {'\'', '"'}) {
        const std::string k = std::string(1, q) + key + q;
        std::size_t at = header.find(k);
        if (at == std::string::npos)
            continue;
        at = header.find(':', at + k.size());
        if (at == std::string::npos)
            return "";
        ++at;
        while (at < header.size() && header[at] == ' ')
            ++at;
        if (at < header.size() && (header[at] == '\'' || header[at] == '"')) {
            const std::size_t end = header.find(header[at], at + 1);
            return end == std::string::npos ? "" : header.substr(at, end - at + 1);
        }
        // Tuples need this branch of their own, because the plain scan below would stop at the
        // comma inside "(3,)".
        if (at < header.size() && header[at] == '(') {
            const std::size_t end = header.find(')', at);
            return end == std::string::npos ? "" : header.substr(at, end - at + 1);
        }
        std::size_t end = at;
        while (end < header.size() && header[end] != ',' && header[end] != '}')
            ++end;
        std::string v = header.substr(at, end - at);
        while (!v.empty() && v.back() == ' ')
            v.pop_back();
        return v;
    }
    return "";
}

std::vector<Signal> parseNpy(const std::string &name, const std::uint8_t *bytes, std::size_t size)
{
    // Ten bytes are the shortest prefix: the signature of 6, the version of 2 and the 2-byte
    // header length of version 1.
    if (size < 10 || std::memcmp(bytes, kNpyMagic, 6) != 0)
        fail(name, "not a .npy file (no \\x93NUMPY signature)");
    const int major = bytes[6];
    std::size_t hlen, start;
    if (major == 1) {
        hlen = getLe16(bytes + 8);
        start = 10;
    } else if (major == 2 || major == 3) {
        // Versions 2 and 3 store the header length in 4 bytes, so the header text starts at 12.
        if (size < 12)
            fail(name, "truncated .npy header");
        hlen = getLe32(bytes + 8);
        start = 12;
    } else {
        fail(name, "unsupported .npy format version " + std::to_string(major) + "." +
                       std::to_string(bytes[7]));
    }
    // Subtracting start from size cannot wrap, as size was checked above; adding an untested hlen
    // to start might.
    if (hlen > size - start)
        fail(name, "truncated .npy header");
    const std::string header(reinterpret_cast<const char *>(bytes + start), hlen);
    const std::string descr = npyField(header, "descr");
    const std::string fortran = npyField(header, "fortran_order");
    const std::string shape = npyField(header, "shape");
    // At least three characters in descr leave one between the quotes, which the substr below
    // depends on.
    if (descr.size() < 3 || shape.empty() || (fortran != "False" && fortran != "True"))
        fail(name, "malformed .npy header '" + header + "'");
    if (fortran == "True")
        fail(name, ".npy array in Fortran order (save a C-ordered array: numpy.ascontiguousarray)");
    // Strips the quotes: '<f8' becomes <f8.
    const std::string d = descr.substr(1, descr.size() - 2);
    const NpyDtype *dtype = nullptr;
    bool big = false;
    if (d.size() >= 2 && (d[0] == '<' || d[0] == '>' || d[0] == '|' || d[0] == '=')) {
        // Only '>' asks for swapped bytes; the other three marks are read as little-endian.
        big = d[0] == '>';
        for (const NpyDtype &t : kNpyDtypes)
            if (d.compare(1, std::string::npos, t.descr) == 0)
                dtype = &t;
    }
    if (dtype == nullptr)
        fail(name, "unsupported .npy dtype '" + d +
                       "' (float64, float32, complex128, complex64 or int16)");
    // shape: "(N,)" for 1-D; "()" is a scalar.
    std::vector<long long> dims;
    {
        // "(3,)" becomes "3," and splits into "3" and an empty field, which is skipped, so dims is
        // {3}. The scalar shape "()" leaves dims empty and is refused below, like any shape with
        // several dimensions.
        std::string inner = shape.substr(1, shape.size() - 2);
        for (const std::string &t : splitFields(inner, ',')) {
            if (t.empty())
                continue;
            char *end = nullptr;
            // strtoll reports overflow through errno and does not clear it on success, so it must
            // be reset first.
            errno = 0;
            const long long v = std::strtoll(t.c_str(), &end, 10);
            if (*end != '\0' || errno == ERANGE || v < 0)
                fail(name, "malformed .npy shape " + shape);
            dims.push_back(v);
        }
    }
    if (dims.size() != 1)
        fail(name, ".npy array of shape " + shape + ": only 1-D arrays are read");
    const std::size_t value = sizeOf(dtype->encoding) * (dtype->complex ? 2 : 1);
    const std::size_t have = size - start - hlen;
    // Dividing the bytes present avoids the product, which a huge count in the header could
    // overflow. Bytes after the array are ignored, since decode gets just the declared length.
    if (static_cast<unsigned long long>(dims[0]) > have / value)
        fail(name, "truncated .npy data: shape " + shape + " needs " +
                       std::to_string(static_cast<unsigned long long>(dims[0]) * value) +
                       " bytes, " + std::to_string(have) + " present");
    Signal s;
    // Array values are taken as they stand: an int16 element of 16384 reads as 16384.0, while in a
    // cs16 file it would be 0.5. encodeNpy writes with the same neutral scaling.
    Layout L{dtype->encoding, big, 1.0, 0.0};
    decode(name, bytes + start + hlen, static_cast<std::size_t>(dims[0]) * value, L, dtype->complex,
           "npy", s);
    return {s};
}

// The signal itself decides between the real and the complex dtype. A complex signal in an integer
// encoding is refused because there is no such dtype here.
std::vector<std::uint8_t> encodeNpy(const Signal &s, Encoding e)
{
    if (e == Encoding::Default)
        e = Encoding::F64;
    const char *descr;
    if (e == Encoding::F64)
        descr = s.complex ? "<c16" : "<f8";
    else if (e == Encoding::F32)
        descr = s.complex ? "<c8" : "<f4";
    else if (e == Encoding::S16 && !s.complex)
        descr = "<i2";
    else
        throw Error("npy: no complex dtype of this precision (complex128 or complex64)");
    std::string header = std::string("{'descr': '") + descr +
                         "', 'fortran_order': False, 'shape': (" + std::to_string(s.points()) +
                         ",), }";
    // numpy pads the header with blanks to a multiple of 64 bytes, then a newline.
    const std::size_t total = 10 + header.size() + 1;
    // The outer modulo gives no padding when total is already a multiple of 64. For three real
    // float64 samples the text has 57 characters, so total is 10 + 57 + 1 = 68; 60 blanks are
    // added and the data starts at byte 128.
    header.append((64 - total % 64) % 64, ' ');
    header += '\n';
    std::vector<std::uint8_t> out(kNpyMagic, kNpyMagic + 6);
    // Format version 1.0, whose length field has 2 bytes; this short header fits easily.
    out.push_back(1);
    out.push_back(0);
    putLe(out, header.size(), 2);
    out.insert(out.end(), header.begin(), header.end());
    // With int16 the unscaled values are rounded and saturated: 100.4 is stored as 100 and 40000
    // as 32767.
    const std::vector<std::uint8_t> body = encodeValues(s, Layout{e, false, 1.0, 0.0});
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// ---- WAV -------------------------------------------------------------------------------------

std::vector<Signal> parseWav(const std::string &name, const std::uint8_t *bytes, std::size_t size)
{
    // Walks the RIFF chunks until the data chunk, which must follow a fmt chunk, and returns one
    // signal. The overall RIFF size in bytes 4 to 7 is not consulted.
    if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
        fail(name, "not a WAV file (no RIFF/WAVE header)");
    std::size_t at = 12;
    bool haveFmt = false;
    int format = 0, channels = 0, bits = 0, align = 0;
    std::uint32_t rate = 0;
    // A chunk is a 4-byte name, a 4-byte length and its body. The condition keeps the 8 header
    // bytes inside the input, so size - body cannot wrap below.
    while (at + 8 <= size) {
        const std::uint8_t *c = bytes + at;
        std::size_t len = getLe32(c + 4);
        const std::size_t body = at + 8;
        if (std::memcmp(c, "fmt ", 4) == 0) {
            if (len < 16 || len > size - body)
                fail(name, "truncated WAV fmt chunk");
            format = getLe16(bytes + body);
            channels = getLe16(bytes + body + 2);
            rate = getLe32(bytes + body + 4);
            align = getLe16(bytes + body + 12);
            bits = getLe16(bytes + body + 14);
            if (format == 0xFFFE) {
                // The 16-byte sub-format GUID starts at offset 24 of the chunk body, so the chunk
                // needs 40 bytes to hold it.
                if (len < 40)
                    fail(name, "truncated WAV fmt chunk (extensible format)");
                format = getLe16(bytes + body + 24);  // the sub-format GUID's first bytes
            }
            haveFmt = true;
        } else if (std::memcmp(c, "data", 4) == 0) {
            if (!haveFmt)
                fail(name, "WAV data chunk before its fmt chunk");
            const bool pcm16 = format == 1 && bits == 16;
            const bool float32 = format == 3 && bits == 32;
            const bool float64 = format == 3 && bits == 64;
            if (!pcm16 && !float32 && !float64)
                fail(name, "unsupported WAV encoding: " +
                               std::string(format == 1   ? "PCM"
                                           : format == 3 ? "IEEE float"
                                                         : "format " + std::to_string(format)) +
                               " of " + std::to_string(bits) +
                               " bits (16-bit PCM or 32-bit float are read)");
            if (channels != 1 && channels != 2)
                fail(name, "WAV file of " + std::to_string(channels) +
                               " channels (1, real, or 2, I/Q, are read)");
            // For two 16-bit channels the alignment must be 2 * 16 / 8 = 4. This ensures that
            // samples are packed without gaps, as decode assumes.
            if (align != channels * bits / 8)
                fail(name, "WAV block alignment " + std::to_string(align) + " does not match " +
                               std::to_string(channels) + " channels of " + std::to_string(bits) +
                               " bits");
            // Streams that could not seek back leave the length unknown.
            if (len == 0xFFFFFFFFu || (len == 0 && size > body))
                len = size - body;
            if (len > size - body)
                fail(name, "truncated WAV data: the data chunk declares " + std::to_string(len) +
                               " bytes, " + std::to_string(size - body) + " present");
            Signal s;
            const Layout L = iqLayout(pcm16     ? Encoding::S16
                                      : float32 ? Encoding::F32
                                                : Encoding::F64);
            decode(name, bytes + body, len, L, channels == 2, "WAV", s);
            // A stored rate of 0 leaves the sample rate unknown.
            if (rate > 0)
                s.setRate(rate);
            return {s};
        }
        // A chunk other than fmt or data that claims more than what is left ends the search, and
        // the error below follows.
        if (len > size - body)
            break;
        // Chunk bodies are padded to an even length, and the pad byte is not part of len: a body
        // of 5 bytes at 44 puts the next chunk at 50.
        at = body + len + (len & 1);
    }
    fail(name, haveFmt ? "WAV file without a data chunk" : "WAV file without a fmt chunk");
}

// Writes float32 unless 16-bit PCM is asked for. A signal without a known sample rate is refused,
// since the header has to state one.
std::vector<std::uint8_t> encodeWav(const Signal &s, Encoding e)
{
    if (e == Encoding::Default)
        e = Encoding::F32;
    if (e != Encoding::F32 && e != Encoding::S16)
        throw Error("wav: 16-bit PCM or 32-bit float only");
    if (!s.hasRate)
        throw Error("wav: the sample rate is unknown (give --rate)");
    // The header stores whole hertz in 32 bits, so the rate is rounded first. The negated range
    // test also refuses not-a-number.
    const double rate = std::round(s.rate());
    if (!(rate >= 1.0 && rate <= 4294967295.0))
        throw Error("wav: the sample rate " + std::to_string(s.rate()) +
                    " Hz cannot be stored (1 ... 4294967295 Hz; give --rate)");
    const int channels = s.complex ? 2 : 1, bits = e == Encoding::S16 ? 16 : 32;
    const bool pcm = e == Encoding::S16;
    const std::vector<std::uint8_t> body = encodeValues(s, iqLayout(e));
    // The reserve of 64 bytes covers the headers, at most 58 bytes in all, so the RIFF size below
    // still fits its 4-byte field.
    if (body.size() > 0xFFFFFFFFu - 64)
        throw Error("wav: too much data for one RIFF file (4 GiB)");
    std::vector<std::uint8_t> out;
    // PCM uses the basic 16-byte fmt chunk. Float adds a 2-byte extension length and a 12-byte
    // fact chunk: 8 bytes of header and a 4-byte sample count.
    const std::size_t fmtLen = pcm ? 16 : 18, factLen = pcm ? 0 : 12;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // Counts everything after this field: "WAVE", the fmt header and body, the fact chunk, the
    // data header, the body and its padding. Three 16-bit I/Q samples have 12 bytes of data, so
    // the field is 4 + 8 + 16 + 0 + 8 + 12 = 48 in a file of 56 bytes.
    putLe(out, 4 + 8 + fmtLen + factLen + 8 + body.size() + (body.size() & 1), 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    putLe(out, fmtLen, 4);
    putLe(out, pcm ? 1 : 3, 2);
    putLe(out, static_cast<std::uint64_t>(channels), 2);
    putLe(out, static_cast<std::uint64_t>(rate), 4);
    // Bytes per second, computed in 64 bits: 48000 * 2 * 16 / 8 = 192000.
    putLe(out, static_cast<std::uint64_t>(rate) * channels * bits / 8, 4);
    putLe(out, static_cast<std::uint64_t>(channels * bits / 8), 2);
    putLe(out, static_cast<std::uint64_t>(bits), 2);
    if (!pcm) {
        putLe(out, 0, 2);  // no extension
        out.insert(out.end(), {'f', 'a', 'c', 't'});
        putLe(out, 4, 4);
        // The fact chunk counts samples per channel, so an I/Q pair counts once.
        putLe(out, s.points(), 4);
    }
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    putLe(out, body.size(), 4);
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() & 1)
        out.push_back(0);
    return out;
}

// ---- SigMF -----------------------------------------------------------------------------------

struct SigmfType {
    // From the first letter of the datatype, 'c' or 'r'; the rest of the name sets the layout.
    bool complex;
    Layout layout;
};

// A SigMF datatype: [rc](f64|f32|i16|i8|u8)(_le|_be); 8-bit types carry no byte order.
bool sigmfType(const std::string &t, SigmfType &out)
{
    // The shortest datatypes, such as "cu8", have three characters. On a false return out is
    // untouched, so parseFormat can try a second spelling with the same variable.
    if (t.size() < 3 || (t[0] != 'r' && t[0] != 'c'))
        return false;
    std::string body = t.substr(1);
    bool big = false;
    // A multi-byte type without a suffix is accepted and read as little-endian.
    if (endsWith(body, "_le")) {
        body.resize(body.size() - 3);
    } else if (endsWith(body, "_be")) {
        body.resize(body.size() - 3);
        big = true;
    }
    Encoding e;
    if (body == "f64")
        e = Encoding::F64;
    else if (body == "f32")
        e = Encoding::F32;
    else if (body == "i16")
        e = Encoding::S16;
    else if (body == "i8")
        e = Encoding::S8;
    else if (body == "u8")
        e = Encoding::U8;
    else
        return false;
    // body is shorter than t without its first letter exactly when a byte-order suffix was cut
    // off.
    if (sizeOf(e) == 1 && body.size() != t.size() - 1)
        return false;  // "ci8_le" is not a datatype
    // Integer types get the I/Q scaling, so ci16_le reads like a cs16 file.
    out = {t[0] == 'c', iqLayout(e, big)};
    return true;
}

// The inverse of sigmfType. Default is named f32, matching what encode writes for it; if the two
// differed, the metadata would misdescribe the data file.
std::string sigmfTypeName(bool complex, Encoding e, bool big)
{
    std::string n = complex ? "c" : "r";
    switch (e) {
    case Encoding::Default:
    case Encoding::F32:
        n += "f32";
        break;
    case Encoding::F64:
        n += "f64";
        break;
    case Encoding::S16:
        n += "i16";
        break;
    case Encoding::U8:
        return n + "u8";
    case Encoding::S8:
        return n + "i8";
    }
    return n + (big ? "_be" : "_le");
}

// BASE of BASE.sigmf-meta, BASE.sigmf-data or BASE.
std::string sigmfBase(const std::string &path)
{
    // The extension is matched without regard to case, but the base keeps its own spelling:
    // "Rec.SIGMF-META" gives "Rec". Any other path is returned unchanged.
    for (const char *ext : {".sigmf-meta", ".sigmf-data"})
        if (endsWith(lower(path), ext))
            return path.substr(0, path.size() - std::strlen(ext));
    return path;
}

std::vector<Signal> parseSigmf(const std::string &metaName, const std::uint8_t *bytes,
                               std::size_t size, const std::vector<std::uint8_t> *given)
{
    // Checks the metadata first, then decodes the samples, taken from given or, when that is null,
    // from the data file beside the metadata.
    nlohmann::json meta;
    try {
        meta = nlohmann::json::parse(bytes, bytes + size);
    } catch (const nlohmann::json::exception &e) {
        fail(metaName, std::string("malformed SigMF metadata (JSON): ") + e.what());
    }
    // Presence and type are tested before a value is used, because indexing a const json object
    // with a missing key is undefined in nlohmann::json.
    if (!meta.is_object() || !meta.contains("global") || !meta["global"].is_object())
        fail(metaName, "SigMF metadata without a \"global\" object");
    const nlohmann::json &g = meta["global"];
    if (!g.contains("core:datatype"))
        fail(metaName, "SigMF metadata without core:datatype");
    if (!g["core:datatype"].is_string())
        fail(metaName, "SigMF core:datatype is not a string");
    const std::string type = g["core:datatype"].get<std::string>();
    SigmfType t;
    if (!sigmfType(type, t))
        fail(metaName, "unsupported SigMF datatype '" + type +
                           "' (cf32, cf64, ci16, ci8, cu8 and their real r... forms)");
    // A recording that does not state its channels is taken as having one.
    if (g.contains("core:num_channels") && !(g["core:num_channels"].is_number_integer() &&
                                             g["core:num_channels"].get<long long>() == 1))
        fail(metaName, "SigMF recording of several channels (one is read)");
    Signal s;
    if (g.contains("core:sample_rate")) {
        const nlohmann::json &r = g["core:sample_rate"];
        // Written as !(rate > 0) so that not-a-number is refused along with zero and negative
        // rates; infinity needs the separate test.
        if (!r.is_number() || !(r.get<double>() > 0.0) || !std::isfinite(r.get<double>()))
            fail(metaName, "SigMF core:sample_rate is not a positive number");
        s.setRate(r.get<double>());
    }
    if (meta.contains("captures")) {
        const nlohmann::json &caps = meta["captures"];
        if (!caps.is_array())
            fail(metaName, "SigMF \"captures\" is not an array");
        // The first capture alone supplies the centre frequency. An empty list or a capture
        // without a frequency is valid and leaves it unknown.
        if (!caps.empty()) {
            const nlohmann::json &c0 = caps[0];
            if (!c0.is_object())
                fail(metaName, "SigMF captures[0] is not an object");
            if (c0.contains("core:frequency")) {
                if (!c0["core:frequency"].is_number())
                    fail(metaName, "SigMF captures[0].core:frequency is not a number");
                s.center = c0["core:frequency"].get<double>();
                s.hasCenter = true;
            }
        }
    }
    // Holds the samples when they are read here; data points to it or to the caller's bytes, so it
    // must live until decode is done.
    std::vector<std::uint8_t> own;
    const std::vector<std::uint8_t> *data = given;
    std::string dataName = sigmfBase(metaName) + ".sigmf-data";
    if (data == nullptr) {
        // The standard input has no name from which to derive that of the data file.
        if (metaName == "-")
            fail(metaName, "SigMF metadata from the standard input: give the .sigmf-meta file");
        own = readFile(dataName);
        data = &own;
    }
    // Errors name the data file if it was read here, otherwise the metadata whose samples the
    // caller supplied.
    decode(given ? metaName : dataName, data->data(), data->size(), t.layout, t.complex,
           type.c_str(), s);
    return {s};
}

// ---- detection -------------------------------------------------------------------------------

bool dspMagic(const std::uint8_t *p, std::size_t n)
{
    if (n < 4)
        return false;
    const std::uint32_t m = getLe32(p);
    // The last three words are the first three with their bytes reversed, so a header in either
    // byte order is recognised on any host.
    for (std::uint32_t w :
         {0xEB0330BEu, 0xEB0110BEu, 0xEB0220BEu, 0xBE3003EBu, 0xBE1001EBu, 0xBE2002EBu})
        if (m == w)
            return true;
    return false;
}

// Recognises a file by its first bytes; Auto means that no signature matched. RIFF alone is not
// enough, as other kinds of file share it, so the WAVE mark at byte 8 is required too.
Form magicForm(const std::uint8_t *p, std::size_t n)
{
    if (n >= 6 && std::memcmp(p, kNpyMagic, 6) == 0)
        return Form::Npy;
    if (n >= 12 && std::memcmp(p, "RIFF", 4) == 0 && std::memcmp(p + 8, "WAVE", 4) == 0)
        return Form::Wav;
    if (dspMagic(p, n))
        return Form::Dsp;
    return Form::Auto;
}

// The caller's values replace those found in the file. A rate of 0 or less means none was given;
// the centre needs its own flag because 0 Hz is a valid centre.
void applyOptions(std::vector<Signal> &all, const ReadOptions &o)
{
    for (Signal &s : all) {
        if (o.rate > 0)
            s.setRate(o.rate);
        if (o.hasCenter) {
            s.center = o.center;
            s.hasCenter = true;
        }
    }
}

}  // namespace

// ---- public ----------------------------------------------------------------------------------

const char *formNames()
{
    // Kept by hand, apart from kForms: a new form or storage option must be added here as well to
    // show up in the messages of parseFormat.
    return "binary, text, summary, cf32, cf64, cs16, cu8, cs8, sigmf[:DATATYPE], npy[:DTYPE], "
           "wav[:pcm16|float32], csv";
}

const char *formName(Form form)
{
    for (const FormEntry &e : kForms)
        if (e.form == form)
            return e.name;
    return "auto";
}

// Parses FORM or FORM:STORAGE without regard to case. "wav:pcm16" gives Wav with S16, while plain
// "wav" leaves the encoding at its default for the encoder to choose. An unknown form or storage
// name throws.
Format parseFormat(const std::string &text)
{
    const std::size_t colon = text.find(':');
    const std::string head = lower(text.substr(0, colon));
    const std::string sub = colon == std::string::npos ? "" : lower(text.substr(colon + 1));
    Format f;
    for (const FormEntry &e : kForms)
        if (head == e.name)
            f.form = e.form;
    if (f.form == Form::Auto)
        throw Error("unknown form '" + text + "' (" + formNames() + ")");
    if (colon == std::string::npos)
        return f;
    // Stays false for a storage name given to a form that takes none, so "csv:float32" is refused.
    bool ok = false;
    if (f.form == Form::Sigmf) {
        SigmfType t;
        // The real or complex prefix is taken from the signal; the rest sets the storage.
        if (sigmfType(sub, t) || sigmfType("c" + sub, t)) {
            f.encoding = t.layout.encoding;
            f.bigEndian = t.layout.bigEndian;
            ok = true;
        }
    } else if (f.form == Form::Npy) {
        // Real and complex names share an encoding because the signal decides which is written:
        // "npy:float64" with a complex signal gives complex128.
        static const struct {
            const char *name;
            Encoding e;
        } kNames[] = {{"float64", Encoding::F64},
                      {"complex128", Encoding::F64},
                      {"float32", Encoding::F32},
                      {"complex64", Encoding::F32},
                      {"int16", Encoding::S16}};
        for (const auto &n : kNames)
            if (sub == n.name) {
                f.encoding = n.e;
                ok = true;
            }
    } else if (f.form == Form::Wav) {
        if (sub == "pcm16" || sub == "float32") {
            f.encoding = sub == "pcm16" ? Encoding::S16 : Encoding::F32;
            ok = true;
        }
    }
    if (!ok)
        throw Error("unknown form '" + text + "' (" + formNames() + ")");
    return f;
}

Form formOfName(const std::string &path)
{
    static const struct {
        const char *ext;
        Form form;
    } kExts[] = {
        {".cf32", Form::Cf32},        {".fc32", Form::Cf32},   {".cfile", Form::Cf32},
        {".cf64", Form::Cf64},        {".cs16", Form::Cs16},   {".sc16", Form::Cs16},
        {".cu8", Form::Cu8},          {".cs8", Form::Cs8},     {".sigmf-meta", Form::Sigmf},
        {".sigmf-data", Form::Sigmf}, {".sigmf", Form::Sigmf}, {".npy", Form::Npy},
        {".wav", Form::Wav},          {".csv", Form::Csv}};
    // Lowering the path once makes the match independent of case, so "REC.CF32" is found too.
    const std::string l = lower(path);
    for (const auto &e : kExts)
        if (endsWith(l, e.ext))
            return e.form;
    return Form::Auto;
}

Form detectForm(const std::string &path, const std::uint8_t *head, std::size_t size)
{
    const Form named = formOfName(path);
    if (isRaw(named))
        return named;
    const Form magic = magicForm(head, size);
    if (magic != Form::Auto)
        return magic;
    if (named != Form::Auto)
        return named;
    if (size > 0 && looksBinary(head, size))
        return Form::Auto;
    return classifyText(head, size) == TextKind::Columns ? Form::Csv : Form::DspText;
}

std::vector<Signal> parseSignals(const std::string &name, const std::uint8_t *bytes,
                                 std::size_t size, const ReadOptions &options,
                                 const std::vector<std::uint8_t> *sigmfData)
{
    // Settles the form, hands the bytes to its reader and applies the options last, so that they
    // override what the file says. sigmfData may be null; parseSigmf then reads the data file
    // itself.
    Form form = options.from;
    if (form == Form::Auto) {
        form = detectForm(name, bytes, size);
        if (form == Form::Auto)
            fail(name, "not a recognised format (no header that says what it holds); raw I/Q "
                       "samples need --from cf32, cf64, cs16, cu8 or cs8");
        // detectForm cannot report two bare columns, so the text is classified again here and
        // refused before the dsp reader would take it.
        if (form == Form::DspText && classifyText(bytes, size) == TextKind::TwoBare)
            fail(name, kTwoColumnHint);
    } else if (isRaw(form)) {
        // A header decoded as samples would give plausible but wrong values, so an explicit raw
        // form is refused for .npy and WAV files. The dsp signature does not stop the read.
        const Form magic = magicForm(bytes, size);
        if (magic == Form::Npy || magic == Form::Wav)
            fail(name, std::string("is a ") + formName(magic) + " file, not raw " + formName(form) +
                           " samples (leave out --from)");
    }
    std::vector<Signal> all;
    switch (form) {
    case Form::Dsp:
    case Form::DspText:
        all = parseDsp(name, bytes, size);
        break;
    case Form::Summary:
        fail(name, "the summary form is written only");
    case Form::Cf32:
    case Form::Cf64:
    case Form::Cs16:
    case Form::Cu8:
    case Form::Cs8: {
        Signal s;
        // Raw forms are read as I/Q pairs, so a file with an odd count of numbers is refused by
        // decode.
        decode(name, bytes, size, rawLayout(form), true, formName(form), s);
        all.push_back(std::move(s));
        break;
    }
    case Form::Sigmf:
        if (endsWith(lower(name), ".sigmf"))
            fail(name, "SigMF archives (.sigmf) are not read: extract the .sigmf-meta and "
                       ".sigmf-data files (tar xf)");
        all = parseSigmf(name, bytes, size, sigmfData);
        break;
    case Form::Npy:
        all = parseNpy(name, bytes, size);
        break;
    case Form::Wav:
        all = parseWav(name, bytes, size);
        break;
    case Form::Csv:
        // Two columns without a header are accepted only if the caller named CSV, not if it was
        // detected.
        all = parseColumns(name, bytes, size, options.from == Form::Csv);
        break;
    case Form::Auto:
        break;
    }
    applyOptions(all, options);
    return all;
}

std::vector<Signal> readSignals(const std::string &path, const ReadOptions &options)
{
    std::string source = path;
    Form form = options.from;
    // A SigMF recording is read from its metadata, whichever of its two files was named.
    if (form == Form::Sigmf || (form == Form::Auto && formOfName(path) == Form::Sigmf)) {
        // "rec.sigmf-data" and, with an explicit form, plain "rec" both become "rec.sigmf-meta". A
        // ".sigmf" archive keeps its name so that parseSignals can refuse it with advice.
        if (!endsWith(lower(path), ".sigmf"))
            source = sigmfBase(path) + ".sigmf-meta";
        ReadOptions o = options;
        // The form is settled here, so that parseSignals does not detect it again.
        o.from = Form::Sigmf;
        const std::vector<std::uint8_t> bytes = readFile(source);
        return parseSignals(source, bytes.data(), bytes.size(), o);
    }
    const std::vector<std::uint8_t> bytes = readFile(path);
    return parseSignals(path, bytes.data(), bytes.size(), options);
}

Signal readSignal(const std::string &path, const ReadOptions &options)
{
    std::vector<Signal> all = readSignals(path, options);
    // Both an empty file and one with several vectors are refused, so a caller cannot lose vectors
    // unnoticed.
    if (all.size() != 1)
        fail(path, "expected one vector, found " + std::to_string(all.size()));
    return std::move(all.front());
}

// Turns one signal into the bytes of a file without touching the file system. For SigMF these are
// the samples alone; the metadata comes from sigmfMeta with the same Format.
std::vector<std::uint8_t> encode(const Signal &s, const Format &f)
{
    switch (f.form) {
    case Form::Dsp:
        return encodeDsp({&s}, DSPF_BINARY | f.dspModifiers);
    case Form::DspText:
        return encodeDsp({&s}, DSPF_TEXT | f.dspModifiers);
    case Form::Summary:
        return encodeDsp({&s}, DSPF_SUMMARY | f.dspModifiers);
    case Form::Cf32:
    case Form::Cf64:
    case Form::Cs16:
    case Form::Cu8:
    case Form::Cs8: {
        // Raw I/Q is complex: a real signal is written with imaginary parts 0.
        if (s.complex)
            return encodeValues(s, rawLayout(f.form));
        // The real samples 1, 2 become the values 1, 0, 2, 0. In cu8 the zero imaginary part is
        // stored as 128.
        Signal c;
        c.complex = true;
        c.data.reserve(2 * s.data.size());
        for (double x : s.data) {
            c.data.push_back(x);
            c.data.push_back(0.0);
        }
        return encodeValues(c, rawLayout(f.form));
    }
    case Form::Sigmf:
        // The default of F32 has to agree with sigmfTypeName.
        return encodeValues(
            s, iqLayout(f.encoding == Encoding::Default ? Encoding::F32 : f.encoding, f.bigEndian));
    case Form::Npy:
        return encodeNpy(s, f.encoding);
    case Form::Wav:
        return encodeWav(s, f.encoding);
    case Form::Csv:
        return encodeColumns(s);
    case Form::Auto:
        break;
    }
    throw Error("no output form given");
}

std::string sigmfMeta(const Signal &s, const Format &f)
{
    // ordered_json writes the keys in the order they are set here.
    nlohmann::ordered_json g;
    g["core:datatype"] = sigmfTypeName(s.complex, f.encoding, f.bigEndian);
    g["core:version"] = "1.0.0";
    if (s.hasRate)
        g["core:sample_rate"] = s.rate();
    g["core:recorder"] = "dspvec";
    nlohmann::ordered_json cap;
    cap["core:sample_start"] = 0;
    // The centre frequency belongs to the capture, which is where parseSigmf looks for it.
    if (s.hasCenter)
        cap["core:frequency"] = s.center;
    nlohmann::ordered_json meta;
    meta["global"] = g;
    // The explicit array() makes the list one capture object inside an array, the shape that
    // parseSigmf requires.
    meta["captures"] = nlohmann::ordered_json::array({cap});
    meta["annotations"] = nlohmann::ordered_json::array();
    return meta.dump(2) + "\n";
}

// A new or regular file is written to a temporary file beside it and then renamed over the target,
// so a reader sees the old contents or the complete new ones, and a failed write leaves the old
// file in place. The standard output, devices and pipes are written directly.
void writeFileAtomically(const std::string &path, const std::vector<std::uint8_t> &bytes)
{
    auto writeAll = [&](FILE *f) {
        const bool ok =
            bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        // The flush comes first so that it runs in any case and errors held back by buffering show
        // up here.
        return std::fflush(f) == 0 && ok && std::ferror(f) == 0;
    };
    if (path == "-") {
        if (!writeAll(stdout))
            throw Error("write error on '-': " + std::string(std::strerror(errno)));
        return;
    }
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        // A device or a pipe cannot be replaced: write it in place.
        if (S_ISDIR(st.st_mode))
            throw Error("cannot create '" + path + "': Is a directory");
        FILE *f = std::fopen(path.c_str(), "wb");
        if (f == nullptr)
            throw Error("cannot create '" + path + "': " + std::strerror(errno));
        bool ok = writeAll(f);
        // Taken before fclose, which may change errno.
        const int err = errno;
        ok = std::fclose(f) == 0 && ok;
        if (!ok)
            throw Error("write error on '" + path + "': " + std::strerror(err));
        return;
    }
    // The temporary file must be in the target's directory, since rename does not work across file
    // systems. "out/a.npy" gives the pattern "out/.a.npy.tmpXXXXXX".
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string tmp = (slash == std::string::npos ? "" : dir) + "." + base + ".tmpXXXXXX";
    // mkstemp replaces the X characters in place, so it needs a writable, terminated copy; the
    // name actually used is read back from it below.
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0)
        throw Error("cannot create '" + path + "': " + std::strerror(errno));
    tmp = name.data();
    // mkstemp makes the file private; a written file gets the usual mode.
    const mode_t mask = umask(0);
    // The mask can be read only by setting it, so the old one goes back at once. With a mask of
    // 022 the file gets mode 0644, set before the rename makes it visible.
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    FILE *f = fdopen(fd, "wb");
    if (f == nullptr) {
        const int err = errno;
        // Without a stream nothing else owns the descriptor, so it is closed here by hand.
        close(fd);
        unlink(tmp.c_str());
        throw Error("cannot create '" + path + "': " + std::strerror(err));
    }
    // writeAll must flush before fsync, which covers just the data that has left the stdio buffer.
    // Syncing before the rename keeps the new name from pointing at data not yet written.
    bool ok = writeAll(f) && fsync(fd) == 0;
    int err = errno;
    // The close runs even after a failed write, and it must succeed before the rename is tried.
    ok = std::fclose(f) == 0 && ok;
    if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    // The temporary file is removed on any failure. A failed step may have left err at 0, for
    // which strerror would describe a success, so EIO stands in.
    if (!ok) {
        unlink(tmp.c_str());
        throw Error("write error on '" + path + "': " + std::strerror(err ? err : EIO));
    }
}

namespace {

// Declared ahead because writeSignals wraps this function to complete its error messages.
void writeSignalsNamed(const std::string &path, const std::vector<const Signal *> &signals,
                       const Format &format);

}  // namespace

void writeSignals(const std::string &path, const std::vector<const Signal *> &signals,
                  const Format &format)
{
    try {
        writeSignalsNamed(path, signals, format);
    } catch (const Error &e) {
        // Errors of the atomic write already name the file; an encoder's say what failed.
        const std::string m = e.what();
        // The bare throw passes the original exception on, so a message that already holds the
        // path does not get it twice.
        if (m.find(path) != std::string::npos)
            throw;
        throw Error((path == "-" ? std::string("standard output") : path) + ": " + m);
    }
}

namespace {

void writeSignalsNamed(const std::string &path, const std::vector<const Signal *> &signals,
                       const Format &format)
{
    // The three dsp forms take any number of vectors in one file, including none; the others take
    // exactly one.
    const Form form = format.form;
    if (form == Form::Dsp || form == Form::DspText || form == Form::Summary) {
        const unsigned kind = form == Form::Dsp       ? DSPF_BINARY
                              : form == Form::DspText ? DSPF_TEXT
                                                      : DSPF_SUMMARY;
        writeFileAtomically(path, encodeDsp(signals, kind | format.dspModifiers));
        return;
    }
    // This also rejects an empty list, which front() below must not be given.
    if (signals.size() != 1)
        throw Error(std::string("the ") + formName(form) + " form holds one vector, " +
                    std::to_string(signals.size()) +
                    " were given (write them to separate files, or use -t binary)");
    const Signal &s = *signals.front();
    if (form != Form::Sigmf) {
        writeFileAtomically(path, encode(s, format));
        return;
    }
    if (path == "-")
        throw Error("a SigMF recording is two files: give -o NAME.sigmf-meta");
    // "rec.sigmf", "rec.sigmf-meta" and "rec.sigmf-data" all give the base "rec", from which both
    // file names are made. The 6 is the length of ".sigmf".
    const std::string base =
        endsWith(lower(path), ".sigmf") ? path.substr(0, path.size() - 6) : sigmfBase(path);
    // Built before either file is written, so a failure here changes nothing on disk.
    const std::string meta = sigmfMeta(s, format);
    // The data first: the metadata names a recording only once its samples are in place.
    writeFileAtomically(base + ".sigmf-data", encode(s, format));
    writeFileAtomically(base + ".sigmf-meta", std::vector<std::uint8_t>(meta.begin(), meta.end()));
}

}  // namespace

void writeSignal(const std::string &path, const Signal &signal, const Format &format)
{
    writeSignals(path, {&signal}, format);
}

void toVector(const Signal &s, dsp_vector *v)
{
    // v must already be initialised, and the caller destroys it afterwards. The shape is set
    // before dsp_alloc because the copy below needs room for one double per point, or two when
    // complex. Of the signal's other fields only delta is carried over.
    v->points = static_cast<int>(s.points());
    v->complex = s.complex ? 1 : 0;
    v->delta = s.delta;
    if (dsp_alloc(v) != 0)
        throw Error("out of memory for " + std::to_string(s.points()) + " samples");
    if (!s.data.empty())
        std::memcpy(v->data, s.data.data(), s.data.size() * sizeof(double));
}

// Copies the samples, so v may be reused or destroyed afterwards. Besides them only the complex
// flag and delta are taken over.
Signal fromVector(const dsp_vector *v)
{
    Signal s;
    s.complex = v->complex != 0;
    s.delta = v->delta;
    // A negative point count is treated as 0 and gives an empty signal; the conversion to an
    // unsigned size would otherwise make it huge.
    const std::size_t n = static_cast<std::size_t>(std::max(v->points, 0)) * (s.complex ? 2 : 1);
    if (n > 0)
        s.data.assign(v->data, v->data + n);
    return s;
}

}  // namespace rfio
