// Vector files: binary round trips in every accepted form and byte order, the text form and its
// parser, the summary line, several vectors per stream, and a reader that survives bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <dirent.h>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

#include "dsp.h"
#include "test_util.h"

using dsptest::CountingAllocator;
using dsptest::FailingAllocator;
using dsptest::Vec;

namespace {

// A temporary stream holding bytes, positioned at the start.
class Stream {
public:
    // The final rewind sets the read position to byte 0, and C requires a positioning call or
    // flush between writing and reading on an update stream.
    explicit Stream(const std::string &bytes = {}) : f_(std::tmpfile())
    {
        if (!bytes.empty())
            std::fwrite(bytes.data(), 1, bytes.size(), f_);
        std::rewind(f_);
    }
    // The file has no name to clean up: tmpfile deletes it when it is closed.
    ~Stream() { std::fclose(f_); }
    // Two copies would close the same FILE twice, so copying is ruled out.
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;
    FILE *get() { return f_; }
    // Everything written so far; leaves the stream positioned at the start for reading.
    std::string contents()
    {
        // The length is taken from the current position, so call this right after writing, while
        // the position is still at the end. After a partial read it would return just the part up
        // to that point.
        std::fflush(f_);
        long n = std::ftell(f_);
        std::string s(static_cast<size_t>(n), '\0');
        std::rewind(f_);
        size_t got = std::fread(&s[0], 1, s.size(), f_);
        // If fread delivers fewer bytes than asked, the string is cut so that it carries no
        // padding zeros.
        s.resize(got);
        std::rewind(f_);
        return s;
    }

private:
    FILE *f_;
};

// A write error is recorded as a test failure, but the bytes that reached the stream are still
// returned, so callers carry on with them.
std::string written(const dsp_vector *v, unsigned flags)
{
    Stream s;
    EXPECT_EQ(dspf_fwrite2(v, s.get(), flags), 0);
    return s.contents();
}

// Reads one vector from bytes; returns the result code.
int read_one(const std::string &bytes, Vec &v)
{
    // The stream lasts for one call, so just the first vector in bytes is read. Tests of several
    // vectors hold a Stream of their own.
    Stream s(bytes);
    return dspf_fread(v.get(), s.get());
}

bool ends_with(const std::string &s, const std::string &tail)
{
    // The size test comes first because the subtraction is unsigned and would wrap for a tail
    // longer than s.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Unlike ==, this tells -0.0 from 0.0 and accepts a NaN that has the same bit pattern.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expect_bit_identical(const Vec &got, const Vec &want)
{
    // A failed ASSERT in a void helper returns from the helper alone, so the calling test goes on
    // after it.
    ASSERT_EQ(got->points, want->points);
    EXPECT_EQ(got->complex != 0, want->complex != 0);
    EXPECT_TRUE(same_bits(got->delta, want->delta));
    std::vector<double> g = got.values(), w = want.values();
    for (size_t i = 0; i < w.size(); ++i)
        EXPECT_TRUE(same_bits(g[i], w[i])) << "value " << i << ": " << g[i] << " vs " << w[i];
}

// Samples that exercise the bit patterns: signed zero, subnormals, extremes, NaN, infinities.
std::vector<double> awkward_values(size_t n)
{
    const double specials[] = {0.0,
                               -0.0,
                               1.0,
                               -1.5,
                               5e-324,
                               -2.2250738585072014e-308,
                               1.7976931348623157e308,
                               std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(),
                               -1e100,
                               0.1,
                               3e-7};
    std::vector<double> x(n);
    // The twelve specials come first, so a vector of 12 or more doubles holds them all and a
    // shorter one holds a prefix. From index 12 on the values are a sine scaled to within 1000
    // either way.
    for (size_t i = 0; i < n; ++i)
        x[i] = i < std::size(specials) ? specials[i] : std::sin(0.37 * double(i)) * 1e3;
    return x;
}

Vec make_vector(int points, bool complex, double delta)
{
    // A complex point takes two doubles, so 12 complex points draw 24 values: the 12 specials,
    // then 12 sine values.
    std::vector<double> vals = awkward_values(static_cast<size_t>(points) * (complex ? 2 : 1));
    Vec v;
    v->points = points;
    v->complex = complex ? 1 : 0;
    v->delta = delta;
    // The shape is set before the storage is requested, since the loop below writes points values,
    // or twice that when complex.
    EXPECT_EQ(dsp_alloc(v.get()), 0);
    for (size_t i = 0; i < vals.size(); ++i)
        v->data[i] = vals[i];
    return v;
}

void put32(std::string &s, uint32_t x, bool swap)
{
    // Bytes are appended in host order, so swap gives the order of a machine of the opposite kind.
    if (swap)
        x = __builtin_bswap32(x);
    s.append(reinterpret_cast<const char *>(&x), 4);
}
void put64(std::string &s, double d, bool swap)
{
    uint64_t x;
    // Copying the bits into an integer lets them be swapped without passing through a double,
    // which could alter a NaN pattern.
    std::memcpy(&x, &d, 8);
    if (swap)
        x = __builtin_bswap64(x);
    s.append(reinterpret_cast<const char *>(&x), 8);
}
void putf(std::string &s, double d, bool swap)
{
    // The narrowing rounds, so tests that compare exactly must pass values a float can hold.
    float f = static_cast<float>(d);
    uint32_t x;
    std::memcpy(&x, &f, 4);
    put32(s, x, swap);
}

// Reverses every field and value of a file written by dspf_fwrite: the file a machine of the
// other byte order writes.
std::string byte_reversed(const std::string &native, size_t values)
{
    std::string out;
    // Reverse iterator rbegin() + k points at byte size - 1 - k. Starting at k = size - off - 4
    // gives byte off + 3 and runs down to byte off, so each 4-byte field is reversed in its own
    // place. The offsets 0, 4, 8 and 12 are the magic, the size word, the point count and the
    // complex flag.
    for (size_t off = 0; off < 16; off += 4)
        out.append(native.rbegin() + static_cast<long>(native.size() - off - 4),
                   native.rbegin() + static_cast<long>(native.size() - off));
    // The bound is inclusive because delta takes the slot at offset 16 and the first value starts
    // at 24. The argument values counts doubles, so a complex vector needs twice its points.
    for (size_t k = 0; k <= values; ++k) {  // delta, then the values
        size_t off = 16 + 8 * k;
        out.append(native.rbegin() + static_cast<long>(native.size() - off - 8),
                   native.rbegin() + static_cast<long>(native.size() - off));
    }
    return out;
}

}  // namespace

TEST(VectorFile, BinaryRoundTripIsBitExact)
{
    struct Case {
        int points;
        bool complex;
        double delta;
    } cases[] = {{0, false, 1.0}, {1, false, 0.5},   {12, false, -3e-9},
                 {12, true, 2.0}, {1031, true, 1e6}, {3000, false, 0.25}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.points << (c.complex ? " complex" : " real"));
        Vec v = make_vector(c.points, c.complex, c.delta);
        std::string bytes = written(v.get(), DSPF_BINARY);
        // These are 0xEB0330BE and 1032 (0x408), each with its low byte first.
        const unsigned char head[] = {0xBE, 0x30, 0x03, 0xEB, 0x08, 0x04, 0x00, 0x00};
        ASSERT_GE(bytes.size(), 8u);
        EXPECT_EQ(std::memcmp(bytes.data(), head, 8), 0);
        size_t n = static_cast<size_t>(c.points) * (c.complex ? 2 : 1);
        // The header is four 4-byte fields and an 8-byte delta, 24 bytes. Twelve complex points
        // give 24 + 8 * 24 = 216.
        EXPECT_EQ(bytes.size(), 24 + 8 * n);

        Vec back;
        ASSERT_EQ(read_one(bytes, back), 1);
        expect_bit_identical(back, v);

        Vec foreign;
        // The same data in the opposite byte order must give the same bits, NaN and signed zeros
        // included.
        ASSERT_EQ(read_one(byte_reversed(bytes, n), foreign), 1);
        expect_bit_identical(foreign, v);
    }
}

