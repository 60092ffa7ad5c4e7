// Palette canvas, PNG writer, trace charts (PNG and SVG) and heat maps.
#include "plot.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace plot {

namespace {

// Glyphs of ASCII 32 ... 126, seven rows of five pixels, bit 4 the leftmost; characters
// without a glyph of their own show as a box.
// clang-format off
constexpr std::uint8_t kFont[95][7] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // ' '
    {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F},  // '!'
    {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F},  // '"'
    {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F},  // '#'
    {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F},  // '$'
    {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03},  // '%'
    {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F},  // '&'
    {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F},  // '\''
    {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02},  // '('
    {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08},  // ')'
    {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F},  // '*'
    {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00},  // '+'
    {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08},  // ','
    {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00},  // '-'
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C},  // '.'
    {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00},  // '/'
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},  // '0'
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},  // '1'
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},  // '2'
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},  // '3'
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},  // '4'
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},  // '5'
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},  // '6'
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},  // '7'
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},  // '8'
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},  // '9'
    {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00},  // ':'
    {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F},  // ';'
    {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F},  // '<'
    {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00},  // '='
    {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F},  // '>'
    {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F},  // '?'
    {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F},  // '@'
    {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},  // 'A'
    {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E},  // 'B'
    {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E},  // 'C'
    {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C},  // 'D'
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F},  // 'E'
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10},  // 'F'
    {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F},  // 'G'
    {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},  // 'H'
    {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E},  // 'I'
    {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C},  // 'J'
    {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11},  // 'K'
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F},  // 'L'
    {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11},  // 'M'
    {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11},  // 'N'
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},  // 'O'
    {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10},  // 'P'
    {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D},  // 'Q'
    {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11},  // 'R'
    {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E},  // 'S'
    {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},  // 'T'
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},  // 'U'
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04},  // 'V'
    {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A},  // 'W'
    {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11},  // 'X'
    {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04},  // 'Y'
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F},  // 'Z'
    {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F},  // '['
    {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F},  // '\\'
    {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F},  // ']'
    {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F},  // '^'
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F},  // '_'
    {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F},  // '`'
    {0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F},  // 'a'
    {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x1E},  // 'b'
    {0x00, 0x00, 0x0E, 0x10, 0x10, 0x11, 0x0E},  // 'c'
    {0x01, 0x01, 0x0D, 0x13, 0x11, 0x11, 0x0F},  // 'd'
    {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E},  // 'e'
    {0x06, 0x09, 0x08, 0x1C, 0x08, 0x08, 0x08},  // 'f'
    {0x00, 0x0F, 0x11, 0x11, 0x0F, 0x01, 0x0E},  // 'g'
    {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x11},  // 'h'
    {0x04, 0x00, 0x0C, 0x04, 0x04, 0x04, 0x0E},  // 'i'
    {0x02, 0x00, 0x06, 0x02, 0x02, 0x12, 0x0C},  // 'j'
    {0x10, 0x10, 0x12, 0x14, 0x18, 0x14, 0x12},  // 'k'
    {0x0C, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E},  // 'l'
    {0x00, 0x00, 0x1A, 0x15, 0x15, 0x11, 0x11},  // 'm'
    {0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11},  // 'n'
    {0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E},  // 'o'
    {0x00, 0x00, 0x1E, 0x11, 0x1E, 0x10, 0x10},  // 'p'
    {0x00, 0x00, 0x0D, 0x13, 0x0F, 0x01, 0x01},  // 'q'
    {0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10},  // 'r'
    {0x00, 0x00, 0x0E, 0x10, 0x0E, 0x01, 0x1E},  // 's'
    {0x08, 0x08, 0x1C, 0x08, 0x08, 0x09, 0x06},  // 't'
    {0x00, 0x00, 0x11, 0x11, 0x11, 0x13, 0x0D},  // 'u'
    {0x00, 0x00, 0x11, 0x11, 0x11, 0x0A, 0x04},  // 'v'
    {0x00, 0x00, 0x11, 0x11, 0x15, 0x15, 0x0A},  // 'w'
    {0x00, 0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11},  // 'x'
    {0x00, 0x00, 0x11, 0x11, 0x0F, 0x01, 0x0E},  // 'y'
    {0x00, 0x00, 0x1F, 0x02, 0x04, 0x08, 0x1F},  // 'z'
    {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F},  // '{'
    {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F},  // '|'
    {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F},  // '}'
    {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F},  // '~'

};
// clang-format on
static_assert(sizeof(kFont) / sizeof(kFont[0]) == 126 - 32 + 1, "printable ASCII");

// clang-format off
constexpr std::uint8_t kPalette[kColours][3] = {
    {255, 255, 255},  // white
    {0, 0, 0},        // black
    {215, 215, 215},  // grid
    {20, 70, 190},    // trace
    {220, 30, 30},    // marker
    {90, 90, 90},     // label
};
// clang-format on

struct Rgb {
    std::uint8_t r, g, b;
};

// Stops of the heat-map ramp, evenly spaced from 0 to 1.
// clang-format off
constexpr Rgb kRampStops[] = {
    {8, 8, 40}, {50, 30, 150}, {20, 130, 170}, {60, 190, 90}, {240, 220, 40}, {255, 255, 255}};
