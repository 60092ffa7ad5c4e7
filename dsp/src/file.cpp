// Vector files: the binary form (three magic words in either byte order, 4- or 8-byte values),
// the "#DSP" text form and the one-line summary, on C standard-library streams.
//
// The reader faces files from outside. It never trusts a declared length: storage grows only as
// values actually arrive, so a header that claims two billion points costs at most one chunk of
// storage before the short read is noticed. Numbers are formatted and parsed with
// <charconv>, so an application that switched LC_NUMERIC to a decimal comma still writes and
// reads files that other machines understand.
#include "dsp_internal.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kMagicCurrent = 0xEB0330BEu;  // with the element-size word
constexpr uint32_t kMagicDouble = 0xEB0110BEu;   // older: doubles, no element-size word
constexpr uint32_t kMagicFloat = 0xEB0220BEu;    // older: floats, no element-size word
constexpr uint32_t kSizeWord = 1032;             // 0x408: the low byte is the value size

constexpr char kTitle[] = "#DSP ASCII data from zuzaru package\n";
constexpr char kKeyPoints[] = "#DSP points = ";
constexpr char kKeyComplex[] = "#DSP complex = ";
constexpr char kKeyType[] = "#DSP type = ";
constexpr char kKeyDelta[] = "#DSP delta = ";

constexpr int kSummaryMax = 32;       // samples shown by the summary
constexpr size_t kCommentMax = 255;   // characters of a comment line that are matched
constexpr size_t kTokenMax = 1024;    // longest value token the text reader accepts
constexpr long long kGrowMin = 1024;  // storage grows in multiples of this many doubles

FILE *as_file(void *stream) { return static_cast<FILE *>(stream); }

// ---- writing ---------------------------------------------------------------------------------

// Appends the "%.16g" form of x (C locale) to out; returns the characters written.
size_t format_g16(char *out, size_t room, double x)
{
    auto r = std::to_chars(out, out + room, x, std::chars_format::general, 16);
    return static_cast<size_t>(r.ptr - out);
}

void put_text(FILE *f, const char *s, size_t n) { std::fwrite(s, 1, n, f); }
void put_text(FILE *f, const char *s) { put_text(f, s, std::strlen(s)); }

// A summary number: "%.0f" for 9999 <= |x| <= 999999999, else "%.4g" (NaN included).
void put_summary_number(FILE *f, double x)
{
    char buf[40];
    const double a = std::fabs(x);
    std::to_chars_result r;
    if (a >= 9999.0 && a <= 999999999.0)
        r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 0);
    else
        r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 4);
    put_text(f, buf, static_cast<size_t>(r.ptr - buf));
}

[[nodiscard]] int write_binary(const dsp_vector *v, FILE *f, bool header, bool values)
{
    if (header) {
        const uint32_t magic = kMagicCurrent;
        const uint32_t size_word = kSizeWord;
        const int32_t points = v->points;
        const int32_t complex = v->complex ? 1 : 0;
        const double delta = v->delta;
        if (std::fwrite(&magic, sizeof magic, 1, f) != 1 ||
            std::fwrite(&size_word, sizeof size_word, 1, f) != 1 ||
            std::fwrite(&points, sizeof points, 1, f) != 1 ||
            std::fwrite(&complex, sizeof complex, 1, f) != 1 ||
            std::fwrite(&delta, sizeof delta, 1, f) != 1)
            return -1;
    }
    const size_t n = static_cast<size_t>(dsp::need_doubles(v));
    if (values && n > 0 && std::fwrite(v->data, sizeof(double), n, f) != n)
        return -1;
    return 0;
}

void write_text(const dsp_vector *v, FILE *f, bool header, bool values)
{
    char line[96];
    if (header) {
        put_text(f, kTitle);
        std::fprintf(f, "%s%ld\n", kKeyPoints, static_cast<long>(v->points));
        std::fprintf(f, "%s%d\n", kKeyComplex, v->complex ? 1 : 0);
        std::fprintf(f, "%s%lu\n", kKeyType, static_cast<unsigned long>(sizeof(double)));
        put_text(f, kKeyDelta);
        size_t k = format_g16(line, sizeof line - 1, v->delta);
        line[k++] = '\n';
        put_text(f, line, k);
    }
    if (!values)
        return;
    const int n = dsp::points_of(v);
    const double *d = v->data;
    for (int i = 0; i < n; ++i) {
        size_t k;
        if (v->complex) {
            k = format_g16(line, 40, d[2 * i]);
            line[k++] = ' ';
            k += format_g16(line + k, 40, d[2 * i + 1]);
        } else {
            k = format_g16(line, 40, d[i]);
        }
        line[k++] = '\n';
        put_text(f, line, k);
    }
}