// Older magic words and single-precision values, in both byte orders.
TEST(VectorFile, ReadsEveryMagicInBothByteOrders)
{
    // A float has 24 significant bits, and 3e9 fits because it is 5859375 * 2^9. The final -0.0 is
    // used by the real case alone, as two complex points take four values.
    const std::vector<double> values = {1.5, -2.25, 3e9, 0.125, -0.0};  // exact as floats
    struct Form {
        uint32_t magic;
        // In the words used here the low byte equals the value size: 1032 is 0x408 and 0x7708 also
        // ends in 08, while 0x404 announces floats. The differing upper bits must not matter.
        int size_word;  // -1: none
        int size;
    } forms[] = {{0xEB0330BE, 1032, 8},
                 {0xEB0330BE, 0x404, 4},
                 {0xEB0330BE, 0x7708, 8},
                 {0xEB0110BE, -1, 8},
                 {0xEB0220BE, -1, 4}};
    for (const Form &form : forms) {
        for (bool swap : {false, true}) {
            for (bool complex : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << std::hex << form.magic << " word " << form.size_word
                             << (swap ? " swapped" : "") << (complex ? " complex" : ""));
                const int points = complex ? 2 : 5;
                std::string b;
                put32(b, form.magic, swap);
                // The two older magics have no size word. Their value width follows from the magic
                // itself, so the point count comes straight after it.
                if (form.size_word >= 0)
                    put32(b, static_cast<uint32_t>(form.size_word), swap);
                put32(b, static_cast<uint32_t>(points), swap);
                put32(b, complex ? 1 : 0, swap);
                (form.size == 8 ? put64 : putf)(b, 0.5, swap);
                for (int i = 0; i < (complex ? 4 : 5); ++i)
                    (form.size == 8 ? put64 : putf)(b, values[static_cast<size_t>(i)], swap);
                Vec v;
                ASSERT_EQ(read_one(b, v), 1);
                EXPECT_EQ(v->points, points);
                EXPECT_EQ(v->complex, complex ? 1 : 0);
                // Delta is stored at the same width as the values, so 0.5 is used because it is
                // exact as a float too.
                EXPECT_EQ(v->delta, 0.5);
                for (int i = 0; i < (complex ? 4 : 5); ++i)
                    EXPECT_TRUE(same_bits(v->data[i], values[static_cast<size_t>(i)]));
            }
        }
    }
}