// clang-format on
constexpr int kRampSegments = sizeof(kRampStops) / sizeof(kRampStops[0]) - 1;

// Maps a pixel value to its colour: fixed colours first, then mid grey for unused indices below
// kRampFirst, then the ramp. The grey filler matters because a PNG palette has no gaps, so indices
// below the ramp need an entry too.
Rgb paletteEntry(int i)
{
    if (i < kColours)
        return {kPalette[i][0], kPalette[i][1], kPalette[i][2]};
    if (i < kRampFirst)
        return {128, 128, 128};
    // t runs from 0 at the first ramp level to kRampSegments at the last. There t is 5 with the
    // six stops above, so k is held at 4 and f becomes 1, which gives the last stop exactly
    // instead of reading past the array.
    const double t = static_cast<double>(i - kRampFirst) / (kRampLevels - 1) * kRampSegments;
    const int k = std::min(static_cast<int>(t), kRampSegments - 1);
    const double f = t - k;
    // The bytes are promoted to int before the subtraction, so a channel that falls from a to b
    // gives a negative difference and mixes correctly.
    auto mix = [f](std::uint8_t a, std::uint8_t b) {
        return static_cast<std::uint8_t>(std::lround(a + (b - a) * f));
    };
    const Rgb &a = kRampStops[k], &b = kRampStops[k + 1];
    return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

// CRC-32 (ISO 3309, as PNG chunks use it).
std::uint32_t crc32(const std::uint8_t *p, size_t n, std::uint32_t crc = 0)
{
    // The table is filled by the first call and kept for the later ones.
    static std::uint32_t table[256];
    static bool ready = false;
    if (!ready) {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            // Eight shifts give the remainder of one byte; the constant is the CRC-32 polynomial
            // with its bits reversed, to match the right shifts.
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        ready = true;
    }
    // Inverting on entry undoes the inversion on return, so passing an earlier result as crc
    // continues the checksum over a further piece of data.
    crc = ~crc;
    for (size_t i = 0; i < n; ++i)
        crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Checksum that ends a zlib stream: a is 1 plus the sum of the bytes, b the sum of the successive
// values of a. Reducing at each step keeps both below 65521, so they cannot overflow. Empty data
// gives 1; the single byte 0x61 gives a = b = 98, or 0x00620062.
std::uint32_t adler32(const std::vector<std::uint8_t> &d)
{
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t x : d) {
        a = (a + x) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

// Deflate bit stream, least significant bit first.
class Bits {
public:
    // Appends the low n bits of value, lowest first, and stores a byte whenever eight have
    // gathered. put(1, 1) followed by put(1, 2) leaves the bits 011 in acc_. With n = 0 it writes
    // nothing, which match relies on for length codes without extra bits.
    void put(std::uint32_t value, int n)
    {
        for (int i = 0; i < n; ++i) {
            acc_ |= ((value >> i) & 1u) << fill_;
            if (++fill_ == 8)
                flush();
        }
    }
    // Huffman codes are sent most significant bit first.
    void code(std::uint32_t code, int n)
    {
        // Goes through put one bit at a time from the top, which reverses the code while the bytes
        // still fill from their lowest bit.
        for (int i = n - 1; i >= 0; --i)
            put((code >> i) & 1u, 1);
    }
    // Stores a last partial byte, its unused high bits zero, and moves the buffer out. Call it
    // once, after the last put.
    std::vector<std::uint8_t> finish()
    {
        if (fill_)
            flush();
        return std::move(out_);
    }

private:
    // acc_ must return to zero here because put only ORs bits in.
    void flush()
    {
        out_.push_back(static_cast<std::uint8_t>(acc_));
        acc_ = 0;
        fill_ = 0;
    }
    // Completed bytes go to out_; acc_ collects the next one, and fill_ counts its bits, 0 to 7
    // between calls.
    std::vector<std::uint8_t> out_;
    std::uint32_t acc_ = 0;
    int fill_ = 0;
};

// Fixed Huffman code of a literal/length symbol (RFC 1951, 3.2.6).
void symbol(Bits &b, int s)
{
    // The four ranges differ in code length and first code. The literal 65 goes out as 0x71 in 8
    // bits, the end-of-block symbol 256 as seven zero bits, and the length symbol 285 as 0xC5 in 8
    // bits.
    if (s < 144)
        b.code(0x30 + s, 8);
    else if (s < 256)
        b.code(0x190 + (s - 144), 9);
    else if (s < 280)
        b.code(s - 256, 7);
    else
        b.code(0xC0 + (s - 280), 8);
}

// A match of length 3 ... 258 at distance 1.
void match(Bits &b, int length)
{
    // Shortest match length of each length symbol from 257 on; extra holds the number of bits that
    // follow the symbol to reach the lengths in between.
    static const int base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const int extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    // Searches down for the largest base not above length, so length must be at least 3 or the
    // index runs below zero. Length 20 stops at base 19, index 12: symbol 269, then the difference
    // 1 in two extra bits. Length 258 has a symbol of its own and needs no extra bits.
    int i = 28;
    while (base[i] > length)
        --i;
    symbol(b, 257 + i);
    b.put(static_cast<std::uint32_t>(length - base[i]), extra[i]);
    b.code(0, 5);  // distance code 0: distance 1
}

// zlib stream of data: one fixed-Huffman block, runs of a byte coded as matches at distance 1.
std::vector<std::uint8_t> zlib(const std::vector<std::uint8_t> &data)
{
    Bits b;
    // A deflate block opens with a last-block bit and a two-bit type, both written as plain
    // numbers and so through put, not code.
    b.put(1, 1);  // final block
    b.put(1, 2);  // fixed Huffman codes
    size_t i = 0;
    while (i < data.size()) {
        // The byte goes out as a literal first, because a match at distance 1 copies the byte just
        // before it. 300 equal bytes become one literal and matches of 258 and 41.
        symbol(b, data[i]);
        size_t run = 0;
        while (i + 1 + run < data.size() && data[i + 1 + run] == data[i])
            ++run;
        ++i;
        // A tail of one or two bytes goes out as literals on the next turns.
        while (run >= 3) {
            // 258 is the longest match that deflate can express. A run of 260 leaves two bytes
            // after this match, too few for another one.
            const int n = static_cast<int>(std::min<size_t>(run, 258));
            match(b, n);
            run -= n;
            i += n;
        }
    }
    symbol(b, 256);  // end of block
    // zlib header: deflate with a 32 KiB window. Read as one big-endian number, the two bytes must
    // be a multiple of 31, so neither can be changed alone.
    std::vector<std::uint8_t> out = {0x78, 0x01};
    const std::vector<std::uint8_t> body = b.finish();
    out.insert(out.end(), body.begin(), body.end());
    // The checksum covers the uncompressed data and is stored highest byte first, unlike the
    // deflate bits before it.
    const std::uint32_t a = adler32(data);
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(static_cast<std::uint8_t>(a >> s));
    return out;
}

// Appends x highest byte first, the order PNG uses for its integers: 0x01020304 becomes 01 02 03
// 04.
void be32(std::vector<std::uint8_t> &v, std::uint32_t x)
{
    for (int s = 24; s >= 0; s -= 8)
        v.push_back(static_cast<std::uint8_t>(x >> s));
}

// Appends one PNG chunk: length, four-character type, data, CRC. The length counts the data alone,
// while the CRC covers type and data, hence start is taken after the length is written. type must
// have at least four characters.
void chunk(std::vector<std::uint8_t> &file, const char *type, const std::vector<std::uint8_t> &data)
{
    be32(file, static_cast<std::uint32_t>(data.size()));
    const size_t start = file.size();
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), data.begin(), data.end());
    be32(file, crc32(file.data() + start, file.size() - start));
}

}  // namespace

