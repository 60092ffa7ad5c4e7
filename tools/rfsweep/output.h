// Rows of every sweep in the four layouts, and the file (or standard output) they go to.
#ifndef RFSWEEP_OUTPUT_H
#define RFSWEEP_OUTPUT_H

#include <cstdint>
#include <string>
#include <vector>

#include "options.h"
#include "sweep.h"

namespace rfsweep {

// Number formatting of the rows: fixed decimals without the C library's printf (the rows of a
// wide sweep hold hundreds of thousands of numbers).
void appendFixed(std::string &out, double value, int decimals);
// A frequency rounded to the millihertz, without trailing zeros ("95000000", "95000012.5").
void appendHz(std::string &out, double hz);
// "2026-11-02T10:00:00.123Z".
std::string isoUtc(WallClock::time_point t);
// "2026-11-02, 10:00:00" in local time, with ".123456" when micro is set.
std::string localDateTime(WallClock::time_point t, bool micro);

struct RowsLayout {
    Format format = Format::Csv;
    double start = 0.0, step = 0.0;  // the trace's grid
    double rbw = 0.0;
    int detector = 0;
    std::vector<Span> spans;
    long samplesPerPoint = 0;  // record length x acquisitions per step
    // The csv rows' "frequency," text, the same at every sweep: made once (up to a million
    // points), kept here.
    mutable std::string frequencyText;
    mutable std::vector<std::uint32_t> frequencyEnds;
};

// Appends what comes before the first sweep (the csv header line).
void appendHeader(const RowsLayout &layout, std::string &out);
// Appends one sweep.
void appendSweep(const RowsLayout &layout, const Sweep &sweep, std::string &out);
// The sweep as the live view receives it: one JSON object.
std::string sweepJson(const RowsLayout &layout, const Sweep &sweep);

// Where rows go: "-" (standard output) or a file. A file is created only when the first sweep
// is written, and every write is whole: on a failure the file is cut back to its last complete
// sweep, so nothing half-written stays under its name.
class RowSink {
public:
    explicit RowSink(std::string path);
    ~RowSink();
    RowSink(const RowSink &) = delete;
    RowSink &operator=(const RowSink &) = delete;

    // Before the run: whether the file can be created (its folder exists and is writable, the
    // name is not a folder). *error names the problem.
    bool check(std::string *error) const;
    // Writes and flushes. Returns false with *error on failure; a reader that went away (a
    // closed pipe) sets readerGone() and *error stays empty.
    bool write(const std::string &data, std::string *error);
    bool readerGone() const { return gone_; }
    // Closes; false with *error when the last data did not reach the file.
    bool close(std::string *error);

private:
    std::string path_;
    int fd_ = -1;
    long long committed_ = 0;
    bool gone_ = false;
};

}  // namespace rfsweep

#endif
