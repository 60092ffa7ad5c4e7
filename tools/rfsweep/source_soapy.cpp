// The soapy source: any SoapySDR receiver, opened by its device arguments. The sweep sets the
// plan's sample rate and each step's frequency, drops --settle samples after a retune and
// reads one record per acquisition as complex floats (full scale 1, SoapySDR's CF32).
#include <SoapySDR/Device.hpp>
#include <SoapySDR/Errors.hpp>
#include <SoapySDR/Formats.hpp>
#include <SoapySDR/Logger.hpp>
#include <SoapySDR/Types.hpp>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>

#include "source.h"
#include "units.h"

namespace rfsweep {

namespace {

// Runs channel 0 of a SoapySDR device as a sweep source. The constructor opens the device, and
// setUp checks the rate, applies the gain and starts the stream before any tuning or reading. tune
// only sets the frequency and marks settling as pending; the next read discards the settling
// samples and then gathers the record, both through fill and the shared buffer_. Interrupted reads
// are counted for notes, and release undoes the setup whether construction fails or the object is
// destroyed.
constexpr double kDefaultRate = 2.5e6;
// One second, applied to each readStream call rather than to a whole record.
constexpr long kReadTimeoutUs = 1000000;

// Driver texts on one line.
std::string oneLine(std::string s)
{
    std::replace(s.begin(), s.end(), '\n', ' ');
    std::replace(s.begin(), s.end(), '\r', ' ');
    return s;
}

std::string hzText(double hz) { return formatScaled(hz); }

class SoapySource : public Source {
public:
    SoapySource(const std::string &args, const Options &o) : args_(args)
    {
        // Set before the device is made, so that it also holds for messages logged while the
        // device is opened.
        SoapySDR::setLogLevel(SOAPY_SDR_WARNING);
        const SoapySDR::Kwargs kwargs = SoapySDR::KwargsFromString(args);
        try {
            dev_ = SoapySDR::Device::make(kwargs);
        } catch (const std::exception &e) {
            throw SourceError("no SoapySDR device for '" + args + "': " + oneLine(e.what()));
        }
        if (!dev_)
            throw SourceError("no SoapySDR device for '" + args + "'");
        // A destructor does not run for an object whose constructor throws, so the device must be
        // released here. SourceError is caught first to pass its text on unchanged; other
        // exceptions gain the source's name.
        try {
            setUp(o);
        } catch (const SourceError &) {
            release();
            throw;
        } catch (const std::exception &e) {
            release();
            throw SourceError(name() + ": " + oneLine(e.what()));
        }
    }

    ~SoapySource() override { release(); }

    std::string name() const override { return "soapy:" + args_; }
    double rate() const override { return rate_; }
    double lowest() const override { return lowest_; }
    double highest() const override { return highest_; }

    void tune(double hz, double) override
    {
        // The limits enclose all the ranges the device lists, so a frequency in a gap between two
        // ranges passes this test and is left to setFrequency.
        if (hz < lowest_ || hz > highest_)
            throw SourceError(name() + ": cannot tune to " + hzText(hz) + " (range " +
                              hzText(lowest_) + " ... " + hzText(highest_) + ")");
        try {
            dev_->setFrequency(SOAPY_SDR_RX, 0, hz);
        } catch (const std::exception &e) {
            throw SourceError(name() + ": setFrequency " + hzText(hz) + ": " + oneLine(e.what()));
        }
        // Set only once the retune has succeeded; it stays set until read has dropped the full
        // count of settling samples.
        settlePending_ = true;
    }

    bool read(double *iq, std::size_t n) override
    {
        // A record must be contiguous: an overflow or a time-out restarts it, once.
        int failures = 0;
        // Both fills share one failure count, so a read survives a single interruption in all: an
        // overflow while settling followed by a time-out in the record throws. A failed settling
        // starts over from its first sample. Once settling is done the flag is cleared, so a
        // restarted record does not settle again.
        for (;;) {
            if (settlePending_ && !fill(settle_, failures))
                continue;
            settlePending_ = false;
            if (fill(n, failures))
                break;
        }
        for (std::size_t i = 0; i < n; ++i) {
            iq[2 * i] = buffer_[i].real();
            iq[2 * i + 1] = buffer_[i].imag();
        }
        return true;
    }