// Sizes below 1 are raised to 1, so a canvas has at least one pixel and png never writes a zero
// dimension. px_ is sized from the clamped w_ and h_, which must therefore be initialised before
// it.
Canvas::Canvas(int width, int height)
    : w_(std::max(width, 1)), h_(std::max(height, 1)), px_(static_cast<size_t>(w_) * h_, kWhite)
{
}

// Ignores points outside the canvas. The drawing methods below all end here, so they can take
// coordinates that lie partly or wholly off the image. Pixels are stored row by row from the top.
void Canvas::set(int x, int y, Colour c)
{
    if (x >= 0 && y >= 0 && x < w_ && y < h_)
        px_[static_cast<size_t>(y) * w_ + x] = c;
}

// Draws a line with integer steps, both end points included; equal end points give one pixel. From
// (0,0) to (4,2) it sets (0,0), (1,1), (2,1), (3,2) and (4,2).
void Canvas::line(int x0, int y0, int x1, int y1, Colour c)
{
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    // dy is kept negative so that err can hold the sum of both error terms and each test below
    // compares against one of them.
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        set(x0, y0, c);
        if (x0 == x1 && y0 == y1)
            break;
        // Both tests use the error from before either update; taking it again after the x step
        // would change when diagonal steps happen.
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

// Outline only; the corners given belong to it and may be in either order.
void Canvas::rect(int x0, int y0, int x1, int y1, Colour c)
{
    line(x0, y0, x1, y0, c);
    line(x1, y0, x1, y1, c);
    line(x1, y1, x0, y1, c);
    line(x0, y1, x0, y0, c);
}

// Fills the area including both corners, which may come in either order.
void Canvas::fill(int x0, int y0, int x1, int y1, Colour c)
{
    for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y)
        for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x)
            set(x, y, c);
}

// Draws s with its top left corner at (x, y) and returns the width it advanced, including the
// blank column after the last character: "12" at scale 2 returns 24. A byte outside 32 to 126, and
// so each byte of a multi-byte UTF-8 character, shows the glyph of '?'.
int Canvas::text(int x, int y, const std::string &s, Colour c, int scale)
{
    int cx = x;
    for (char ch : s) {
        const int g = ch >= 32 && ch <= 126 ? ch - 32 : '?' - 32;
        for (int r = 0; r < 7; ++r)
            for (int k = 0; k < 5; ++k)
                if (kFont[g][r] & (0x10 >> k))
                    for (int a = 0; a < scale; ++a)
                        for (int b = 0; b < scale; ++b)
                            set(cx + k * scale + a, y + r * scale + b, c);
        // Five glyph columns and one blank column.
        cx += 6 * scale;
    }
    return cx - x;
}