void write_summary(const dsp_vector *v, FILE *f, bool header, bool values)
{
    const int n = dsp::points_of(v);
    if (header) {
        put_text(f, "[");
        put_summary_number(f, v->points);
        put_text(f, "/");
        put_summary_number(f, v->delta);
        put_text(f, "]");
        if (values && n > 0)
            put_text(f, " ");
    }
    if (values) {
        const int shown = std::min(n, kSummaryMax);
        for (int i = 0; i < shown; ++i) {
            if (i > 0)
                put_text(f, " ");
            if (v->complex) {
                put_summary_number(f, v->data[2 * i]);
                put_text(f, ",");
                put_summary_number(f, v->data[2 * i + 1]);
            } else {
                put_summary_number(f, v->data[i]);
            }
        }
        if (n > kSummaryMax)
            put_text(f, " ...");
    }
    put_text(f, "\n");
}

// ---- storage ---------------------------------------------------------------------------------

// Ensures room for `need` doubles in v, keeping the first `keep` doubles. Storage grows
// geometrically in multiples of kGrowMin, but never beyond `limit` doubles (the most the caller
// can still fill), so it tracks the data that has actually arrived. v is handled as a real
// vector of doubles here; the caller sets points and kind at the end.
[[nodiscard]] bool ensure_room(dsp_vector *v, long long need, long long keep, long long limit)
{
    if (need <= v->allocated)
        return true;
    if (need > INT_MAX)
        return false;
    long long cap = std::max(need, 2LL * std::max(v->allocated, 0));
    cap = (cap + kGrowMin - 1) / kGrowMin * kGrowMin;
    cap = std::min({cap, limit, static_cast<long long>(INT_MAX)});
    cap = std::max(cap, need);
    v->complex = 0;
    v->points = static_cast<int>(cap);
    const int rc = keep > 0 ? dsp_realloc(v, static_cast<int>(keep), 0) : dsp_alloc(v);
    v->points = rc == 0 ? static_cast<int>(keep) : 0;  // the samples are lost on failure
    return rc == 0;
}

// ---- binary reading --------------------------------------------------------------------------

uint32_t swap32(uint32_t x) { return __builtin_bswap32(x); }

[[nodiscard]] bool read_u32(FILE *f, bool swap, uint32_t *out)
{
    uint32_t x;
    if (std::fread(&x, sizeof x, 1, f) != 1)
        return false;
    *out = swap ? swap32(x) : x;
    return true;
}

void swap_doubles(double *d, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        uint64_t u;
        std::memcpy(&u, d + i, sizeof u);
        u = __builtin_bswap64(u);
        std::memcpy(d + i, &u, sizeof u);
    }
}

