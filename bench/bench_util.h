// Helpers of the benchmarks: a reporter that keeps every benchmark's time for the ratio tables
// printed after the run, and the timing of a peer that runs in another process.
#ifndef BENCH_UTIL_H
#define BENCH_UTIL_H

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace benchutil {

// Console output, and the real time of every benchmark by name (in the run's time unit): the
// given aggregate ("median" unless told otherwise; "min" where the cases register it) when the
// run has repetitions, else its one measurement. Failed runs are left out.
class TimesReporter : public benchmark::ConsoleReporter {
public:
    explicit TimesReporter(std::string aggregate = "median") : aggregate_(std::move(aggregate)) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            if (r.error_occurred)
                continue;
            if ((r.run_type == Run::RT_Iteration && r.repetitions <= 1) ||
                (r.run_type == Run::RT_Aggregate && r.aggregate_name == aggregate_))
                times_[r.run_name.str()] = r.GetAdjustedRealTime();
        }
    }

    // The time of the benchmark name; 0 when it did not run.
    double time(const std::string &name) const
    {
        const auto it = times_.find(name);
        return it == times_.end() ? 0.0 : it->second;
    }
    const std::map<std::string, double> &times() const { return times_; }

private:
    std::string aggregate_;
    std::map<std::string, double> times_;
};

// a / b, or 0 when either did not run.
inline double ratio(double a, double b) { return a > 0 && b > 0 ? a / b : 0.0; }

// What the shell command cmd prints on its standard output (its standard error is dropped);
// empty when it cannot be started.
inline std::string command_output(const std::string &cmd)
{
    FILE *p = popen((cmd + " 2>/dev/null").c_str(), "r");
    if (!p)
        return {};
    std::string out;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

// The number a peer that times one case prints first (its seconds), or -1 when it prints none.
inline double first_seconds(const std::string &output)
{
    double s = -1.0;
    if (std::sscanf(output.c_str(), "%lf", &s) != 1)
        s = -1.0;
    return s;
}

// The "<name> <seconds>" lines of a peer's output whose seconds are positive; anything else
// the peer prints is skipped.
inline std::map<std::string, double> seconds_by_name(const std::string &output)
{
    std::map<std::string, double> seconds;
    size_t at = 0;
    while (at < output.size()) {
        size_t end = output.find('\n', at);
        if (end == std::string::npos)
            end = output.size();
        const std::string line = output.substr(at, end - at);
        char name[128];
        double secs = 0.0;
        if (std::sscanf(line.c_str(), "%127s %lf", name, &secs) == 2 && secs > 0.0)
            seconds[name] = secs;
        at = end + 1;
    }
    return seconds;
}

}  // namespace benchutil

#endif
