// rfsim: a SoapySDR module presenting a simulated receiver, so that the SoapySDR path of
// rfsweep runs without hardware. Its samples are tones at absolute frequencies plus noise,
// taken from the device arguments; it honours setFrequency and setSampleRate and can fail
// reads on purpose. Load it with SOAPY_SDR_PLUGIN_PATH set to the folder it is built in.
//
// Device arguments (all optional besides driver=rfsim):
//   tones=F:DB/F:DB...    tones at absolute frequencies F (k/M/G suffixes) and DB (20 log10
//                         of the complex amplitude, full scale 1)
//   noise=DB              noise power per complex sample (default -100; "off" for none)
//   seed=N                noise seed (default 1)
//   freq_min, freq_max    tuning range (default 24M ... 1766M)
//   rate_min, rate_max    sample rates it accepts (default 225k ... 3.2M)
//   overflow_at=K/K...    the K-th readStream calls (counted from 1) report an overflow
//   timeout_at=K/K...     the K-th readStream calls time out
//   timeout_from=K        every readStream call from the K-th on times out
//   serial=S              only S = rfsim0 is found (another serial finds no device)
#include <SoapySDR/Device.hpp>
#include <SoapySDR/Errors.hpp>
#include <SoapySDR/Formats.hpp>
#include <SoapySDR/Registry.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "../synth.h"
#include "../units.h"

namespace {

// Offers SoapySDR a receiver whose samples are computed instead of received. Loading the module
// constructs the registry object at the end, which hands SoapySDR the find and make functions;
// make builds a device, whose constructor parses the arguments and throws on a bad one. A client
// then sets up and activates the stream and calls readStream, which has the synth generate samples
// at the current frequency and rate. Tuning and reading share those two values under one mutex.
// Deliberate failures are picked by the running number of the readStream call.
constexpr std::size_t kMtu = 16384;
const char *const kSerial = "rfsim0";

// A missing key gives the fallback, but a key with unreadable text throws, so a typing error does
// not quietly become the default.
double number(const SoapySDR::Kwargs &args, const char *key, double fallback)
{
    const auto it = args.find(key);
    if (it == args.end())
        return fallback;
    double v = 0.0;
    if (!rfsweep::parseScaled(it->second, &v))
        throw std::runtime_error(std::string("rfsim: bad ") + key + " '" + it->second + "'");
    return v;
}

// Keeps empty pieces: 3//7 gives 3, an empty string and 7, and an empty input gives one empty
// string. The callers can therefore reject stray separators.
std::vector<std::string> split(const std::string &s, char sep)
{
    std::vector<std::string> out;
    std::size_t from = 0;
    while (from <= s.size()) {
        const std::size_t at = s.find(sep, from);
        out.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            break;
        from = at + 1;
    }
    return out;
}

// Reads a list such as 3/7 into the set {3, 7}; order and duplicates make no difference. A missing
// key means no calls, while a key with an empty value throws.
std::set<long> calls(const SoapySDR::Kwargs &args, const char *key)
{
    std::set<long> out;
    const auto it = args.find(key);
    if (it == args.end())
        return out;
    for (const std::string &k : split(it->second, '/')) {
        char *end = nullptr;
        const long v = std::strtol(k.c_str(), &end, 10);
        // Text left over after the number, as in 3x, leaves end short of the terminator. Numbers
        // start at 1 because readStream counts before it compares.
        if (k.empty() || *end != '\0' || v < 1)
            throw std::runtime_error(std::string("rfsim: bad ") + key + " '" + it->second + "'");
        out.insert(v);
    }
    return out;
}

// Unlike the call lists, an empty value is accepted here and means no tones.
std::vector<rfsweep::Synth::Tone> tones(const SoapySDR::Kwargs &args)
{
    std::vector<rfsweep::Synth::Tone> out;
    const auto it = args.find("tones");
    if (it == args.end() || it->second.empty())
        return out;
    for (const std::string &t : split(it->second, '/')) {
        // Splits at the last colon, so everything before it must read as the frequency.
        const std::size_t colon = t.rfind(':');
        rfsweep::Synth::Tone tone{};
        if (colon == std::string::npos || !rfsweep::parseScaled(t.substr(0, colon), &tone.hz) ||
            !rfsweep::parseScaled(t.substr(colon + 1), &tone.db))
            throw std::runtime_error("rfsim: bad tone '" + t + "' (FREQUENCY:DB)");
        out.push_back(tone);
    }
    return out;
}

class RfsimDevice : public SoapySDR::Device {
public:
    // The word off is caught before number() gets to see it and stands for a level of -1000 dB.
    // The seed passes through a double, so whole numbers above 2^53 may be rounded. A timeout_from
    // of 0 means that no call starts a lasting timeout.
    explicit RfsimDevice(const SoapySDR::Kwargs &args)
        : synth_(tones(args),
                 args.count("noise") && args.at("noise") == "off" ? -1000.0
                                                                  : number(args, "noise", -100.0),
                 static_cast<std::uint64_t>(number(args, "seed", 1.0))),
          freqMin_(number(args, "freq_min", 24e6)), freqMax_(number(args, "freq_max", 1766e6)),
          rateMin_(number(args, "rate_min", 225e3)), rateMax_(number(args, "rate_max", 3.2e6)),
          overflowAt_(calls(args, "overflow_at")), timeoutAt_(calls(args, "timeout_at")),
          timeoutFrom_(static_cast<long>(number(args, "timeout_from", 0.0)))
    {
        if (args.count("serial") && args.at("serial") != kSerial)
            throw std::runtime_error("rfsim: no device with serial " + args.at("serial"));
        // The comparisons are negated so that NaN fails them too. The two rates may be equal,
        // which gives a device with one fixed rate; the two frequencies may not.
        if (!(freqMin_ < freqMax_) || !(rateMin_ > 0.0) || !(rateMin_ <= rateMax_))
            throw std::runtime_error("rfsim: bad frequency or rate range");
        // The starting values are moved into the allowed ranges: with rate_max at 2M the device
        // starts at 2 MHz instead of 2.4 MHz.
        rate_ = std::min(std::max(2.4e6, rateMin_), rateMax_);
        frequency_ = std::min(std::max(100e6, freqMin_), freqMax_);
    }

