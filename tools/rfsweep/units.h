// Frequencies as users type them: a decimal number with an optional k, M or G suffix (either
// case, as rtl_power takes them) and an optional "Hz". Shared by rfsweep and the rfsim module.
#ifndef RFSWEEP_UNITS_H
#define RFSWEEP_UNITS_H

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace rfsweep {

// Parses text into *value (Hz). Accepts "100.3M", "10k", "2.4GHz", "1e6", "-5k"; refuses empty
// text, hexadecimal, NaN, infinities and anything after the suffix.
inline bool parseScaled(const std::string &text, double *value)
{
    if (text.empty())
        return false;
    const char first = text[0] == '+' || text[0] == '-' ? text.c_str()[1] : text[0];
    if (!(std::isdigit(static_cast<unsigned char>(first)) || first == '.'))
        return false;
    if (text.find_first_of("xXpP") != std::string::npos)
        return false;  // no hexadecimal floats
    char *end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str())
        return false;
    std::string rest(end);
    if (!rest.empty()) {
        switch (rest[0]) {
        case 'k':
        case 'K':
            v *= 1e3;
            rest.erase(0, 1);
            break;
        case 'm':
        case 'M':
            v *= 1e6;
            rest.erase(0, 1);
            break;
        case 'g':
        case 'G':
            v *= 1e9;
            rest.erase(0, 1);
            break;
        default:
            break;
        }
    }
    if (!rest.empty() && rest != "Hz" && rest != "hz")
        return false;
    if (!std::isfinite(v))
        return false;
    *value = v;
    return true;
}

// A frequency for messages, in the same notation: "100.3M", "225k", "2.4G", "12".
inline std::string formatScaled(double hz)
{
    const double a = std::fabs(hz);
    const char *suffix = a >= 1e9 ? "G" : a >= 1e6 ? "M" : a >= 1e3 ? "k" : "";
    const double unit = a >= 1e9 ? 1e9 : a >= 1e6 ? 1e6 : a >= 1e3 ? 1e3 : 1.0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g%s", hz / unit, suffix);
    return buf;
}

}  // namespace rfsweep

#endif
