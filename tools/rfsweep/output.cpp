// The row layouts and the row sink.
#include "output.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rfsweep {

namespace {

// Turns sweeps into text and puts that text into a file or onto standard output. appendSweep picks
// the layout and builds rows from helpers that write digits straight into character buffers,
// leaving snprintf to dates and to non-finite or very large numbers. Long runs of levels go
// through a per-thread scratch buffer: grow hands it out, putLevel fills it and trim copies the
// result to the output string. RowSink knows nothing of layouts: it opens its file at the first
// write and remembers how many bytes are complete, so that a failed write can be cut off.
constexpr double kPowersOfTen[] = {1.0, 10.0, 100.0, 1e3, 1e4, 1e5, 1e6};
constexpr int kMaxDecimals = 6;
static_assert(sizeof kPowersOfTen / sizeof kPowersOfTen[0] == kMaxDecimals + 1,
              "one power of ten per number of decimals");
constexpr int kLevelDecimals = 2;
// Above this many points appendSweep formats the frequencies afresh at every sweep instead of
// keeping their text.
constexpr size_t kCachedFrequencies = 1000000;

// Writes the decimal digits of u (at least minDigits, zero-padded) ending just before end;
// returns where they begin. Two digits per division.
const char kPairs[] = "00010203040506070809101112131415161718192021222324252627282930"
                      "31323334353637383940414243444546474849505152535455565758596061"
                      "62636465666768697071727374757677787980818283848586878889909192"
                      "93949596979899";

// Works backwards from the lowest two digits: 12345 gives 45, then 23, then a single 1. Zero gives
// one digit. The caller must leave room before end for the longer of the number and minDigits; no
// terminating null is written.
char *digitsBefore(char *end, unsigned long long u, int minDigits)
{
    char *p = end;
    while (u >= 100) {
        const unsigned d = static_cast<unsigned>(u % 100);
        u /= 100;
        *--p = kPairs[2 * d + 1];
        *--p = kPairs[2 * d];
    }
    if (u >= 10) {
        *--p = kPairs[2 * u + 1];
        *--p = kPairs[2 * u];
    } else {
        *--p = static_cast<char>('0' + u);
    }
    // The padding keeps zeros that follow a decimal point: 5 with minDigits 2 becomes 05, so 5.05
    // does not turn into 5.5.
    while (end - p < minDigits)
        *--p = '0';
    return p;
}

// Rounds half away from zero, as llround does, without the library call.
long long roundedToInteger(double x) { return static_cast<long long>(x < 0.0 ? x - 0.5 : x + 0.5); }

// The most characters putLevel writes.
constexpr size_t kLevelChars = 50;

// Writes a level with two decimals at p, as appendFixed would; returns the end.
char *putLevel(char *p, double v)
{
    // The negated test also catches NaN, for which every comparison is false, and it keeps the
    // conversion to long long below in range. The largest float takes 43 characters with its sign,
    // so a float level is not cut by kLevelChars.
    if (!(std::fabs(v) < 1e9)) {
        char buf[kLevelChars + 14];
        const int n = std::snprintf(buf, sizeof buf, "%.2f", v);
        const size_t len = std::min(static_cast<size_t>(n > 0 ? n : 0), kLevelChars);
        std::memcpy(p, buf, len);
        return p + len;
    }
    // Works in whole hundredths: -73.456 becomes -7346, written as a minus sign, 73 and 46. The
    // sign comes from the rounded value, so -0.001 prints as 0.00 and not as -0.00.
    long long q = roundedToInteger(v * 100.0);
    if (q < 0) {
        *p++ = '-';
        q = -q;
    }
    const unsigned long long u = static_cast<unsigned long long>(q);
    const unsigned long long whole = u / 100;
    if (whole < 1000) {
        // The usual levels: up to three digits before the point.
        const unsigned w = static_cast<unsigned>(whole);
        if (w >= 100)
            *p++ = static_cast<char>('0' + w / 100);
        // Tests w and not w % 100, so that 105 keeps its middle zero.
        if (w >= 10)
            *p++ = kPairs[2 * (w % 100)];
        *p++ = kPairs[2 * (w % 100) + 1];
    } else {
        char digits[24];
        char *end = digits + sizeof digits;
        const char *first = digitsBefore(end, whole, 1);
        std::memcpy(p, first, static_cast<size_t>(end - first));
        p += end - first;
    }
    const unsigned f = static_cast<unsigned>(u % 100);
    *p++ = '.';
    *p++ = kPairs[2 * f];
    *p++ = kPairs[2 * f + 1];
    return p;
}

// A scratch buffer with room for count levels (and `extra` characters); finish() appends what
// was written to out. The buffer is kept from call to call, so rows cost no zero fill.
char *grow(std::string &, size_t count, size_t extra)
{
    // One buffer per thread, which only ever gets larger. The next call on the same thread hands
    // out the same storage or moves it, so a caller must trim its text before calling again. The 2
    // added below pays for the separators around each level.
    thread_local std::vector<char> scratch;
    const size_t need = count * (kLevelChars + 2) + extra;
    if (scratch.size() < need)
        scratch.resize(need);
    return scratch.data();
}

// Copies the written part of the scratch buffer to the end of out; nothing is removed from out.
void trim(std::string &out, const char *begin, const char *end)
{
    out.append(begin, static_cast<size_t>(end - begin));
}

std::string folderOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// One write call may accept only part of the data, so the loop advances by what was taken until
// nothing is left. A call interrupted by a signal is repeated. When this returns false, *err holds
// errno and some of the bytes may already be out.
bool writeAll(int fd, const char *p, size_t n, int *err)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            *err = errno;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

void appendFixed(std::string &out, double value, int decimals)
{
    // Clamped first, because decimals is the index into kPowersOfTen.
    decimals = decimals < 0 ? 0 : decimals > kMaxDecimals ? kMaxDecimals : decimals;
    const double scale = kPowersOfTen[decimals];
    // 9e15 lies just below 2^53, so the scaled whole number is exact in a double and fits a long
    // long. Larger values go to snprintf; its 512 characters hold even the largest double, which
    // has 309 digits before the point.
    if (!std::isfinite(value) || std::fabs(value) * scale > 9e15) {
        char buf[512];
        std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
        out += buf;
        return;
    }
    const long long q = roundedToInteger(value * scale);
    const unsigned long long u = static_cast<unsigned long long>(q < 0 ? -q : q);
    const unsigned long long unit = static_cast<unsigned long long>(scale);
    char buf[32];
    char *end = buf + sizeof buf;
    char *p = end;
    if (decimals > 0) {
        // The fraction goes first because the number is built from its end: 5.05 with two decimals
        // has q = 505, which gives 05, the point, then 5.
        p = digitsBefore(p, u % unit, decimals);
        *--p = '.';
    }
    p = digitsBefore(p, u / unit, 1);
    if (q < 0)
        *--p = '-';
    out.append(p, static_cast<size_t>(end - p));
}

void appendHz(std::string &out, double hz)
{
    // The bound of appendFixed divided by the factor of 1000 applied below.
    if (!std::isfinite(hz) || std::fabs(hz) > 9e12) {
        char buf[512];
        std::snprintf(buf, sizeof buf, "%.3f", hz);
        out += buf;
        return;
    }
    const long long q = roundedToInteger(hz * 1000.0);
    const unsigned long long u = static_cast<unsigned long long>(q < 0 ? -q : q);
    char buf[32];
    char *end = buf + sizeof buf;
    char *p = end;
    unsigned long long frac = u % 1000;
    if (frac != 0) {
        int digits = 3;
        // Drops trailing zeros and counts the places that remain: 0.05 Hz has frac 50, which
        // becomes 5 with digits 2 and prints as .05. The test for zero above is needed, since 0 %
        // 10 is 0 and this loop would not end.
        while (frac % 10 == 0) {
            frac /= 10;
            --digits;
        }
        p = digitsBefore(p, frac, digits);
        *--p = '.';
    }
    p = digitsBefore(p, u / 1000, 1);
    if (q < 0)
        *--p = '-';
    out.append(p, static_cast<size_t>(end - p));
}

std::string isoUtc(WallClock::time_point t)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch());
    // time_t is used for whole seconds, so the milliseconds are split off here and printed on
    // their own. They are truncated, not rounded.
    const std::time_t s = static_cast<std::time_t>(ms.count() / 1000);
    std::tm tm{};
    gmtime_r(&s, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(ms.count() % 1000));
    return buf;
}