TEST(VectorFile, BinaryHeaderFlags)
{
    Vec v = make_vector(3, false, 2.0);
    EXPECT_EQ(written(v.get(), DSPF_BINARY | DSPF_HEADER_ONLY).size(), 24u);
    // Three values of 8 bytes happen to be as long as the header, so the size alone cannot show
    // that the header was left out. The byte comparison below does.
    std::string raw = written(v.get(), DSPF_BINARY | DSPF_NO_HEADER);
    ASSERT_EQ(raw.size(), 24u);
    EXPECT_EQ(std::memcmp(raw.data(), v->data, 24), 0);
    EXPECT_EQ(dspf_fwrite2(v.get(), stdout, 3), -1);  // unknown form, nothing written

    // A header without its values is a short read.
    Vec back;
    // The header still announces three points, so the end of the stream comes too early and must
    // not pass for an empty vector.
    EXPECT_EQ(read_one(written(v.get(), DSPF_BINARY | DSPF_HEADER_ONLY), back), -1);
}

TEST(VectorFile, ShortBinaryWriteFails)
{
    Vec v = make_vector(4, true, 1.0);
    FILE *full = std::fopen("/dev/full", "wb");
    if (full == nullptr)
        GTEST_SKIP() << "no /dev/full";
    // Without a buffer, writes reach the device at once and fail inside dspf_fwrite. With one, the
    // error could first show up at fclose, after the result was returned. setvbuf has to come
    // before any other operation on the stream.
    std::setvbuf(full, nullptr, _IONBF, 0);
    EXPECT_EQ(dspf_fwrite(v.get(), full), -1);
    std::fclose(full);
}

