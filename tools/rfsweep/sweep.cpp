// The sweep through the sequencer's exports.
#include "sweep.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>

#include "ostrel.h"
#include "units.h"

namespace rfsweep {

namespace {

using Steady = std::chrono::steady_clock;

// The share of the sample rate one LO step uses (the sequencer's default, which the exports
// pass as usablePercent).
constexpr double kUsablePercent = OSTREL_DEFAULT_USABLE_PERCENT;
// Band 1 of the analog-IF compensation is a flat response that serves every step outside the
// listed bands; those take bands 2, 3, ...
constexpr int kFlatBand = 1;
// The refusal text in parseIfResponse spells this number out, so the two must change together.
constexpr std::size_t kMaxBands = 10;
// A sweep that needs more requests than this per point has gone wrong.
constexpr long kRequestsPerPoint = 1000;

// Adds the time from its construction to the end of its scope to the given total. Timers on the
// library and source totals must not overlap, or the same time is counted twice; the inner scopes
// in Sweeper::runSpan end one before the next begins.
class Timer {
public:
    explicit Timer(double &total) : total_(total), start_(Steady::now()) {}
    ~Timer() { total_ += std::chrono::duration<double>(Steady::now() - start_).count(); }
    Timer(const Timer &) = delete;
    Timer &operator=(const Timer &) = delete;

private:
    double &total_;
    Steady::time_point start_;
};

std::string describeHz(double hz) { return formatScaled(hz); }

}  // namespace

// Shares the points out as evenly as possible, the first spans taking one more each. For 1001
// points and at most 400 per span, n = 1400 / 400 = 3 and the counts are 334, 334 and 333,
// starting at 0, 334 and 668. The second span is 333 steps wide and centred 500.5 steps above
// start.
std::vector<Span> splitRange(double start, double step, int points, int maxPoints)
{
    std::vector<Span> spans;
    // With a cap of 20 or more, no split leaves a span under 10 points: 21 points at a cap of 20
    // become 11 and 10. An empty result makes the Sweeper constructor throw.
    if (points < 10 || maxPoints < 20)
        return spans;
    const int n = (points + maxPoints - 1) / maxPoints;
    const int base = points / n, extra = points % n;
    int first = 0;
    for (int j = 0; j < n; ++j) {
        Span s;
        s.first = first;
        s.count = base + (j < extra ? 1 : 0);
        s.width = (s.count - 1) * step;
        s.centre = start + (first + 0.5 * (s.count - 1)) * step;
        spans.push_back(s);
        first += s.count;
    }
    return spans;
}

// Collects everything in a local response and moves it to *out only at the end, so a failed parse
// leaves *out untouched. *error is written only on failure, with a line number that counts blank
// and comment lines too.
bool parseIfResponse(const std::string &text, IfResponse *out, std::string *error)
{
    IfResponse r;
    bool haveDif = false;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string &why) {
        *error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(lines, line)) {
        ++number;
        line = line.substr(0, line.find('#'));
        std::replace(line.begin(), line.end(), ',', ' ');
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string w; fields >> w;)
            f.push_back(w);
        if (f.empty())
            continue;
        const bool dif = f[0] == "dif", aif = f[0] == "aif";
        if (!dif && !aif)
            return fail("unknown '" + f[0] + "' (dif or aif)");
        // The index of the first gain, with SPACING just before it. In "dif 1000 0 -0.5 -1" field
        // 1 is the spacing and fields 2 to 4 are the gains; an aif line has FROM and TO ahead of
        // its spacing.
        const size_t head = dif ? 2 : 4;
        if (f.size() < head + 1)
            return fail(f[0] + " needs " + (dif ? "SPACING" : "FROM TO SPACING") +
                        " and at least one gain");
        double from = 0.0, to = 0.0, spacing = 0.0;
        if (aif && (!parseScaled(f[1], &from) || !parseScaled(f[2], &to) || !(from < to)))
            return fail("aif needs FROM below TO, in Hz");
        if (!parseScaled(f[head - 1], &spacing) || !(spacing > 0.0))
            return fail("SPACING must be a frequency above 0");
        std::vector<double> gains;
        for (size_t i = head; i < f.size(); ++i) {
            double g = 0.0;
            if (!parseScaled(f[i], &g) || std::fabs(g) > 200.0)
                return fail("bad gain '" + f[i] + "' (dB, -200 ... 200)");
            gains.push_back(g);
        }
        if (gains.size() > 100000)
            return fail("more than 100000 gains");
        if (dif) {
            if (haveDif)
                return fail("a second dif line");
            haveDif = true;
            r.difSpacing = spacing;
            r.dif = std::move(gains);
        } else {
            // Tested before adding, so the tenth line is still taken and the eleventh refused.
            if (r.bands.size() == kMaxBands)
                return fail("more than 10 aif lines");
            r.bands.push_back({from, to, spacing, std::move(gains)});
        }
    }
    if (!haveDif && r.bands.empty()) {
        *error = "no dif or aif line";
        return false;
    }
    *out = std::move(r);
    return true;
}