std::string localDateTime(WallClock::time_point t, bool micro)
{
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch());
    const std::time_t s = static_cast<std::time_t>(us.count() / 1000000);
    std::tm tm{};
    localtime_r(&s, &tm);
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d, %02d:%02d:%02d", tm.tm_year + 1900,
                          tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    // n is the length already written, so the fraction starts on top of the terminating null.
    if (micro && n > 0)
        std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), ".%06d",
                      static_cast<int>(us.count() % 1000000));
    return buf;
}

void appendHeader(const RowsLayout &layout, std::string &out)
{
    if (layout.format == Format::Csv)
        out += "frequency_hz,level_db\n";
}

void appendSweep(const RowsLayout &layout, const Sweep &sweep, std::string &out)
{
    const std::vector<float> &v = sweep.levels;
    // An estimate that saves reallocations: the csv row 95000000,-100.25 takes 17 characters with
    // its line end. Longer rows still fit, as the string grows when it has to.
    out.reserve(out.size() + 64 + v.size() * (layout.format == Format::Csv ? 20 : 9));
    switch (layout.format) {
    case Format::Csv:
        out += "# sweep ";
        out += std::to_string(sweep.number);
        out += ", ";
        out += isoUtc(sweep.began);
        out += '\n';
        // The text is rebuilt only when the number of points differs, so start and step must stay
        // the same once a layout is in use. It changes behind a const reference, so two threads
        // must not run this on one layout at the same time.
        if (layout.frequencyEnds.size() != v.size() && v.size() <= kCachedFrequencies) {
            layout.frequencyText.clear();
            layout.frequencyEnds.clear();
            for (size_t i = 0; i < v.size(); ++i) {
                appendHz(layout.frequencyText, layout.start + static_cast<double>(i) * layout.step);
                layout.frequencyText += ',';
                // Each entry is the offset just past a point's comma, which is also where the next
                // point's text begins.
                layout.frequencyEnds.push_back(
                    static_cast<std::uint32_t>(layout.frequencyText.size()));
            }
        }
        // The sizes still differ only when the sweep has more than kCachedFrequencies points; its
        // rows are then formatted one by one.
        if (layout.frequencyEnds.size() == v.size()) {
            char *const begin = grow(out, v.size(), layout.frequencyText.size());
            char *p = begin;
            const char *text = layout.frequencyText.data();
            std::uint32_t from = 0;
            for (size_t i = 0; i < v.size(); ++i) {
                const std::uint32_t to = layout.frequencyEnds[i];
                std::memcpy(p, text + from, to - from);
                p = putLevel(p + (to - from), v[i]);
                *p++ = '\n';
                from = to;
            }
            trim(out, begin, p);
        } else {
            for (size_t i = 0; i < v.size(); ++i) {
                appendHz(out, layout.start + static_cast<double>(i) * layout.step);
                out += ',';
                appendFixed(out, v[i], kLevelDecimals);
                out += '\n';
            }
        }
        break;
    case Format::RtlPower:
    case Format::HackrfSweep:
        for (size_t j = 0; j < layout.spans.size(); ++j) {
            const Span &s = layout.spans[j];
            // A row covers its points from edge to edge, half a step beyond the outer ones. With
            // start 100, step 10, first 2 and count 3 the points are 120, 130 and 140, and the row
            // runs from 115 to 145.
            const double low = layout.start + (s.first - 0.5) * layout.step;
            out += localDateTime(j < sweep.spanBegan.size() ? sweep.spanBegan[j] : sweep.began,
                                 layout.format == Format::HackrfSweep);
            out += ", ";
            appendFixed(out, low, 0);
            out += ", ";
            appendFixed(out, low + s.count * layout.step, 0);
            out += ", ";
            appendFixed(out, layout.step, 2);
            out += ", ";
            out += std::to_string(layout.samplesPerPoint);
            char *const begin = grow(out, static_cast<size_t>(s.count), 1);
            char *p = begin;
            for (int i = 0; i < s.count; ++i) {
                *p++ = ',';
                *p++ = ' ';
                // Spans index the levels of the whole sweep, so first + count must not exceed
                // their number.
                p = putLevel(p, v[static_cast<size_t>(s.first) + static_cast<size_t>(i)]);
            }
            *p++ = '\n';
            trim(out, begin, p);
        }
        break;
    case Format::JsonLines:
        out += sweepJson(layout, sweep);
        out += '\n';
        break;
    }
}