float float_of(uint32_t bits)
{
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

[[nodiscard]] int read_binary(dsp_vector *v, FILE *f)
{
    uint32_t magic;
    if (!read_u32(f, false, &magic))
        return -1;
    const bool swap = magic == swap32(kMagicCurrent) || magic == swap32(kMagicDouble) ||
                      magic == swap32(kMagicFloat);
    if (swap)
        magic = swap32(magic);
    int size;
    if (magic == kMagicCurrent) {
        uint32_t word;
        if (!read_u32(f, swap, &word))
            return -1;
        size = static_cast<int>(word & 0xffu);
    } else if (magic == kMagicDouble) {
        size = 8;
    } else if (magic == kMagicFloat) {
        size = 4;
    } else {
        return -1;
    }
    uint32_t points_word, complex_word;
    if (!read_u32(f, swap, &points_word) || !read_u32(f, swap, &complex_word))
        return -1;
    if (size != 8 && size != 4)
        return -1;
    double delta;
    if (size == 8) {
        uint64_t bits;
        if (std::fread(&bits, sizeof bits, 1, f) != 1)
            return -1;
        if (swap)
            bits = __builtin_bswap64(bits);
        std::memcpy(&delta, &bits, sizeof delta);
    } else {
        uint32_t bits;
        if (!read_u32(f, swap, &bits))
            return -1;
        delta = float_of(bits);
    }
    // A negative count holds no values and reads as an empty vector.
    const long long points =
        std::max(0LL, static_cast<long long>(static_cast<int32_t>(points_word)));
    const bool complex = complex_word != 0;
    const long long total = complex ? 2 * points : points;
    if (total > INT_MAX)
        return -1;
    v->delta = delta;

    long long have = 0;  // doubles read so far
    while (have < total) {
        if (!ensure_room(v, have + 1, have, total))
            return -1;
        long long want = std::min(total, static_cast<long long>(v->allocated)) - have;
        double *dst = v->data + have;
        if (size == 8) {
            const size_t got = std::fread(dst, sizeof(double), static_cast<size_t>(want), f);
            if (swap)
                swap_doubles(dst, got);
            have += static_cast<long long>(got);
            if (got != static_cast<size_t>(want))
                break;
        } else {
            uint32_t buf[1024];
            bool short_read = false;
            while (want > 0 && !short_read) {
                const size_t m = static_cast<size_t>(std::min<long long>(want, 1024));
                const size_t got = std::fread(buf, sizeof buf[0], m, f);
                for (size_t i = 0; i < got; ++i)
                    dst[i] = float_of(swap ? swap32(buf[i]) : buf[i]);
                dst += got;
                have += static_cast<long long>(got);
                want -= static_cast<long long>(got);
                short_read = got != m;
            }
            if (short_read)
                break;
        }
        v->points = static_cast<int>(have);
    }
    const int width = complex ? 2 : 1;
    v->complex = complex ? 1 : 0;
    v->points = static_cast<int>(have / width);
    return have == total ? 1 : -1;
}

// ---- text reading ----------------------------------------------------------------------------

bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
[[nodiscard]] int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
bool starts_with_nocase(const char *s, const char *word)
{
    for (; *word; ++s, ++word)
        if (std::tolower(static_cast<unsigned char>(*s)) != *word)
            return false;
    return true;
}

// Parses one value at the start of s (NUL-terminated, at most kTokenMax characters) the way the
// C conversion for a double reads it, without hexadecimal floating point: a decimal number, or
// "inf", "infinity", "nan", "nan(...)" in any case, with an optional sign. A number that reads
// as 0 and is directly followed by "x" and a hexadecimal digit continues with those digits as an
// unsigned integer (saturating), negated when the token began with '-': "0x1A" is 26 and
// "-0x1A" is -26. Returns the characters consumed, 0 when s does not start with a number.
size_t parse_value(const char *s, double *out)
{
    const char *p = s;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    if (starts_with_nocase(p, "inf")) {
        p += starts_with_nocase(p, "infinity") ? 8 : 3;
        *out = negative ? -HUGE_VAL : HUGE_VAL;
        return static_cast<size_t>(p - s);
    }
    if (starts_with_nocase(p, "nan")) {
        p += 3;
        if (*p == '(') {
            const char *q = p + 1;
            while (std::isalnum(static_cast<unsigned char>(*q)) || *q == '_')
                ++q;
            if (*q == ')')
                p = q + 1;
        }
        *out = negative ? -NAN : NAN;
        return static_cast<size_t>(p - s);
    }
    // Decimal syntax: digits [. digits] [e [sign] digits], at least one mantissa digit. The
    // decimal exponent of the leading digit is tracked so that out-of-range values become
    // infinity or zero as strtod would give them.
    const char *mantissa = p;
    long long magnitude = 0;  // position of the leading non-zero digit (10^(magnitude-1))
    bool nonzero = false;
    int digits = 0;
    for (; is_digit(*p); ++p, ++digits) {
        if (nonzero)
            ++magnitude;
        else if (*p != '0')
            nonzero = true, magnitude = 1;
    }
    if (*p == '.') {
        ++p;
        for (; is_digit(*p); ++p, ++digits)
            if (!nonzero) {
                if (*p != '0')
                    nonzero = true;
                else
                    --magnitude;
            }
    }
    if (digits == 0)
        return 0;
    if ((*p == 'e' || *p == 'E') &&
        (is_digit(p[1]) || ((p[1] == '+' || p[1] == '-') && is_digit(p[2])))) {
        const char *e = p + 1;
        const bool eneg = *e == '-';
        if (*e == '+' || *e == '-')
            ++e;
        long long exponent = 0;
        for (; is_digit(*e); ++e)
            exponent = std::min(exponent * 10 + (*e - '0'), 100000LL);
        magnitude += eneg ? -exponent : exponent;
        p = e;
    }
    double x = 0.0;
    auto r = std::from_chars(mantissa, p, x, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range)
        x = magnitude > 0 ? HUGE_VAL : 0.0;
    if (negative)
        x = -x;
    if (x == 0.0 && (*p == 'x' || *p == 'X') && hex_value(p[1]) >= 0) {
        unsigned long long u = 0;
        for (++p; hex_value(*p) >= 0; ++p) {
            const unsigned d = static_cast<unsigned>(hex_value(*p));
            u = u > (ULLONG_MAX - d) / 16 ? ULLONG_MAX : u * 16 + d;
        }
        x = static_cast<double>(u);
        if (negative)
            x = -x;
    }
    *out = x;
    return static_cast<size_t>(p - s);
}

// Matches a header key at the start of line, where each blank of the key stands for any run of
// white space (also none), as a scanf format does. Returns the rest of the line or null.
const char *match_key(const char *line, const char *key)
{
    const char *p = line;
    for (; *key; ++key) {
        if (*key == ' ') {
            while (is_space(static_cast<unsigned char>(*p)))
                ++p;
        } else if (*p++ != *key) {
            return nullptr;
        }
    }
    while (is_space(static_cast<unsigned char>(*p)))
        ++p;
    return p;
}

// A decimal integer with optional sign, saturating at the limits of long long.
[[nodiscard]] bool parse_integer(const char *s, long long *out)
{
    const bool negative = *s == '-';
    if (*s == '+' || *s == '-')
        ++s;
    if (!is_digit(*s))
        return false;
    long long x = 0;
    for (; is_digit(*s); ++s) {
        const int d = *s - '0';
        x = x > (LLONG_MAX - d) / 10 ? LLONG_MAX : x * 10 + d;
    }
    *out = negative ? -x : x;
    return true;
}

class TextReader {
public:
    TextReader(dsp_vector *v, FILE *f) : v_(v), f_(f) {}

    int read()
    {
        v_->complex = 0;
        v_->delta = 1.0;
        v_->points = 0;
        for (;;) {
            int c;
            do
                c = getc_unlocked(f_);
            while (is_space(c));
            if (c == EOF) {
                if (std::ferror(f_))
                    return -1;
                break;
            }
            seen_ = true;
            if (c == '#') {
                const bool last_header_line = comment();
                if (count_reached() && (count_ > 0 || last_header_line))
                    break;
                continue;
            }
            if (count_reached()) {
                // An empty vector whose header lacks the delta line: the value starts the next.
                if (std::ungetc(c, f_) == EOF)
                    return -1;
                break;
            }
            const int rc = value_token(c);
            if (rc != 0)
                return finish(rc);
            if (count_reached())
                break;
        }
        if (!seen_)
            return 0;  // only white space was left: the end of the stream
        return finish(1);
    }

private:
    long long need() const { return decl_complex_ ? 2 * declared_ : declared_; }
    bool count_reached() const { return declared_ >= 0 && count_ >= need(); }

    // Reads the rest of a comment line (its first kCommentMax characters are matched; the rest
    // is skipped) and applies a header key. Returns true for the delta line, the last line of
    // the header that the writer produces.
    bool comment()
    {
        char line[kCommentMax + 1];
        size_t n = 0;
        line[n++] = '#';
        int c;
        while ((c = getc_unlocked(f_)) != EOF && c != '\n')
            if (n < kCommentMax)
                line[n++] = static_cast<char>(c);
        line[n] = '\0';
        if (const char *rest = match_key(line, kKeyPoints)) {
            long long count;
            // Anything above INT_MAX can never be matched; clamping keeps need() finite.
            if (parse_integer(rest, &count))
                declared_ = std::clamp(count, 0LL, static_cast<long long>(INT_MAX) + 1);
        } else if (const char *rest2 = match_key(line, kKeyComplex)) {
            long long kind;
            if (parse_integer(rest2, &kind))
                decl_complex_ = kind != 0;
        } else if (const char *rest3 = match_key(line, kKeyDelta)) {
            double delta;
            if (parse_value(rest3, &delta) > 0) {
                v_->delta = delta;
                return true;
            }
        }
        return false;
    }

    // Reads a token starting with character c and stores the values it holds. Returns 0, or -1
    // for something that is not a number, a token that is too long, or storage failure.
    int value_token(int c)
    {
        char token[kTokenMax + 1];
        size_t n = 0;
        while (c != EOF && !is_space(c) && c != '#') {
            if (n == kTokenMax || c == '\0')
                return -1;
            token[n++] = static_cast<char>(c);
            c = getc_unlocked(f_);
        }
        if (c == '#' && std::ungetc(c, f_) == EOF)
            return -1;
        if (c == EOF && std::ferror(f_))
            return -1;
        token[n] = '\0';
        // Values may follow one another without a blank ("1-2" is 1 and -2), as with scanf.
        for (const char *p = token; *p;) {
            double x;
            const size_t used = parse_value(p, &x);
            if (used == 0 || count_reached())
                return -1;
            if (!ensure_room(v_, count_ + 2, count_, LLONG_MAX)) {
                count_ = 0;
                return -1;
            }
            v_->data[count_++] = x;
            v_->points = static_cast<int>(count_);
            p += used;
        }
        return 0;
    }

    int finish(int rc)
    {
        v_->complex = 0;
        v_->points = static_cast<int>(count_);
        if (rc != 1)
            return rc;
        if (decl_complex_) {
            // ensure_room kept one spare double, so an odd count has room for its 0.
            if (count_ % 2 != 0)
                v_->data[count_++] = 0.0;
            v_->complex = 1;
            v_->points = static_cast<int>(count_ / 2);
        }
        if (declared_ >= 0 && v_->points != declared_)
            return -1;
        return 1;
    }

    dsp_vector *v_;
    FILE *f_;
    long long declared_ = -1;  // declared count; -1 while none is declared
    bool decl_complex_ = false;
    long long count_ = 0;  // values read
    bool seen_ = false;    // something other than white space was read
};

}  // namespace