TEST(VectorFile, TextFormIsExact)
{
    Vec v = Vec::cplx({{1.0 / 3.0, -2.0}, {1e100, 0.1}});
    v->delta = 0.1;
    // The values show the 16-digit format: 1/3 is written with sixteen 3s, and 0.1 comes out short
    // because trailing zeros are dropped.
    EXPECT_EQ(written(v.get(), DSPF_TEXT), "#DSP ASCII data from zuzaru package\n"
                                           "#DSP points = 2\n"
                                           "#DSP complex = 1\n"
                                           "#DSP type = 8\n"
                                           "#DSP delta = 0.1\n"
                                           "0.3333333333333333 -2\n"
                                           "1e+100 0.1\n");
    Vec r = Vec::real({-0.5, 5e-324});
    // The smallest subnormal, written 5e-324 in the source, prints with its full 16 digits.
    EXPECT_EQ(written(r.get(), DSPF_TEXT | DSPF_NO_HEADER), "-0.5\n4.940656458412465e-324\n");
    std::string head = written(r.get(), DSPF_TEXT | DSPF_HEADER_ONLY);
    EXPECT_TRUE(
        ends_with(head, "#DSP points = 2\n#DSP complex = 0\n#DSP type = 8\n#DSP delta = 1\n"));
}

// Text keeps 16 significant digits: values come back as their 16-digit rounding.
TEST(VectorFile, TextRoundTripToSixteenDigits)
{
    for (bool complex : {false, true}) {
        Vec v = make_vector(40, complex, 1.0 / 7.0);
        Stream s;
        ASSERT_EQ(dspf_fwrite_ascii(v.get(), s.get()), 0);
        // Called for its rewind; the returned string is not needed.
        s.contents();
        Vec back;
        ASSERT_EQ(dspf_fread(back.get(), s.get()), 1);
        ASSERT_EQ(back->points, 40);
        EXPECT_EQ(back->complex, complex ? 1 : 0);
        // Applies the writer's rounding to the expected value. For the largest double,
        // 1.7976931348623157e308, the 16-digit text is 1.797693134862316e+308, which is beyond the
        // range and parses as infinity, so the reader must give infinity there as well.
        auto rounded = [](double x) {
            char buf[40];
            std::snprintf(buf, sizeof buf, "%.16g", x);
            return std::strtod(buf, nullptr);
        };
        EXPECT_EQ(back->delta, rounded(v->delta));
        std::vector<double> g = back.values(), w = v.values();
        for (size_t i = 0; i < w.size(); ++i) {
            // NaN is unequal to itself, so it needs its own check. EXPECT_EQ treats 0.0 and -0.0
            // as equal, so the sign of a zero is not tested here.
            if (std::isnan(w[i]))
                EXPECT_TRUE(std::isnan(g[i]));
            else
                EXPECT_EQ(g[i], rounded(w[i])) << i;
        }
        // The one vector used up the stream, so the next read reports a plain end, 0, and not an
        // error.
        EXPECT_EQ(dspf_fread(back.get(), s.get()), 0);
    }
}

