// UTF-16 <-> UTF-8.
#include "text.h"

namespace morvane {

namespace {

// Converts text in both directions one code point at a time, replacing malformed input instead of
// rejecting it. Towards UTF-8 an unpaired surrogate becomes U+FFFD, and only the byte limit makes
// the conversion fail. Towards UTF-16 a byte that starts no valid sequence becomes the character
// of the same value.
void append_utf8(std::string &out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool is_high(uint16_t u) { return u >= 0xD800 && u < 0xDC00; }
bool is_low(uint16_t u) { return u >= 0xDC00 && u < 0xE000; }

// Length of the valid UTF-8 sequence at s[0 .. n) and its code point, or 0.
size_t decode_utf8(const unsigned char *s, size_t n, uint32_t *cp)
{
    const unsigned char b = s[0];
    size_t len;
    uint32_t c, min;
    if (b < 0x80) {
        *cp = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        len = 2, c = b & 0x1Fu, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3, c = b & 0x0Fu, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4, c = b & 0x07u, min = 0x10000;
    } else {
        return 0;
    }
    if (len > n)
        return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        c = c << 6 | (s[i] & 0x3Fu);
    }
    // The bytes C0 80, for example, give c = 0, below the two-byte minimum 0x80.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
        return 0;  // overlong, beyond Unicode, or a surrogate
    *cp = c;
    return len;
}

}  // namespace

bool utf16_to_utf8(const uint16_t *s, size_t max_bytes, std::string *out)
{
    out->clear();
    for (size_t i = 0; s[i] != 0; ++i) {
        uint32_t cp = s[i];
        if (is_high(s[i]) && is_low(s[i + 1])) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00u);
            ++i;
        } else if (is_high(s[i]) || is_low(s[i])) {
            cp = 0xFFFD;
        }
        append_utf8(*out, cp);
        // Tested after the append, so on failure out holds a partial text slightly over the limit.
        if (out->size() > max_bytes)
            return false;
    }
    return true;
}

// Writes without a bound: out needs room for text.size() + 2 units, as no sequence yields more
// units than it has bytes and one or two zeros follow.
size_t utf8_to_utf16(const std::string &text, uint16_t *out)
{
    const auto *s = reinterpret_cast<const unsigned char *>(text.data());
    const size_t n = text.size();
    size_t w = 0;
    for (size_t i = 0; i < n;) {
        uint32_t cp = 0;
        size_t len = decode_utf8(s + i, n - i, &cp);
        if (len == 0) {
            // Only one byte is consumed, so decoding resumes at the next: a lone E9 becomes
            // U+00E9.
            cp = s[i];
            len = 1;
        }
        if (cp >= 0x10000) {
            out[w++] = static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out[w++] = static_cast<uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out[w++] = static_cast<uint16_t>(cp);
        }
        i += len;
    }
    out[w++] = 0;
    // w already counts the terminator: "AB" has w = 3 and gets a second zero, "A" has w = 2 and
    // does not.
    if (w % 2 != 0)
        out[w++] = 0;
    return w;
}

}  // namespace morvane