extern "C" {

void *dspf_fopen(const char *name, const char *mode)
{
    return dsp::guarded([&]() -> void * {
        if (name == nullptr || mode == nullptr)
            return nullptr;
        if (std::strcmp(name, "-") == 0) {
            if (mode[0] == 'r')
                return stdin;
            if (mode[0] == 'w')
                return stdout;
            return nullptr;
        }
        return std::fopen(name, mode);
    });
}

int dspf_fclose(void *stream)
{
    return dsp::guarded([&]() -> int {
        FILE *f = as_file(stream);
        if (f == nullptr)
            return -1;
        if (f == stdin || f == stdout)
            return 0;
        return std::fclose(f);
    });
}

int dspf_fwrite2(const dsp_vector *v, void *stream, unsigned flags)
{
    return dsp::guarded([&]() -> int {
        FILE *f = as_file(stream);
        const bool header = (flags & DSPF_NO_HEADER) == 0;
        const bool values = (flags & DSPF_HEADER_ONLY) == 0;
        switch (flags & 0xffu) {
        case DSPF_BINARY:
            return write_binary(v, f, header, values);
        case DSPF_TEXT:
            write_text(v, f, header, values);
            return 0;
        case DSPF_SUMMARY:
            write_summary(v, f, header, values);
            return 0;
        default:
            return -1;
        }
    });
}

int dspf_fwrite(const dsp_vector *v, void *stream)
{
    return dsp::guarded([&]() -> int { return dspf_fwrite2(v, stream, DSPF_BINARY); });
}

int dspf_fwrite_ascii(const dsp_vector *v, void *stream)
{
    return dsp::guarded([&]() -> int { return dspf_fwrite2(v, stream, DSPF_TEXT); });
}

int dspf_fread(dsp_vector *v, void *stream)
{
    return dsp::guarded([&]() -> int {
        FILE *f = as_file(stream);
        v->points = 0;
        const int c = std::getc(f);
        if (c == EOF)
            return std::ferror(f) ? -1 : 0;
        if (std::ungetc(c, f) == EOF)
            return -1;
        if (c == 0xEB || c == 0xBE)
            return read_binary(v, f);
        // The text reader takes characters one at a time: hold the stream's lock once.
        flockfile(f);
        const int rc = TextReader(v, f).read();
        funlockfile(f);
        return rc;
    });
}

}  // extern "C"