    std::string getDriverKey() const override { return "rfsim"; }
    std::string getHardwareKey() const override { return "rfsim"; }
    SoapySDR::Kwargs getHardwareInfo() const override { return {{"serial", kSerial}}; }
    size_t getNumChannels(const int direction) const override
    {
        // One receive channel and none for transmitting.
        return direction == SOAPY_SDR_RX ? 1 : 0;
    }

    std::vector<std::string> getStreamFormats(const int, const size_t) const override
    {
        return {SOAPY_SDR_CF32};
    }
    std::string getNativeStreamFormat(const int, const size_t, double &fullScale) const override
    {
        // Matches the full scale of 1 to which the tone levels refer.
        fullScale = 1.0;
        return SOAPY_SDR_CF32;
    }

    SoapySDR::Stream *setupStream(const int direction, const std::string &format,
                                  const std::vector<size_t> &channels,
                                  const SoapySDR::Kwargs &) override
    {
        if (direction != SOAPY_SDR_RX || format != SOAPY_SDR_CF32)
            throw std::runtime_error("rfsim: only RX streams of CF32");
        // An empty channel list passes and means channel 0.
        if (channels.size() > 1 || (channels.size() == 1 && channels[0] != 0))
            throw std::runtime_error("rfsim: one channel, 0");
        // The address of a member serves as the opaque handle. Nothing is allocated, so
        // closeStream has nothing to free, and the other stream methods ignore the handle they are
        // given.
        return reinterpret_cast<SoapySDR::Stream *>(&stream_);
    }
    void closeStream(SoapySDR::Stream *) override { active_ = false; }
    size_t getStreamMTU(SoapySDR::Stream *) const override { return kMtu; }
    int activateStream(SoapySDR::Stream *, const int, const long long, const size_t) override
    {
        active_ = true;
        return 0;
    }
    int deactivateStream(SoapySDR::Stream *, const int, const long long) override
    {
        active_ = false;
        return 0;
    }

    // Returns the number of samples or a SoapySDR error code at once, without waiting for the
    // timeout argument. With overflow_at=3 and timeout_from=5, calls 1, 2 and 4 deliver samples,
    // call 3 reports an overflow and calls from 5 on time out.
    int readStream(SoapySDR::Stream *, void *const *buffs, const size_t numElems, int &flags,
                   long long &timeNs, const long) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        flags = 0;
        timeNs = 0;
        // Counted before any test, so failed calls and calls on an inactive stream use up numbers
        // too. The count goes on when the stream is activated again.
        ++reads_;
        // Checked ahead of the overflow, so a call listed for both times out. A failed call leaves
        // the buffer untouched and does not run the synth.
        if (!active_ || timeoutAt_.count(reads_) || (timeoutFrom_ > 0 && reads_ >= timeoutFrom_))
            return SOAPY_SDR_TIMEOUT;
        if (overflowAt_.count(reads_))
            return SOAPY_SDR_OVERFLOW;
        // A request for 20000 samples yields 16384, so callers must loop on the returned count.
        // The buffer needs two floats per sample.
        const size_t n = std::min(numElems, kMtu);
        synth_.generate(frequency_, rate_, static_cast<float *>(buffs[0]), n);
        return static_cast<int>(n);
    }