// Encodes the canvas as an indexed-colour PNG in which each pixel byte is a palette index, so no
// colour conversion of the pixels is needed. The chunk order matters: the header comes first, and
// the palette must precede the image data.
std::vector<std::uint8_t> Canvas::png() const
{
    std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> ihdr;
    be32(ihdr, static_cast<std::uint32_t>(w_));
    be32(ihdr, static_cast<std::uint32_t>(h_));
    ihdr.insert(ihdr.end(), {8, 3, 0, 0, 0});  // 8 bits, palette, deflate, no filter, no interlace
    chunk(file, "IHDR", ihdr);
    std::vector<std::uint8_t> plte;
    // The palette ends at the highest index in use but holds at least the fixed colours. It must
    // reach that index, since a pixel that points past the palette makes the PNG invalid. Plain
    // charts thus avoid carrying the ramp entries.
    const int used = px_.empty() ? 0 : *std::max_element(px_.begin(), px_.end());
    for (int i = 0; i <= std::max(used, kColours - 1); ++i) {
        const Rgb c = paletteEntry(i);
        plte.insert(plte.end(), {c.r, c.g, c.b});
    }
    chunk(file, "PLTE", plte);
    std::vector<std::uint8_t> raw;
    // Each row takes one byte more than its pixels, for the filter type in front.
    raw.reserve(static_cast<size_t>(w_ + 1) * h_);
    for (int y = 0; y < h_; ++y) {
        raw.push_back(0);  // filter: none
        raw.insert(raw.end(), px_.begin() + static_cast<long>(y) * w_,
                   px_.begin() + static_cast<long>(y + 1) * w_);
    }
    chunk(file, "IDAT", zlib(raw));
    chunk(file, "IEND", {});
    return file;
}

// Encodes the whole image in memory before the file is opened; returns false if the file cannot be
// opened, written or closed.
bool Canvas::writePng(const std::string &path) const
{
    const std::vector<std::uint8_t> bytes = png();
    return writeFile(path, std::string(bytes.begin(), bytes.end()));
}

bool writeFile(const std::string &path, const std::string &bytes)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    // The result is kept rather than returned at once so that the file is closed after a short
    // write too. fclose also writes out buffered bytes, so a full disk may show up only there, and
    // its result counts as well.
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// Turns a level from 0 to 1 into a palette index, the inverse direction of paletteEntry. 0.5 gives
// the level halfway up the ramp, and 1 is held at the top level.
Colour ramp(double t)
{
    // Written as a negation so that NaN goes to the lowest level along with zero, negative values
    // and minus infinity.
    if (!(t > 0.0))
        return static_cast<Colour>(kRampFirst);
    const int k = std::min(kRampLevels - 1, static_cast<int>(t * kRampLevels));
    return static_cast<Colour>(kRampFirst + k);
}

namespace {

// Formats v with a fixed number of decimals; the result is cut at 63 characters.
std::string fixed(double v, int digits)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    return buf;
}

// A step of 1, 2 or 5 times a power of ten that gives at most `most` intervals over range.
double niceStep(double range, int most)
{
    // Zero, negative, infinite and NaN ranges get a step of 1, as they have no usable logarithm.
    // most must be positive.
    if (!(range > 0.0) || !std::isfinite(range))
        return 1.0;
    // For a range of 37 and most = 10, raw is 3.7 and p is 1, so 5 is the first candidate large
    // enough and gives fewer than eight intervals.
    const double raw = range / most;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * p >= raw)
            return m * p;
    // Reached only if rounding in the logarithm or power left p slightly too small.
    return 10.0 * p;
}