// Returns the object without a line end, which appendSweep adds for JsonLines.
std::string sweepJson(const RowsLayout &layout, const Sweep &sweep)
{
    std::string out = "{\"sweep\":";
    out += std::to_string(sweep.number);
    out += ",\"time\":\"";
    out += isoUtc(sweep.began);
    out += "\",\"start_hz\":";
    appendHz(out, layout.start);
    out += ",\"step_hz\":";
    appendHz(out, layout.step);
    out += ",\"points\":";
    out += std::to_string(sweep.levels.size());
    out += ",\"rbw_hz\":";
    appendHz(out, layout.rbw);
    out += ",\"detector\":\"";
    out += detectorName(layout.detector);
    out += "\",\"seconds\":";
    appendFixed(out, sweep.seconds, 6);
    out += ",\"levels_db\":[";
    // The two extra characters are for the closing bracket and brace.
    char *const begin = grow(out, sweep.levels.size(), 2);
    char *p = begin;
    for (size_t i = 0; i < sweep.levels.size(); ++i) {
        if (i)
            *p++ = ',';
        const float v = sweep.levels[i];
        if (std::isfinite(v)) {
            p = putLevel(p, v);
        } else {
            p = std::copy_n("null", 4, p);  // JSON has no spelling for NaN
        }
    }
    *p++ = ']';
    *p++ = '}';
    trim(out, begin, p);
    return out;
}