    std::vector<std::string> listFrequencies(const int, const size_t) const override
    {
        return {"RF"};
    }
    void setFrequency(const int direction, const size_t channel, const double frequency,
                      const SoapySDR::Kwargs &) override
    {
        if (direction != SOAPY_SDR_RX || channel != 0)
            throw std::runtime_error("rfsim: RX channel 0 only");
        if (frequency < freqMin_ || frequency > freqMax_)
            throw std::runtime_error("rfsim: frequency outside the tuning range");
        // Taken after the checks, so a refused frequency leaves the old one in place. The lock
        // keeps the value from changing while readStream is generating a block.
        std::lock_guard<std::mutex> lock(mutex_);
        frequency_ = frequency;
    }
    void setFrequency(const int direction, const size_t channel, const std::string &,
                      const double frequency, const SoapySDR::Kwargs &args) override
    {
        // The element name is not looked at; the tuner is the only thing to set.
        setFrequency(direction, channel, frequency, args);
    }
    double getFrequency(const int, const size_t) const override { return frequency_; }
    double getFrequency(const int, const size_t, const std::string &) const override
    {
        return frequency_;
    }
    SoapySDR::RangeList getFrequencyRange(const int, const size_t) const override
    {
        return {SoapySDR::Range(freqMin_, freqMax_)};
    }
    SoapySDR::RangeList getFrequencyRange(const int, const size_t,
                                          const std::string &) const override
    {
        return {SoapySDR::Range(freqMin_, freqMax_)};
    }

    void setSampleRate(const int direction, const size_t channel, const double rate) override
    {
        if (direction != SOAPY_SDR_RX || channel != 0)
            throw std::runtime_error("rfsim: RX channel 0 only");
        // Written so that NaN is refused as well; both limits are allowed.
        if (!(rate >= rateMin_ && rate <= rateMax_))
            throw std::runtime_error("rfsim: sample rate outside the supported range");
        std::lock_guard<std::mutex> lock(mutex_);
        rate_ = rate;
    }
    double getSampleRate(const int, const size_t) const override { return rate_; }
    SoapySDR::RangeList getSampleRateRange(const int, const size_t) const override
    {
        return {SoapySDR::Range(rateMin_, rateMax_)};
    }

    std::vector<std::string> listGains(const int, const size_t) const override { return {"RF"}; }
    void setGainMode(const int, const size_t, const bool) override {}
    // Stored only to be read back: the synth is not given the gain, so the samples do not change
    // with it.
    void setGain(const int, const size_t, const double value) override { gain_ = value; }
    double getGain(const int, const size_t) const override { return gain_; }
    SoapySDR::Range getGainRange(const int, const size_t) const override
    {
        return SoapySDR::Range(0.0, 50.0);
    }

private:
    // Held by readStream for the whole block and by both setters while they store their value.
    std::mutex mutex_;
    rfsweep::Synth synth_;
    double freqMin_, freqMax_, rateMin_, rateMax_;
    std::set<long> overflowAt_, timeoutAt_;
    long timeoutFrom_;
    double rate_ = 0.0, frequency_ = 0.0, gain_ = 0.0;
    // readStream calls since the device was made, compared with the three lists and limits above.
    long reads_ = 0;
    bool active_ = false;
    // Only its address is used, as the stream handle.
    int stream_ = 0;
};

// A key that is absent does not narrow the search; a driver or serial that differs gives an empty
// list. The constructor checks the serial again, so making a device with another serial throws.
SoapySDR::KwargsList findRfsim(const SoapySDR::Kwargs &args)
{
    if (args.count("driver") && args.at("driver") != "rfsim")
        return {};
    if (args.count("serial") && args.at("serial") != kSerial)
        return {};
    return {{{"driver", "rfsim"}, {"serial", kSerial}, {"label", "rfsim simulated receiver"}}};
}

// Ownership passes to the caller, which is SoapySDR.
SoapySDR::Device *makeRfsim(const SoapySDR::Kwargs &args) { return new RfsimDevice(args); }

// Its constructor does the registering while the module loads, so it must be an object with static
// lifetime. The ABI version lets SoapySDR turn away a module built against an incompatible
// library.
const SoapySDR::Registry registerRfsim("rfsim", &findRfsim, &makeRfsim, SOAPY_SDR_ABI_VERSION);

}  // namespace
