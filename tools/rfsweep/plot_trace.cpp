// The --png plot of a trace, drawn by the tools' chart (plot::render).
#include "plot_trace.h"

#include <cmath>
#include <cstdio>

#include "formats.h"
#include "plot.h"

namespace rfsweep {

// Draws a trace as a single series and saves it as a PNG. Each level gets the frequency start + i
// * step as its x value, and the title sums up range, bandwidth, detector and sweep count.
bool writeTracePng(const std::string &path, const std::vector<float> &levels, const PlotInfo &info,
                   std::string *error)
{
    plot::Chart chart;
    plot::Series s;
    s.x.reserve(levels.size());
    s.y.reserve(levels.size());
    for (size_t i = 0; i < levels.size(); ++i) {
        s.x.push_back(info.start + static_cast<double>(i) * info.step);
        s.y.push_back(levels[i]);
    }
    chart.series.push_back(std::move(s));
    // The last point, not one step past it: 101 points span 100 steps. The trace must have at
    // least one point.
    const double stop = info.start + static_cast<double>(levels.size() - 1) * info.step;
    char title[256];
    std::snprintf(title, sizeof title, "%.3f - %.3f MHz  RBW %.3f kHz  %s  %zu points  %s %ld",
                  info.start / 1e6, stop / 1e6, info.rbw / 1e3, info.detector, levels.size(),
                  info.maxHold ? "max hold of" : "sweep", info.sweeps);
    chart.title = title;
    chart.yLabel = "dBFS";
    try {
        // Only rfio::Error becomes a false return; another exception passes on to the caller.
        rfio::writeFileAtomically(path, plot::render(chart).png());
    } catch (const rfio::Error &e) {
        *error = e.what();
        return false;
    }
    return true;
}

}  // namespace rfsweep