    std::string notes() const override
    {
        if (overflows_ == 0 && timeouts_ == 0)
            return {};
        return std::to_string(overflows_) + " overflow(s) and " + std::to_string(timeouts_) +
               " time-out(s) of " + name() + ", each record read again";
    }

private:
    void setUp(const Options &o)
    {
        const SoapySDR::RangeList freqs = dev_->getFrequencyRange(SOAPY_SDR_RX, 0);
        // Starting from reversed infinities lets the first range set both limits. With an empty
        // list the loop does nothing, and the limits are then replaced by 0 and the largest
        // double, which leaves the decision to the driver.
        lowest_ = std::numeric_limits<double>::infinity();
        highest_ = -lowest_;
        for (const SoapySDR::Range &r : freqs) {
            lowest_ = std::min(lowest_, r.minimum());
            highest_ = std::max(highest_, r.maximum());
        }
        if (freqs.empty()) {
            lowest_ = 0.0;
            highest_ = std::numeric_limits<double>::max();
        }
        const double want = o.rate > 0.0 ? o.rate : kDefaultRate;
        const SoapySDR::RangeList rates = dev_->getSampleRateRange(SOAPY_SDR_RX, 0);
        // A device that lists no rates is not refused here; setSampleRate and the rate read back
        // decide instead.
        bool offered = rates.empty();
        std::string offers;
        for (const SoapySDR::Range &r : rates) {
            // The margin of one part in 1e9 absorbs rounding in the listed limits, about 0.0025 Hz
            // at 2.5 MHz.
            offered =
                offered || (want >= r.minimum() * (1 - 1e-9) && want <= r.maximum() * (1 + 1e-9));
            offers += (offers.empty() ? "" : ", ") + hzText(r.minimum()) +
                      (r.maximum() > r.minimum() ? " ... " + hzText(r.maximum()) : "");
        }
        if (!offered)
            throw SourceError(name() + " refuses the sample rate " + hzText(want) + " (it offers " +
                              offers + ")");
        try {
            dev_->setSampleRate(SOAPY_SDR_RX, 0, want);
        } catch (const std::exception &e) {
            throw SourceError(name() + " refuses the sample rate " + hzText(want) + ": " +
                              oneLine(e.what()));
        }
        // The device's own rate is the plan's: the trace's frequencies follow from it.
        rate_ = dev_->getSampleRate(SOAPY_SDR_RX, 0);
        // A device may round to a rate it can make. Within 1 % is accepted, so a request for 2.5
        // MHz may run at 2.475 to 2.525 MHz; the negated test also refuses NaN.
        if (!(rate_ > 0.0) || std::fabs(rate_ - want) > 0.01 * want)
            throw SourceError(name() + " refuses the sample rate " + hzText(want) +
                              " (it runs at " + hzText(rate_) + ")");
        // Automatic gain is switched off first, so that it does not override the fixed value.
        // Without a requested gain the device keeps its own setting.
        if (o.haveGain) {
            dev_->setGainMode(SOAPY_SDR_RX, 0, false);
            dev_->setGain(SOAPY_SDR_RX, 0, o.gain);
        }
        // A negative setting selects one millisecond of samples, 2,500 at 2.5 MHz, which is why
        // rate_ must be known by now. Zero turns settling off.
        settle_ = o.settle >= 0 ? static_cast<std::size_t>(o.settle)
                                : static_cast<std::size_t>(std::ceil(rate_ * 1e-3));
        // CF32 must match the element type of buffer_, into which readStream writes directly.
        stream_ = dev_->setupStream(SOAPY_SDR_RX, SOAPY_SDR_CF32);
        if (!stream_)
            throw SourceError(name() + ": the receive stream could not be set up");
        const int rc = dev_->activateStream(stream_);
        if (rc != 0)
            throw SourceError(name() + ": activateStream: " + SoapySDR::errToStr(rc));
        // At least 1, since fill asks for no more than this at a time and would never advance with
        // 0.
        mtu_ = std::max<std::size_t>(dev_->getStreamMTU(stream_), 1);
    }

    // Reads n samples into buffer_. On an overflow or a time-out returns false to restart the
    // record, after the first failure; throws on the second and on any other error.
    bool fill(std::size_t n, int &failures)
    {
        // The buffer only grows, so alternating between settling and records of different lengths
        // does not shrink it.
        buffer_.resize(std::max(n, buffer_.size()));
        std::size_t got = 0;
        while (got < n) {
            void *buffs[1] = {buffer_.data() + got};
            int flags = 0;
            long long timeNs = 0;
            const std::size_t ask = std::min(n - got, mtu_);
            const int r = dev_->readStream(stream_, buffs, ask, flags, timeNs, kReadTimeoutUs);
            if (r > 0) {
                got += static_cast<std::size_t>(r);
                continue;
            }
            if (r == SOAPY_SDR_OVERFLOW || r == SOAPY_SDR_TIMEOUT) {
                (r == SOAPY_SDR_OVERFLOW ? overflows_ : timeouts_) += 1;
                if (++failures > 1)
                    throw SourceError(name() +
                                      ": readStream failed twice: " + SoapySDR::errToStr(r));
                // Printed for the first interruption in the life of the source only; later ones
                // just add to the counts that notes reports.
                if (overflows_ + timeouts_ == 1)
                    std::fprintf(stderr, "rfsweep: %s: readStream: %s; reading the record again\n",
                                 name().c_str(), SoapySDR::errToStr(r));
                return false;
            }
            // No samples and no error: ask again, without counting a failure.
            if (r == 0)
                continue;
            throw SourceError(name() + ": readStream: " + SoapySDR::errToStr(r));
        }
        return true;
    }

    void release()
    {
        if (!dev_)
            return;
        try {
            // The stream belongs to the device, so it is stopped and closed before the device is
            // given back. Clearing both pointers afterwards makes a second call do nothing.
            if (stream_) {
                dev_->deactivateStream(stream_);
                dev_->closeStream(stream_);
            }
            SoapySDR::Device::unmake(dev_);
        } catch (const std::exception &) {
            // Closing must not throw; the device is gone either way.
        }
        stream_ = nullptr;
        dev_ = nullptr;
    }

    std::string args_;
    SoapySDR::Device *dev_ = nullptr;
    SoapySDR::Stream *stream_ = nullptr;
    double rate_ = 0.0, lowest_ = 0.0, highest_ = 0.0;
    std::size_t settle_ = 0, mtu_ = 1;
    bool settlePending_ = false;
    std::vector<std::complex<float>> buffer_;
    // Totals over the life of the source, unlike the failure count in read, which starts at 0 for
    // each record.
    long overflows_ = 0, timeouts_ = 0;
};

}  // namespace

std::unique_ptr<Source> openSoapySource(const std::string &args, const Options &o)
{
    return std::make_unique<SoapySource>(args, o);
}

}  // namespace rfsweep
