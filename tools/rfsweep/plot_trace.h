// The --png plot of a trace.
#ifndef RFSWEEP_PLOT_TRACE_H
#define RFSWEEP_PLOT_TRACE_H

#include <string>
#include <vector>

namespace rfsweep {

struct PlotInfo {
    double start = 0.0, step = 0.0;  // Hz: the first point and the spacing
    double rbw = 0.0;
    const char *detector = "";
    long sweeps = 0;
    bool maxHold = false;
};

// Writes the trace as a PNG plot to path (through a temporary file and a rename). Returns
// false with *error when it cannot.
bool writeTracePng(const std::string &path, const std::vector<float> &levels, const PlotInfo &info,
                   std::string *error);

}  // namespace rfsweep

#endif