TEST(VectorFile, TextParsing)
{
    // A sign ends the number before it, so "1-2+3e1" is 1, -2 and 30. That is also why "1-2" fails
    // under a declared count of 1. A count line placed after the values is checked against them
    // too, and an odd number of values in a complex vector is completed with a zero imaginary
    // part.
    struct Case {
        std::string text;
        int rc;
        std::vector<double> values;  // all doubles
        bool complex;
        // Stays 1.0 when the text has no delta line.
        double delta;
    } cases[] = {
        {"1 2\t3\n", 1, {1, 2, 3}, false, 1.0},
        {"#DSP complex = 1\n1 2 3", 1, {1, 2, 3, 0}, true, 1.0},
        {"0x1A -0x1a 0X0F 00x10", 1, {26, -26, 15, 16}, false, 1.0},
        {"1-2+3e1 .5 5. -inf NaN", 1, {1, -2, 30, 0.5, 5, -INFINITY, NAN}, false, 1.0},
        {"1e999 -1e999 1e-999 4e-320", 1, {INFINITY, -INFINITY, 0, 4e-320}, false, 1.0},
        {"#DSP delta = 2.5e-3\r\n#DSP points = 2\r\n7\r\n8\r\n", 1, {7, 8}, false, 2.5e-3},
        {"#DSPpoints=1\n9", 1, {9}, false, 1.0},  // blanks of a key match any white space
        {"#DSP points = -4\n", 1, {}, false, 1.0},
        {"# any comment\n#DSP type = 4\n4 # trailing\n5", 1, {4, 5}, false, 1.0},
        {"1 2 abc", -1, {}, false, 1.0},
        {"1,2", -1, {}, false, 1.0},
        {"1e", -1, {}, false, 1.0},
        {"0x", -1, {}, false, 1.0},
        {"- 1", -1, {}, false, 1.0},
        {"#DSP points = 5\n1 2 3\n", -1, {}, false, 1.0},
        {"1 2 3\n#DSP points = 2\n", -1, {}, false, 1.0},
        {"#DSP points = 1\n1-2", -1, {}, false, 1.0},
        {"#DSP points = 99999999999999999999999\n1", -1, {}, false, 1.0},
        {std::string("1\0002", 3), -1, {}, false, 1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Vec v;
        ASSERT_EQ(read_one(c.text, v), c.rc);
        // Failing inputs are judged by their result code alone; the contents of v are not
        // examined.
        if (c.rc != 1)
            continue;
        EXPECT_EQ(v->complex, c.complex ? 1 : 0);
        EXPECT_EQ(v->delta, c.delta);
        std::vector<double> got = v.values();
        ASSERT_EQ(got.size(), c.values.size());
        for (size_t i = 0; i < got.size(); ++i) {
            if (std::isnan(c.values[i]))
                EXPECT_TRUE(std::isnan(got[i]));
            else
                EXPECT_EQ(got[i], c.values[i]) << i;
        }
    }
}

TEST(VectorFile, LongLinesAndTokens)
{
    // A comment is matched on its first 255 characters and skipped to its end.
    std::string padded = "#DSP delta = 0.25" + std::string(400, ' ') + "junk\n1 2";
    Vec v;
    ASSERT_EQ(read_one(padded, v), 1);
    EXPECT_EQ(v->delta, 0.25);
    EXPECT_EQ(v->points, 2);
    // A long line of ordinary values is fine; a single token of 2000 digits is not a value.
    std::string many;
    // The numbers 0 to 499 with their blanks make a single line of 1890 characters without a
    // newline.
    for (int i = 0; i < 500; ++i)
        many += std::to_string(i) + " ";
    ASSERT_EQ(read_one(many, v), 1);
    EXPECT_EQ(v->points, 500);
    EXPECT_EQ(v->data[499], 499);
    EXPECT_EQ(read_one(std::string(2000, '7'), v), -1);
}

TEST(VectorFile, SeveralVectorsInOneStream)
{
    Vec a = Vec::real({1, 2, 3});
    a->delta = 0.5;
    Vec b = Vec::cplx({{4, 5}});
    Vec empty;
    // Its text form is a header with no values, so the reader has to stop at the declared count of
    // 0 and leave the next vector untouched.
    empty->delta = 3.0;
    Stream s;
    ASSERT_EQ(dspf_fwrite_ascii(a.get(), s.get()), 0);
    ASSERT_EQ(dspf_fwrite_ascii(empty.get(), s.get()), 0);
    ASSERT_EQ(dspf_fwrite(b.get(), s.get()), 0);
    ASSERT_EQ(dspf_fwrite_ascii(b.get(), s.get()), 0);
    ASSERT_EQ(dspf_fwrite(a.get(), s.get()), 0);
    // Rewinds to the first vector; without it the reads would start at the end of the stream.
    s.contents();
    const Vec *want[] = {&a, &empty, &b, &b, &a};
    Vec v;
    // One Vec is reused throughout, so each read must replace the shape and delta left by the one
    // before, such as complex after real and empty after three points.
    for (const Vec *w : want) {
        ASSERT_EQ(dspf_fread(v.get(), s.get()), 1);
        expect_bit_identical(v, *w);
    }
    EXPECT_EQ(dspf_fread(v.get(), s.get()), 0);
    // The end of the stream is reported again on a repeated read.
    EXPECT_EQ(dspf_fread(v.get(), s.get()), 0);
}

TEST(VectorFile, Summary)
{
    std::vector<double> x(40);
    for (int i = 0; i < 40; ++i)
        x[static_cast<size_t>(i)] = i * 0.5;
    Vec v = Vec::real(x);
    v->delta = 0.5;
    std::string line = written(v.get(), DSPF_SUMMARY);
    // rfind with position 0 can match at the start alone, so this tests for a prefix. The brackets
    // hold the point count and delta.
    EXPECT_EQ(line.rfind("[40/0.5] 0 0.5 1 1.5 ", 0), 0u) << line;
    // The last value shown is 15.5 = 31 * 0.5, at index 31, so 32 of the 40 values are printed
    // before the dots.
    EXPECT_TRUE(ends_with(line, " 15 15.5 ...\n")) << line;

    Vec c = Vec::cplx({{12345.4, -1e9}, {1e-5, NAN}});
    c->delta = 25000;
    // 12345.4 appears as 12345, so the summary is rounded and unsuitable for reading values back.
    EXPECT_EQ(written(c.get(), DSPF_SUMMARY), "[2/25000] 12345,-1e+09 1e-05,nan\n");
    EXPECT_EQ(written(c.get(), DSPF_SUMMARY | DSPF_NO_HEADER), "12345,-1e+09 1e-05,nan\n");
    EXPECT_EQ(written(c.get(), DSPF_SUMMARY | DSPF_HEADER_ONLY), "[2/25000]\n");
    Vec empty;
    EXPECT_EQ(written(empty.get(), DSPF_SUMMARY), "[0/1]\n");
}

TEST(VectorFile, StandardStreams)
{
    EXPECT_EQ(dspf_fopen("-", "r"), static_cast<void *>(stdin));
    EXPECT_EQ(dspf_fopen("-", "wb"), static_cast<void *>(stdout));
    EXPECT_EQ(dspf_fopen("-", "a"), nullptr);
    // Closing a standard stream through this call reports success but leaves it open, which
    // matters here because the test framework prints to stdout.
    EXPECT_EQ(dspf_fclose(stdin), 0);
    EXPECT_EQ(dspf_fclose(stdout), 0);
    EXPECT_NE(fileno(stdout), -1);  // still open
    EXPECT_EQ(dspf_fopen("/nonexistent/dir/x", "r"), nullptr);
    EXPECT_EQ(dspf_fclose(nullptr), -1);

    char path[] = "/tmp/dspf_XXXXXX";
    // mkstemp replaces the X characters in place, so path must be a writable array. The descriptor
    // is closed because the file is reopened by name.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    void *f = dspf_fopen(path, "wb");
    ASSERT_NE(f, nullptr);
    Vec v = Vec::real({1, 2});
    EXPECT_EQ(dspf_fwrite(v.get(), f), 0);
    // Closing flushes the buffered bytes, so the file is complete before it is opened for reading.
    EXPECT_EQ(dspf_fclose(f), 0);
    f = dspf_fopen(path, "rb");
    ASSERT_NE(f, nullptr);
    Vec back;
    EXPECT_EQ(dspf_fread(back.get(), f), 1);
    expect_bit_identical(back, v);
    EXPECT_EQ(dspf_fclose(f), 0);
    std::remove(path);
}

// Every prefix of a valid file fails cleanly; a text prefix without its count line is a
// vector of comments only, which is empty; one that lacks only (part of) the last imaginary part
// may still read as complete, since a missing final imaginary part reads as 0.
TEST(VectorFileHardening, TruncatedInputFails)
{
    Vec v = make_vector(5, true, 0.5);
    for (unsigned form : {DSPF_BINARY, DSPF_TEXT}) {
        std::string full = written(v.get(), form);
        const bool text = form == DSPF_TEXT;
        // The text "#DSP points = 5" is 15 characters long, so a prefix of this length is the
        // first to contain the count. For binary the mark is 1: any non-empty prefix must fail.
        const size_t counted = text ? full.find("#DSP points = 5") + 15 : 1;
        // In text this is the blank before the last imaginary part. For binary it is the full
        // size, which n does not reach.
        const size_t last_value = text ? full.rfind(' ') : full.size();
        for (size_t n = 0; n < full.size(); ++n) {
            SCOPED_TRACE(testing::Message() << "form " << form << " prefix " << n);
            Vec back;
            int rc = read_one(full.substr(0, n), back);
            // From last_value on, the result depends on the cut: of the last value -1e+100, the
            // prefix "-1e+1" is a number and "-1e" is not. So the check rules out just 0, the code
            // for an empty stream.
            if (n == 0)
                EXPECT_EQ(rc, 0);
            else if (n >= last_value)
                EXPECT_NE(rc, 0);
            else if (n >= counted)
                EXPECT_EQ(rc, -1);
            else
                EXPECT_TRUE(rc == 1 && back->points == 0);
            EXPECT_LE(back->points, 10);  // at most the doubles present
        }
    }
}

TEST(VectorFileHardening, DeclaredLengthDoesNotDriveAllocation)
{
    struct Case {
        uint32_t magic;
        int32_t points;
        int32_t complex;
    } cases[] = {{0xEB0330BE, INT32_MAX, 0},
                 {0xEB0330BE, INT32_MAX, 1},
                 {0xEB0110BE, 1 << 29, 1},
                 {0xEB0220BE, 200000000, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.points);
        std::string b;
        put32(b, c.magic, false);
        if (c.magic == 0xEB0330BE)
            put32(b, 1032, false);
        put32(b, static_cast<uint32_t>(c.points), false);
        put32(b, static_cast<uint32_t>(c.complex), false);
        (c.magic == 0xEB0220BE ? putf : put64)(b, 1.0, false);
        // Each case supplies 3000 values, far fewer than its header declares, so the read has to
        // fail after using them up.
        for (int i = 0; i < 3000; ++i)
            (c.magic == 0xEB0220BE ? putf : put64)(b, i, false);
        CountingAllocator counting;
        Vec v;
        EXPECT_EQ(read_one(b, v), -1);
        // Storage follows the 3000 values present, not the declared count.
        EXPECT_LE(v->allocated, 8192);
        if (c.points == INT32_MAX && c.complex) {
            EXPECT_EQ(v->data, nullptr);  // 2^32 doubles cannot be held: refused before reading
            continue;
        }
        // The failed read keeps what it got: 3000 values are 3000 real points or 1500 complex
        // ones.
        EXPECT_EQ(v->points, c.complex ? 1500 : 3000);  // the complete samples read
        EXPECT_EQ(v->data[2999], 2999);
    }

    // The same in text: a huge declared count reads the values present and then fails.
    Vec t;
    // Two billion points are declared and three values follow, so storage has to grow with the
    // values parsed.
    EXPECT_EQ(read_one("#DSP points = 2000000000\n#DSP complex = 1\n1 2 3", t), -1);
    EXPECT_LE(t->allocated, 1024);
}

TEST(VectorFileHardening, BadHeaders)
{
    auto header = [](uint32_t magic, uint32_t word, int32_t points, int32_t complex) {
        std::string b;
        put32(b, magic, false);
        put32(b, word, false);
        put32(b, static_cast<uint32_t>(points), false);
        put32(b, static_cast<uint32_t>(complex), false);
        put64(b, 1.0, false);
        return b;
    };
    Vec v;
    // The eight bytes of data are enough for the single value, so the failure comes from the size
    // word and not from a short read.
    EXPECT_EQ(read_one(header(0xEB0330BE, 0x402, 1, 0) + std::string(8, '\0'), v), -1);
    // With no points nothing can be missing after the header, which again leaves the size word as
    // the cause.
    EXPECT_EQ(read_one(header(0xEB0330BE, 0x400, 0, 0), v), -1);
    EXPECT_EQ(read_one(header(0xEB0440BE, 1032, 0, 0), v), -1);  // unknown magic
    EXPECT_EQ(read_one(std::string("\xBE\x30", 2), v), -1);
    // A negative count holds no values: an empty vector, and the next vector follows.
    std::string two =
        header(0xEB0330BE, 1032, -7, 0) + header(0xEB0330BE, 1032, 1, 1) + std::string(16, '\0');
    // The first read must consume exactly the 24 header bytes, or the second would not start on a
    // magic. The 16 zero bytes are the one complex sample of the second vector.
    Stream s(two);
    ASSERT_EQ(dspf_fread(v.get(), s.get()), 1);
    EXPECT_EQ(v->points, 0);
    ASSERT_EQ(dspf_fread(v.get(), s.get()), 1);
    EXPECT_EQ(v->points, 1);
    EXPECT_EQ(v->complex, 1);
    EXPECT_EQ(dspf_fread(v.get(), s.get()), 0);
}

TEST(VectorFileHardening, StorageFailure)
{
    Vec v = make_vector(10, false, 1.0);
    // Both files are produced before the failing allocator is installed, so the failures below
    // belong to the reader.
    std::string bin = written(v.get(), DSPF_BINARY), text = written(v.get(), DSPF_TEXT);
    {
        FailingAllocator failing;
        Vec back;
        EXPECT_EQ(read_one(bin, back), -1);
        EXPECT_EQ(back->data, nullptr);
        EXPECT_EQ(read_one(text, back), -1);
        EXPECT_EQ(back->data, nullptr);
    }
    // The first block is obtained, growing it fails: nothing claims the lost samples.
    Vec big = make_vector(3000, false, 1.0);
    // Swaps in a reallocation hook that loses the block, and restores the earlier hook at the end
    // of the scope, so later tests are unaffected.
    struct FailingGrowth {
        dsp_realloc_hook previous = nullptr;
        FailingGrowth() { dsp_lib_realloc(&fail, &previous); }
        ~FailingGrowth() { dsp_lib_realloc(previous, nullptr); }
        // Static, so that its address can be passed as a plain function pointer. A null data
        // pointer is how the failure shows to the caller.
        static void fail(dsp_vector *v, int, int)
        {
            std::free(v->data);
            v->data = nullptr;
        }
    };
    for (unsigned form : {DSPF_BINARY, DSPF_TEXT}) {
        std::string bytes = written(big.get(), form);
        // Declared before back, so it is destroyed after it, and the hook stays in place for the
        // whole life of the vector.
        FailingGrowth failing;
        Vec back;
        EXPECT_EQ(read_one(bytes, back), -1);
        EXPECT_EQ(back->data, nullptr);
        // The samples went with the block, so a count above 0 would describe values that no longer
        // exist.
        EXPECT_EQ(back->points, 0);
    }
}

TEST(VectorFileHardening, ReusesStorageThatSuffices)
{
    Vec v = make_vector(100, true, 1.0);
    std::string bin = written(v.get(), DSPF_BINARY);
    Vec back;
    ASSERT_EQ(read_one(bin, back), 1);
    // Installed after the first read, so that read's allocation is not counted and the zero below
    // concerns the second read alone.
    CountingAllocator counting;
    ASSERT_EQ(read_one(bin, back), 1);
    EXPECT_EQ(counting.calls(), 0);
    expect_bit_identical(back, v);
}

// Inputs that once broke the reader (found by the fuzz target) are kept as regression files.
TEST(VectorFileHardening, RegressionCorpus)
{
    DIR *dir = opendir(DSP_FUZZ_REGRESSIONS);
    ASSERT_NE(dir, nullptr) << DSP_FUZZ_REGRESSIONS;
    int files = 0;
    while (dirent *e = readdir(dir)) {
        // Skips the "." and ".." entries along with hidden files.
        if (e->d_name[0] == '.')
            continue;
        std::string path = std::string(DSP_FUZZ_REGRESSIONS) + "/" + e->d_name;
        FILE *f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr) << path;
        Vec v;
        int rc, reads = 0;
        // A file may hold several vectors, so it is read until the result is no longer 1. The
        // limit of 2^20 reads turns a reader that keeps reporting success without advancing into a
        // failure instead of an endless loop.
        while ((rc = dspf_fread(v.get(), f)) == 1)
            ASSERT_LT(++reads, 1 << 20) << path;
        EXPECT_TRUE(rc == 0 || rc == -1) << path;
        std::fclose(f);
        ++files;
    }
    closedir(dir);
    // Without this check an empty directory would let the test pass with nothing read.
    EXPECT_GT(files, 0);
}