Sweeper::Sweeper(Source &source, const SweepConfig &config)
    : source_(source), config_(config),
      spans_(splitRange(config.start, config.step, config.points, config.spanPoints)),
      plans_(spans_.size())
{
    if (spans_.empty())
        throw SourceError("no trace points to sweep");
    // The last point lies points - 1 steps above the first: 1001 points at 1 kHz end 1 MHz higher.
    // Only trace points are checked here; the band that each LO step needs is up to the source's
    // tune.
    const double last = config.start + (config.points - 1) * config.step;
    if (config.start < source.lowest() || last > source.highest())
        throw SourceError("the range " + describeHz(config.start) + " ... " + describeHz(last) +
                          " lies beyond what " + source.name() + " covers (" +
                          describeHz(source.lowest()) + " ... " + describeHz(source.highest()) +
                          ")");
    if (!startupSA(0))
        throw SourceError("the sequencer could not be started");
    if (const IfResponse *r = config.ifResponse) {
        // Zero gain throughout, used for the first correction when the text held only aif lines
        // and always for the flat band.
        static const double kFlat[3] = {0.0, 0.0, 0.0};
        if (r->dif.empty())
            plantDifFRV(1, kFlat, 3, 1e3);
        else
            plantDifFRV(1, r->dif.data(), static_cast<int>(r->dif.size()), r->difSpacing);
        // The flat band reaches a full sample rate either side, beyond any step's bins.
        plantAifFRV(2, kFlatBand, kFlatBand, kFlat, 3, source.rate());
        // Band numbers follow the order of the list: entry 0 gets band 2 and first argument 3,
        // entry 9 band 11 and 12. runSpan computes the same band number when it tunes, so both
        // places must agree.
        for (std::size_t k = 0; k < r->bands.size(); ++k) {
            const int band = kFlatBand + 1 + static_cast<int>(k);
            plantAifFRV(3 + static_cast<int>(k), band, band, r->bands[k].gains.data(),
                        static_cast<int>(r->bands[k].gains.size()), r->bands[k].spacing);
        }
    }
}

// Pairs with startupSA in the constructor. These calls take no handle, so the sequencer's state is
// not held per Sweeper object.
Sweeper::~Sweeper() { terminateSA(); }

bool Sweeper::adjusted() const
{
    for (const SpanPlan &p : plans_)
        if (p.adjusted)
            return true;
    return false;
}

// Loads one span's settings into the sequencer, replacing those of the span before. The sequence
// is stopped first, and the step and point counts are read back only after updateSeqMo has
// accepted the settings.
void Sweeper::plan(std::size_t index)
{
    const Span &s = spans_[index];
    char adjusted = 0;
    stopSeqMo();
    const int applied =
        updateSeqMo(s.width, config_.rbw, s.count, config_.detector, config_.averageScale,
                    source_.rate(), config_.dwell, config_.averages, kUsablePercent,
                    config_.ifResponse ? 1 : 0, 0, 0, &adjusted);
    if (applied != 0)
        throw SourceError("the sequencer did not take the settings (" + std::to_string(applied) +
                          ")");
    plans_[index].steps = diagCheckConfig(nullptr);
    plans_[index].adjusted = adjusted != 0;
    // The trace the sequencer writes; a span never asks for fewer than 10 or more than its cap.
    plans_[index].points = planPointsSA();
    // runSpan sizes its trace by the planned count but copies span.count values out of it, so the
    // two must be equal.
    if (plans_[index].points != s.count)
        throw SourceError("the sequencer planned " + std::to_string(plans_[index].points) +
                          " points for a span of " + std::to_string(s.count));
    // Recorded last, so that a span whose plan failed a check is not taken for ready by runSpan.
    planned_ = index;
}

// Returns false when the source runs out. The sweep is then only partly filled: levels of spans
// not completed stay NAN and seconds is not set.
bool Sweeper::run(Sweep *sweep)
{
    const Steady::time_point t0 = Steady::now();
    sweep->number = ++sweeps_;
    sweep->began = WallClock::now();
    sweep->spanBegan.assign(spans_.size(), sweep->began);
    sweep->levels.assign(static_cast<std::size_t>(config_.points), NAN);
    sweep->librarySeconds = sweep->sourceSeconds = 0.0;
    sweep->acquisitions = 0;
    for (std::size_t j = 0; j < spans_.size(); ++j) {
        sweep->spanBegan[j] = WallClock::now();
        if (!runSpan(j, sweep))
            return false;
    }
    sweep->seconds = std::chrono::duration<double>(Steady::now() - t0).count();
    return true;
}