// Decimals that tick labels of this step need.
int digitsFor(double step)
{
    // A step of 0.5 needs one decimal and 20 needs none. The small subtraction keeps a step such
    // as 0.01, whose logarithm may come out just over 2, from getting a third decimal. step must
    // be positive.
    return std::max(0, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
}

struct Range {
    double lo, hi;
};

// One tick position along an axis from lo to hi; visit(value) for each.
template <class Visit>
void ticks(double lo, double hi, double step, Visit visit)
{
    // The first multiple of step at or above lo. The tolerance keeps a tick that sits on lo: a
    // quotient of 3.0000000001 still starts at 3, not 4.
    const double first = std::ceil(lo / step - 1e-9) * step;
    for (int i = 0;; ++i) {
        // Multiplying from first avoids the error that repeated addition would build up. The
        // tolerance below keeps a tick on hi, and the count ends the loop if the step is tiny
        // against the range or the values are NaN.
        const double v = first + i * step;
        if (v > hi + step * 1e-9 || i > 1000)
            break;
        visit(v);
    }
}

// The layout of a chart: plot area, ranges, and the mapping of values to pixels.
struct Layout {
    // Image size, then the pixel edges of the plot area; y0 is the top edge and y1 the bottom one.
    int w, h, x0, x1, y0, y1;
    // Data ranges of the axes. layout widens empty ones, because px and py divide by hi - lo.
    Range x, y;
    // Both steps are in data units, whereas xDigits applies to values already divided by the
    // chart's xUnit.
    double xStep, yStep;
    int xDigits, yDigits;

    double px(double v) const { return x0 + (v - x.lo) / (x.hi - x.lo) * (x1 - x0); }
    // Pixel rows grow downwards, so lo lands on y1 and hi on y0. Values beyond the range are held
    // at the edge, which happens when the chart fixes yMin and yMax: on an axis from 0 to 10, 15
    // is drawn at the top. px does no such clamping.
    double py(double v) const
    {
        const double t = (v - y.lo) / (y.hi - y.lo);
        return y1 - std::min(1.0, std::max(0.0, t)) * (y1 - y0);
    }
};

// Computes the geometry that both render and svg draw from, so the two outputs agree on ranges and
// ticks.
Layout layout(const Chart &c, int w, int h)
{
    // The margins leave room for the value labels on the left, the title on top and the tick
    // labels and axis label below. An image of 800 by 400 gets a plot area from (78, 44) to (756,
    // 342).
    Layout L{w, h, 78, w - 44, 44, h - 58, {0, 1}, {0, 1}, 1, 1, 0, 0};
    // The inverted infinities mean "nothing found yet"; the comparisons after the loops detect
    // that state.
    double xlo = HUGE_VAL, xhi = -HUGE_VAL, lo = HUGE_VAL, hi = -HUGE_VAL;
    for (const Series &s : c.series) {
        // If x and y differ in length, the surplus of the longer one is ignored.
        const size_t n = std::min(s.x.size(), s.y.size());
        for (size_t k = 0; k < n; ++k) {
            // x and y are tested separately, so a point with a NaN value still widens the x axis
            // and a gap at the end of a trace keeps its place.
            if (std::isfinite(s.x[k])) {
                xlo = std::min(xlo, s.x[k]);
                xhi = std::max(xhi, s.x[k]);
            }
            if (std::isfinite(s.y[k])) {
                lo = std::min(lo, s.y[k]);
                hi = std::max(hi, s.y[k]);
            }
        }
    }
    // Markers can only raise the top of the range. Their x is not considered, and those outside
    // the x range are skipped when drawn.
    for (const Marker &m : c.markers)
        if (std::isfinite(m.y))
            hi = std::max(hi, m.y);
    // A single x of 5 gives 4.5 to 5.5; no finite x at all gives 0 to 1.
    if (!(xhi > xlo)) {
        xlo = std::isfinite(xlo) ? xlo - 0.5 : 0.0;
        xhi = xlo + 1.0;
    }
    L.x = {xlo, xhi};
    if (!(hi >= lo)) {
        lo = 0.0;
        hi = 1.0;
    }
    // Limits from the chart win only when both are finite and in order; otherwise the range comes
    // from the data.
    if (std::isfinite(c.yMin) && std::isfinite(c.yMax) && c.yMax > c.yMin) {
        L.y = {c.yMin, c.yMax};
    } else if (c.decibels) {
        // Leaves at least 5 dB on each side and rounds outwards to tens: data from -62 to -3 gives
        // -70 to 10.
        double ylo = std::floor((lo - 5.0) / 10.0) * 10.0,
               yhi = std::ceil((hi + 5.0) / 10.0) * 10.0;
        // A flat trace at 5 dB would span only 0 to 10; it gets -10 to 10 instead.
        if (yhi - ylo < 20.0)
            ylo = yhi - 20.0;
        L.y = {ylo, yhi};
    } else {
        // Gives a flat trace some height, in proportion to its value: 4 becomes 2 to 6, and 0
        // becomes -1 to 1.
        if (!(hi > lo)) {
            const double pad = lo != 0.0 ? std::fabs(lo) * 0.5 : 1.0;
            lo -= pad;
            hi += pad;
        }
        // Rounds both ends outwards to a multiple of the step, so 3 to 47 becomes 0 to 50 and the
        // edges carry round labels.
        const double step = niceStep(hi - lo, 10);
        L.y = {std::floor(lo / step) * step, std::ceil(hi / step) * step};
    }
    // The step is chosen in display units so that the printed labels are round, then scaled back.
    // A span of 2e6 with xUnit 1e6 gives steps of 0.2, or 200000 in data units, and one decimal.
    // The y step is chosen afresh because the range may have grown above.
    L.xStep = niceStep((L.x.hi - L.x.lo) / c.xUnit, 10) * c.xUnit;
    L.xDigits = digitsFor(L.xStep / c.xUnit);
    L.yStep = niceStep(L.y.hi - L.y.lo, 10);
    L.yDigits = c.decibels ? 0 : digitsFor(L.yStep);
    return L;
}

// Rounds to the nearest pixel; a bare cast would pull coordinates towards zero.
int ipx(double v) { return static_cast<int>(std::lround(v)); }

// Formats at most 255 characters and cuts the rest, so text of open length, such as titles and
// labels, is appended directly instead. The attribute lets the compiler check the arguments
// against the format.
__attribute__((format(printf, 2, 3))) void appendf(std::string &out, const char *fmt, ...)
{
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    out += buf;
}

// Makes s fit as XML text. Each input character is handled once, so the ampersands of the entities
// written here are not escaped again.
std::string escaped(const std::string &s)
{
    std::string out;
    for (char ch : s) {
        if (ch == '<')
            out += "&lt;";
        else if (ch == '>')
            out += "&gt;";
        else if (ch == '&')
            out += "&amp;";
        else if (ch == '"')
            out += "&quot;";
        else
            out += ch;
    }
    return out;
}

// Takes the colour from paletteEntry, as the PNG palette does, so both outputs match. The seven
// characters and the terminator fill buf exactly.
void hex(std::string &out, Colour c)
{
    const Rgb rgb = paletteEntry(c);
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", rgb.r, rgb.g, rgb.b);
    out += buf;
}

}  // namespace

