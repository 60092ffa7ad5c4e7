// The --png plot of a trace.
#include "plot_trace.h"

namespace rfsweep {

bool writeTracePng(const std::string &path, const std::vector<float> &, const PlotInfo &,
                   std::string *error)
{
    *error = "cannot write " + path + ": PNG plots are not built yet";
    return false;
}

}  // namespace rfsweep