RowSink::RowSink(std::string path) : path_(std::move(path)) {}

RowSink::~RowSink()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// Looks at permissions without creating or opening anything, so a later write can still fail. An
// existing file is judged by its own permission, a new one by that of its folder.
bool RowSink::check(std::string *error) const
{
    if (path_ == "-")
        return true;
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            *error = "cannot write " + path_ + ": it is a folder";
            return false;
        }
        if (::access(path_.c_str(), W_OK) != 0) {
            *error = "cannot write " + path_ + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }
    const std::string folder = folderOf(path_);
    if (::access(folder.c_str(), W_OK) != 0) {
        *error = "cannot write " + path_ + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool RowSink::write(const std::string &data, std::string *error)
{
    int err = 0;
    if (path_ == "-") {
        if (writeAll(STDOUT_FILENO, data.data(), data.size(), &err))
            return true;
        // EPIPE gets this far only when SIGPIPE is ignored or caught, since by default the signal
        // ends the process.
        if (err == EPIPE) {
            gone_ = true;
            error->clear();
        } else {
            *error = std::string("cannot write to standard output: ") + std::strerror(err);
        }
        return false;
    }
    if (fd_ < 0) {
        // O_TRUNC empties an earlier file only now, when there is data to replace it.
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            *error = "cannot create " + path_ + ": " + std::strerror(errno);
            return false;
        }
    }
    if (writeAll(fd_, data.data(), data.size(), &err)) {
        // Advanced only after the whole string is written, so it is the length a failed write is
        // cut back to.
        committed_ += static_cast<long long>(data.size());
        return true;
    }
    // Cut the partial sweep off again: the file ends with whole sweeps only.
    if (::ftruncate(fd_, static_cast<off_t>(committed_)) != 0) {
        // The message below names the first failure; nothing more can be done.
    }
    *error = "cannot write " + path_ + ": " + std::strerror(err);
    return false;
}

// Standard output never sets fd_, so it leaves at the first test. This should be the last call: a
// write after it would open the file again and truncate it.
bool RowSink::close(std::string *error)
{
    if (fd_ < 0)
        return true;
    const int rc = ::close(fd_);
    // Reset even when closing failed, so that the destructor does not close the same descriptor
    // number again.
    fd_ = -1;
    if (rc != 0) {
        *error = "cannot write " + path_ + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace rfsweep