// Draws a chart from back to front: grid with tick labels, frame, traces, markers, then the texts.
// Later drawing overwrites earlier pixels, so the order decides what stays visible.
Canvas render(const Chart &chart, int width, int height)
{
    const Layout L = layout(chart, width, height);
    Canvas c(width, height);
    ticks(L.x.lo, L.x.hi, L.xStep, [&](double f) {
        const int x = ipx(L.px(f));
        c.line(x, L.y0, x, L.y1, kGrid);
        const std::string s = fixed(f / chart.xUnit, L.xDigits);
        c.text(x - Canvas::textWidth(s, 2) / 2, L.y1 + 8, s, kBlack, 2);
    });
    // These lines start at lo itself, not at a multiple of the step: fixed limits of -95 and -5
    // give lines at -95, -85 and so on. The tolerance keeps the line at hi despite the rounding of
    // repeated addition.
    for (double v = L.y.lo; v <= L.y.hi + 1e-9 * L.yStep; v += L.yStep) {
        const int y = ipx(L.py(v));
        c.line(L.x0, y, L.x1, y, kGrid);
        const std::string s = fixed(v, L.yDigits);
        // Right-aligned to end 8 pixels before the plot; 7 is half the height of a glyph at scale
        // 2.
        c.text(L.x0 - 8 - Canvas::textWidth(s, 2), y - 7, s, kBlack, 2);
    }
    c.rect(L.x0, L.y0, L.x1, L.y1, kBlack);

    // Each series two pixels wide.
    for (const Series &s : chart.series) {
        const size_t n = std::min(s.x.size(), s.y.size());
        for (size_t k = 1; k < n; ++k) {
            // A segment needs two finite ends, so a NaN leaves a gap on both sides of it, and a
            // point standing alone draws nothing.
            if (!std::isfinite(s.y[k - 1]) || !std::isfinite(s.y[k]) ||
                !std::isfinite(s.x[k - 1]) || !std::isfinite(s.x[k]))
                continue;
            const int xa = ipx(L.px(s.x[k - 1])), xb = ipx(L.px(s.x[k]));
            const int ya = ipx(L.py(s.y[k - 1])), yb = ipx(L.py(s.y[k]));
            c.line(xa, ya, xb, yb, s.colour);
            // The same segment one pixel lower makes the trace thicker.
            c.line(xa, ya + 1, xb, yb + 1, s.colour);
        }
    }
    for (const Marker &m : chart.markers) {
        // The negated comparison also skips a marker whose x is NaN. A finite y outside the range
        // is kept and drawn at the edge, since py clamps it.
        if (!(m.x >= L.x.lo && m.x <= L.x.hi) || !std::isfinite(m.y))
            continue;
        const int x = ipx(L.px(m.x)), y = ipx(L.py(m.y));
        c.line(x - 5, y - 5, x + 5, y + 5, kMarker);
        c.line(x - 5, y + 5, x + 5, y - 5, kMarker);
    }

    c.text(L.x0, 14, chart.title, kBlack, 2);
    if (!chart.markerLegend.empty()) {
        const int lw = Canvas::textWidth(chart.markerLegend, 2);
        // Clears the area behind the legend so that grid and trace do not run through it; it must
        // come before the text.
        c.fill(L.x1 - lw - 14, L.y0 + 1, L.x1 - 1, L.y0 + 26, kWhite);
        c.text(L.x1 - lw - 6, L.y0 + 6, chart.markerLegend, kMarker, 2);
    }
    c.text((L.x0 + L.x1 - Canvas::textWidth(chart.xLabel, 2)) / 2, height - 24, chart.xLabel,
           kLabel, 2);
    c.text(8, L.y0 - 16, chart.yLabel, kLabel, 2);
    return c;
}