bool Sweeper::runSpan(std::size_t index, Sweep *sweep)
{
    const Span &span = spans_[index];
    SpanPlan &plan = plans_[index];
    double &lib = sweep->librarySeconds;
    // With a single span the plan is made once and kept for later sweeps; with several, moving to
    // another span loads its settings again.
    if (planned_ != index) {
        Timer t(lib);
        this->plan(index);
    }
    spanTrace_.assign(static_cast<std::size_t>(plan.points), NAN);
    // Half the used band, from a percentage: 80 % of 10 MHz would give 0.005 * 80 * 10 MHz = 4
    // MHz.
    const double halfBand = 0.5e-2 * kUsablePercent * source_.rate();
    double lo = 0.0;
    std::size_t length = 0;
    AcqInfo info{};
    info.valuesPerSample = 1;
    info.band = kFlatBand;
    bool begun = false, complete = false;
    char adjusted = 0;
    // A ceiling against an endless exchange; a span of 400 points is allowed 500,000 passes.
    const long limit = kRequestsPerPoint * span.count + 100000;
    for (long n = 0; n < limit && !complete; ++n) {
        int click = 0, id = 0, code = 0;
        double v1 = 0.0, v2 = 0.0;
        intptr_t v3 = 0;
        char flag = 0;
        {
            Timer t(lib);
            click = clickSeqMo(-1, &adjusted);
            if (click == 2)
                code = todoSeqMo(&id, &v1, &v2, &v3, &flag);
        }
        if (click != 2)
            break;
        if (code == OSTREL_REQUEST_SWEEP) {
            // A second sweep request before completion means that the sequence has started over,
            // so it ends in the error below.
            if (begun)
                break;
            begun = true;
        } else if (code == OSTREL_REQUEST_TUNE) {
            lo = span.centre + v1;
            Timer t(sweep->sourceSeconds);
            source_.tune(lo, halfBand);
            // Reset at each tune, so a step outside the listed bands does not inherit the last
            // one's band or offset.
            info.band = kFlatBand;
            info.ifOffsetA = 0.0;
            if (config_.ifResponse) {
                const auto &bands = config_.ifResponse->bands;
                for (std::size_t k = 0; k < bands.size(); ++k)
                    if (lo >= bands[k].from && lo <= bands[k].to) {
                        // The first matching band wins where bands overlap. The offset is measured
                        // from the band's middle: for 1.0 to 1.2 GHz and an LO at 1.15 GHz it is
                        // +50 MHz.
                        info.band = kFlatBand + 1 + static_cast<int>(k);
                        info.ifOffsetA = lo - 0.5 * (bands[k].from + bands[k].to);
                        break;
                    }
            }
        } else if (code == OSTREL_REQUEST_ACQUIRE) {
            length = static_cast<std::size_t>(v3);
            plan.record = static_cast<int>(v3);
            plan.rate = v1;
            record_.resize(2 * length);
        } else if (code == OSTREL_REQUEST_DEPOSIT) {
            {
                Timer t(sweep->sourceSeconds);
                if (!source_.read(record_.data(), length))
                    return false;
            }
            Timer t(lib);
            if (depositAcquisition(record_.data(), &info, nullptr))
                ++sweep->acquisitions;
        } else if (code == OSTREL_REQUEST_TRACE) {
            Timer t(lib);
            getNewTraceData(spanTrace_.data());
        }
        // The acknowledgement comes after the work, so a record has been deposited or the trace
        // fetched before the sequencer moves on.
        Timer t(lib);
        complete = clickSeqMo(id, &adjusted) == OSTREL_CLICK_COMPLETE;
    }
    if (!complete)
        throw SourceError("the sequencer did not complete the sweep of the span around " +
                          describeHz(span.centre));
    plan.adjusted = plan.adjusted || adjusted != 0;
    // Spans are contiguous in the trace, so each writes its own stretch of levels from span.first
    // on, without overlap.
    float *out = sweep->levels.data() + span.first;
    for (int i = 0; i < span.count; ++i)
        out[i] = static_cast<float>(spanTrace_[static_cast<std::size_t>(i)] + kLevelOffsetDb);
    return true;
}

}  // namespace rfsweep
