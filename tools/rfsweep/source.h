// Where the sweep's records come from: the simulator, a recorded capture or a SoapySDR
// receiver. The sweep tunes a source step by step and reads one record per acquisition.
#ifndef RFSWEEP_SOURCE_H
#define RFSWEEP_SOURCE_H

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "options.h"

namespace rfsweep {

// A failure of the source (device, driver, file): the run ends with exit status 1 and the
// message on one line.
class SourceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Source {
public:
    virtual ~Source() = default;

    // A short description for messages and the live view ("sim", "soapy:driver=rtlsdr").
    virtual std::string name() const = 0;
    // The complex sample rate of the records, once the source is open.
    virtual double rate() const = 0;
    // Lowest and highest frequency the source can deliver (a step's record included).
    virtual double lowest() const = 0;
    virtual double highest() const = 0;
    // Centres the next records at hz; halfBand is half the band the step uses around it.
    // Throws SourceError when the source cannot deliver it.
    virtual void tune(double hz, double halfBand) = 0;
    // Fills n complex samples (I, Q interleaved) at the current tuning. Returns false, writing
    // nothing, when the source has ended (a capture read to its end). Throws SourceError.
    virtual bool read(double *iq, std::size_t n) = 0;
    // Faults the source recovered from (overflows), for the closing summary.
    virtual std::string notes() const { return {}; }
};

// The simulator: --tone and --noise, at --rate (default 2.5 MHz).
std::unique_ptr<Source> openSimSource(const Options &o, double rangeStart, double rangeStop);
// file:PATH: a SigMF recording or raw I/Q (--rate, --center); other forms the tools read are
// taken whole. *centre receives the capture's centre frequency. Throws SourceError.
std::unique_ptr<Source> openFileSource(const std::string &path, const Options &o, double *centre);
// soapy:ARGS. Throws SourceError (no such device, rate refused).
std::unique_ptr<Source> openSoapySource(const std::string &args, const Options &o);

}  // namespace rfsweep

#endif