// Draws the same chart as the canvas version, in the same back-to-front order, but keeps fractions
// of a pixel in the coordinates.
std::string svg(const Chart &chart, int width, int height)
{
    const Layout L = layout(chart, width, height);
    std::string out;
    // anchor says which part of the text sits at x, so unlike on the canvas no text width has to
    // be computed. The string is escaped here, so callers pass it raw.
    auto text = [&](double x, double y, const std::string &s, Colour colour, const char *anchor) {
        appendf(out, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"%s\" fill=\"", x, y, anchor);
        hex(out, colour);
        out += "\">" + escaped(s) + "</text>\n";
    };
    appendf(out,
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
            "viewBox=\"0 0 %d %d\" font-family=\"monospace\" font-size=\"14\">\n",
            width, height, width, height);
    appendf(out, "<rect width=\"%d\" height=\"%d\" fill=\"#ffffff\"/>\n", width, height);
    // The group sets the stroke once for the grid lines inside it.
    out += "<g stroke=\"";
    hex(out, kGrid);
    out += "\" stroke-width=\"1\">\n";
    ticks(L.x.lo, L.x.hi, L.xStep, [&](double f) {
        appendf(out, "<line x1=\"%.1f\" y1=\"%d\" x2=\"%.1f\" y2=\"%d\"/>\n", L.px(f), L.y0,
                L.px(f), L.y1);
    });
    for (double v = L.y.lo; v <= L.y.hi + 1e-9 * L.yStep; v += L.yStep)
        appendf(out, "<line x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\"/>\n", L.x0, L.py(v), L.x1,
                L.py(v));
    out += "</g>\n";
    ticks(L.x.lo, L.x.hi, L.xStep, [&](double f) {
        text(L.px(f), L.y1 + 20, fixed(f / chart.xUnit, L.xDigits), kBlack, "middle");
    });
    // An SVG text y is the baseline, not the top as on the canvas; 5 pixels down roughly centres
    // the label on its line.
    for (double v = L.y.lo; v <= L.y.hi + 1e-9 * L.yStep; v += L.yStep)
        text(L.x0 - 8, L.py(v) + 5, fixed(v, L.yDigits), kBlack, "end");
    appendf(
        out,
        "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"none\" stroke=\"#000000\"/>\n",
        L.x0, L.y0, L.x1 - L.x0, L.y1 - L.y0);
    for (const Series &s : chart.series) {
        const size_t n = std::min(s.x.size(), s.y.size());
        // True while a polyline element is unfinished. A non-finite point ends it and the next
        // finite one starts another, so finite, finite, NaN, finite gives two elements.
        bool open = false;
        for (size_t k = 0; k < n; ++k) {
            const bool good = std::isfinite(s.x[k]) && std::isfinite(s.y[k]);
            if (good && !open) {
                out += "<polyline fill=\"none\" stroke-width=\"2\" stroke=\"";
                hex(out, s.colour);
                out += "\" points=\"";
                open = true;
            } else if (!good && open) {
                out += "\"/>\n";
                open = false;
            }
            // Comes after the open and close handling so that the point which starts a polyline is
            // also its first vertex.
            if (good)
                appendf(out, "%.2f,%.2f ", L.px(s.x[k]), L.py(s.y[k]));
        }
        // A series that ends on a finite point still has its element open.
        if (open)
            out += "\"/>\n";
    }
    for (const Marker &m : chart.markers) {
        if (!(m.x >= L.x.lo && m.x <= L.x.hi) || !std::isfinite(m.y))
            continue;
        const double x = L.px(m.x), y = L.py(m.y);
        out += "<path fill=\"none\" stroke-width=\"1.5\" stroke=\"";
        hex(out, kMarker);
        // Two separate strokes in one path, crossing at the marker.
        appendf(out, "\" d=\"M%.1f %.1fL%.1f %.1fM%.1f %.1fL%.1f %.1f\"/>\n", x - 5, y - 5, x + 5,
                y + 5, x - 5, y + 5, x + 5, y - 5);
    }
    text(L.x0, 28, chart.title, kBlack, "start");
    if (!chart.markerLegend.empty())
        text(L.x1 - 6, L.y0 + 20, chart.markerLegend, kMarker, "end");
    text((L.x0 + L.x1) / 2.0, height - 12, chart.xLabel, kLabel, "middle");
    text(8, L.y0 - 8, chart.yLabel, kLabel, "start");
    out += "</svg>\n";
    return out;
}

