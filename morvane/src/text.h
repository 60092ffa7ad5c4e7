// Conversions between the 16-bit characters (UTF-16) of the exports and the UTF-8 text on the
// wire.
#ifndef MORVANE_TEXT_H
#define MORVANE_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace morvane {

// The terminated UTF-16 string s as UTF-8 in *out. A lone surrogate becomes U+FFFD. Reads
// no further than needed: false (and *out unspecified) as soon as the text exceeds
// max_bytes.
[[nodiscard]] bool utf16_to_utf8(const uint16_t *s, size_t max_bytes, std::string *out);

// The UTF-8 text as UTF-16 into out, followed by a terminator and, when that makes an odd
// count, one more zero character. A byte that starts no valid UTF-8 sequence stands for
// itself (U+0080 ... U+00FF). Returns the characters written: at most text.size() + 2,
// always even.
size_t utf8_to_utf16(const std::string &text, uint16_t *out);

}  // namespace morvane

#endif