// Draws rows of values as coloured cells with axes and a colour bar. Cells are read row by row,
// row 0 at the top. If the counts are not positive or there are too few values, the cells are left
// out while frame, axes and bar are still drawn.
Canvas render(const HeatMap &map, int width, int height)
{
    Canvas c(width, height);
    // The wide right margin holds the colour bar and its labels.
    const int x0 = 78, x1 = width - 130, y0 = 44, y1 = height - 58;
    double zlo = map.zMin, zhi = map.zMax;
    // Given limits are used only if both are finite; if one is not, both come from the finite
    // values of the map.
    if (!std::isfinite(zlo) || !std::isfinite(zhi)) {
        zlo = HUGE_VAL;
        zhi = -HUGE_VAL;
        for (double v : map.values)
            if (std::isfinite(v)) {
                zlo = std::min(zlo, v);
                zhi = std::max(zhi, v);
            }
    }
    // A constant map of 7 gets 6 to 8, which puts it mid-ramp; a map without finite values gets 0
    // to 2.
    if (!(zhi > zlo)) {
        zlo = std::isfinite(zlo) ? zlo - 1.0 : 0.0;
        zhi = zlo + 2.0;
    }
    // Negative counts are raised to 0 before the product, since they would otherwise turn into
    // huge unsigned numbers.
    const size_t need = static_cast<size_t>(std::max(map.rows, 0)) * std::max(map.columns, 0);
    if (map.rows > 0 && map.columns > 0 && map.values.size() >= need) {
        // Each pixel shows the largest level of the cells it covers, so that a narrow line
        // stays visible when there are more cells than pixels.
        const int pw = x1 - x0 - 1, ph = y1 - y0 - 1;
        for (int py = 0; py < ph; ++py) {
            // The rows that fall on this pixel, from r0 up to but not including r1. 10 rows on 4
            // pixels give pixel 1 the rows 2 to 4. With fewer rows than pixels r1 would often
            // equal r0, so at least one row is taken and rows repeat. The product is formed in
            // long long because it may exceed int.
            const int r0 = static_cast<int>(static_cast<long long>(py) * map.rows / ph);
            const int r1 =
                std::max(r0 + 1, static_cast<int>(static_cast<long long>(py + 1) * map.rows / ph));
            for (int px = 0; px < pw; ++px) {
                const int k0 = static_cast<int>(static_cast<long long>(px) * map.columns / pw);
                const int k1 = std::max(
                    k0 + 1, static_cast<int>(static_cast<long long>(px + 1) * map.columns / pw));
                // NaN cells fail the comparison and are passed over. If no cell counts, v stays at
                // minus infinity, which ramp shows as the lowest level.
                double v = -HUGE_VAL;
                for (int r = r0; r < r1; ++r)
                    for (int k = k0; k < k1; ++k) {
                        const double z = map.values[static_cast<size_t>(r) * map.columns + k];
                        if (z > v)
                            v = z;
                    }
                c.set(x0 + 1 + px, y0 + 1 + py, ramp((v - zlo) / (zhi - zlo)));
            }
        }
    }
    c.rect(x0, y0, x1, y1, kBlack);

    // Frequency ticks below, time ticks on the left (first row at the top).
    const double xlo = std::min(map.xFirst, map.xLast), xhi = std::max(map.xFirst, map.xLast);
    const double xs = niceStep((xhi - xlo) / map.xUnit, 8) * map.xUnit;
    ticks(xlo, xhi, xs, [&](double f) {
        // Ticks run upwards in value, but the position is measured from xFirst, so an axis with
        // xFirst above xLast is drawn in reverse. If both are equal, the tick goes in the middle.
        const double t = xhi > xlo ? (f - map.xFirst) / (map.xLast - map.xFirst) : 0.5;
        const int x = x0 + ipx(t * (x1 - x0));
        c.line(x, y1, x, y1 + 5, kBlack);
        const std::string s = fixed(f / map.xUnit, digitsFor(xs / map.xUnit));
        c.text(x - Canvas::textWidth(s, 2) / 2, y1 + 10, s, kBlack, 2);
    });
    const double ylo = std::min(map.yFirst, map.yLast), yhi = std::max(map.yFirst, map.yLast);
    const double ys = niceStep(yhi - ylo, 8);
    ticks(ylo, yhi, ys, [&](double v) {
        // yFirst belongs to the top edge, whichever end is larger; with equal ends the tick is at
        // the top.
        const double t = yhi > ylo ? (v - map.yFirst) / (map.yLast - map.yFirst) : 0.0;
        const int y = y0 + ipx(t * (y1 - y0));
        c.line(x0 - 5, y, x0, y, kBlack);
        const std::string s = fixed(v, digitsFor(ys));
        c.text(x0 - 8 - Canvas::textWidth(s, 1), y - 3, s, kBlack, 1);
    });

    // Colour bar with its level ticks.
    const int b0 = x1 + 20, b1 = b0 + 18;
    // The bar runs from level 0 at the bottom to 1 at the top through the same ramp as the cells,
    // so its colours can be read against them.
    for (int y = y0; y <= y1; ++y)
        for (int x = b0; x <= b1; ++x)
            c.set(x, y, ramp(static_cast<double>(y1 - y) / (y1 - y0)));
    c.rect(b0, y0, b1, y1, kBlack);
    const double zs = niceStep(zhi - zlo, 8);
    ticks(zlo, zhi, zs, [&](double z) {
        // Uses the same scaling from zlo to zhi as the cells, measured upwards from the bottom of
        // the bar.
        const int y = y1 - ipx((z - zlo) / (zhi - zlo) * (y1 - y0));
        c.line(b1, y, b1 + 4, y, kBlack);
        c.text(b1 + 7, y - 3, fixed(z, digitsFor(zs)), kBlack, 1);
    });
    c.text(b0, y0 - 16, map.zLabel, kLabel, 2);

    c.text(x0, 14, map.title, kBlack, 2);
    c.text((x0 + x1 - Canvas::textWidth(map.xLabel, 2)) / 2, height - 24, map.xLabel, kLabel, 2);
    c.text(8, y0 - 16, map.yLabel, kLabel, 2);
    return c;
}

}  // namespace plot
