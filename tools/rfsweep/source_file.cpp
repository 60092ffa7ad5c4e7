// The file source: a recorded capture played as a receiver. Each LO step is tuned digitally
// inside the captured band (the samples are mixed down by the step's offset from the
// capture's centre) and every acquisition takes the next record of the capture, so sweeps run
// over successive parts of it until it ends. The samples are decoded by the tools' readers
// (rfio): raw I/Q and SigMF data are read block by block, other forms whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

#include "formats.h"
#include "source.h"
#include "units.h"

namespace rfsweep {

namespace {

// Plays a recorded capture through the Source interface, so a sweep can draw records from it as
// from a receiver. The constructor picks one of three ways to open the file from the form its name
// suggests, and each leaves the capture's properties in probe_, from which the rate and centre are
// taken. tune turns a frequency into a phase step per sample; read then takes samples from block_,
// has nextBlock decode more when they run out, and passes them through mix. Tuning changes the
// phase step but not the place in the capture.
constexpr double kTwoPi = 6.283185307179586;
// Samples decoded per block of a streamed capture.
constexpr std::size_t kBlockSamples = std::size_t(1) << 16;
// Bounds the memory given to SigMF metadata: 16 * 1,048,576 = 16,777,216 bytes.
constexpr std::size_t kMaxMetaBytes = std::size_t(16) << 20;
constexpr int kLanes = 8;

std::uint64_t fileSize(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

std::vector<std::uint8_t> readWhole(const std::string &path, std::size_t limit)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw SourceError("cannot read " + path + ": " + std::strerror(errno));
    std::vector<std::uint8_t> bytes(std::min<std::uint64_t>(fileSize(fd), limit));
    std::size_t got = 0;
    // One read may return fewer bytes than asked for, so this goes on until the buffer is full or
    // nothing more comes; the vector is then cut to what arrived.
    while (got < bytes.size()) {
        const ssize_t r = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (r <= 0)
            break;
        got += static_cast<std::size_t>(r);
    }
    ::close(fd);
    bytes.resize(got);
    return bytes;
}

bool endsWith(const std::string &s, const char *tail)
{
    const std::size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

class FileSource : public Source {
public:
    FileSource(const std::string &path, const Options &o) : path_(path)
    {
        rfio::ReadOptions ro;
        ro.rate = o.rate;
        ro.hasCenter = o.haveCenter;
        ro.center = o.center;
        const rfio::Form form = rfio::formOfName(path);
        try {
            if (form == rfio::Form::Sigmf)
                openSigmf(ro);
            else if (isRaw(form))
                openRaw(form, ro);
            else
                openWhole(ro);
        } catch (const rfio::Error &e) {
            throw SourceError(e.what());
        }
        if (!probe_.complex)
            throw SourceError(path + ": the capture holds real samples; the sweep needs complex "
                                     "I/Q");
        // Written as a negation so that a NaN rate is refused too; the rate is a divisor in tune.
        if (!probe_.hasRate || !(probe_.rate() > 0.0))
            throw SourceError(path + ": no sample rate (give --rate)");
        if (!probe_.hasCenter)
            throw SourceError(path + ": no centre frequency (give --center)");
        rate_ = probe_.rate();
        centre_ = probe_.center;
    }

    ~FileSource() override
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    std::string name() const override { return "file:" + path_; }
    double rate() const override { return rate_; }
    double centre() const { return centre_; }
    double lowest() const override { return centre_ - 0.5 * rate_; }
    double highest() const override { return centre_ + 0.5 * rate_; }

    void tune(double hz, double halfBand) override
    {
        const double offset = hz - centre_;
        // The whole used band of the step must lie inside the capture, not just its centre. With a
        // 10 MHz capture and a half band of 4 MHz, offsets up to 1 MHz either way pass. The factor
        // 1 + 1e-9 lets a step that just touches the edge survive rounding.
        if (std::fabs(offset) + halfBand > 0.5 * rate_ * (1.0 + 1e-9))
            throw SourceError(name() + ": the step at " + formatScaled(hz) + " needs " +
                              formatScaled(hz - halfBand) + " ... " + formatScaled(hz + halfBand) +
                              ", beyond the captured band " + formatScaled(lowest()) + " ... " +
                              formatScaled(highest()) + "; narrow the range");
        // Turns per sample, negated so that the tuned frequency moves to zero. A step 2 MHz above
        // the centre of a 10 MHz capture gives -0.2: a tone there gains 0.2 turns per sample and
        // mix takes them away again.
        cycles_ = -offset / rate_;
    }

    bool read(double *iq, std::size_t n) override
    {
        // The next n samples, mixed by the step's offset with a phase that follows the
        // capture's own sample count.
        std::size_t done = 0;
        while (done < n) {
            // For streamed forms block_ starts empty, so the first read decodes the first block
            // here. If the capture ends inside a record the result is false, and iq then holds
            // only part of a record.
            if (at_ >= block_.points() && !nextBlock())
                return false;
            // A record may straddle blocks, so each pass takes what the block still has. position_
            // moves on only after mix, which needs the index of the run's first sample.
            const std::size_t run = std::min(n - done, block_.points() - at_);
            mix(block_.data.data() + 2 * at_, iq + 2 * done, run);
            at_ += run;
            done += run;
            position_ += run;
        }
        return true;
    }

private:
    static bool isRaw(rfio::Form f)
    {
        return f == rfio::Form::Cf32 || f == rfio::Form::Cf64 || f == rfio::Form::Cs16 ||
               f == rfio::Form::Cu8 || f == rfio::Form::Cs8;
    }

    // The size of one sample, from a decode of a few zero bytes: every datatype divides 32.
    std::size_t sampleBytes(const rfio::Signal &zeros) const
    {
        // If the 32 bytes decode to 4 points, a sample takes 32 / 4 = 8 bytes, as a pair of 32-bit
        // floats does. Zero points must be caught first, since the remainder would divide by zero.
        const std::size_t points = zeros.points();
        if (points == 0 || 32 % points != 0)
            throw SourceError(path_ + ": cannot tell the size of a sample");
        return 32 / points;
    }

    void openData(const std::string &dataPath)
    {
        dataPath_ = dataPath;
        fd_ = ::open(dataPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0)
            throw SourceError("cannot read " + dataPath + ": " + std::strerror(errno));
        // sampleBytes_ must be set before this call. Refusing a remainder here means that
        // nextBlock can count in whole samples and still end exactly at the end of the file.
        const std::uint64_t size = fileSize(fd_);
        if (size % sampleBytes_ != 0)
            throw SourceError(dataPath + ": truncated capture: " + std::to_string(size) +
                              " bytes is not a whole number of samples of " +
                              std::to_string(sampleBytes_) + " bytes");
        remaining_ = size / sampleBytes_;
    }

    void openSigmf(const rfio::ReadOptions &ro)
    {
        // Either file of the pair may be named: the extension is stripped and both names are
        // rebuilt from the base.
        std::string base = path_;
        for (const char *ext : {".sigmf-meta", ".sigmf-data"})
            if (endsWith(base, ext))
                base.resize(base.size() - std::strlen(ext));
        metaPath_ = base + ".sigmf-meta";
        meta_ = readWhole(metaPath_, kMaxMetaBytes);
        ro_ = ro;
        ro_.from = rfio::Form::Sigmf;
        const std::vector<std::uint8_t> zeros(32, 0);
        // Decoding the metadata against 32 zero bytes yields the rate, centre and sample size
        // before any real data is read. Only the first signal is used, here and in nextBlock.
        probe_ = rfio::parseSignals(metaPath_, meta_.data(), meta_.size(), ro_, &zeros).front();
        sampleBytes_ = sampleBytes(probe_);
        sigmf_ = true;
        openData(base + ".sigmf-data");
    }

    void openRaw(rfio::Form form, const rfio::ReadOptions &ro)
    {
        ro_ = ro;
        ro_.from = form;
        const std::uint8_t zeros[32] = {};
        // The zeros stand in for data, so the rate and centre can come only from the options in
        // ro_; without both, the capture cannot be placed in frequency.
        probe_ = rfio::parseSignals(path_, zeros, sizeof zeros, ro_).front();
        if (!probe_.hasRate || !probe_.hasCenter)
            throw SourceError(path_ + ": raw I/Q needs --rate and --center");
        sampleBytes_ = sampleBytes(probe_);
        openData(path_);
    }

    // Forms that carry a header (npy, WAV, dsp vector files, CSV) are read whole.
    void openWhole(const rfio::ReadOptions &ro)
    {
        // The samples stay in block_, where read finds them at once, while probe_ keeps the
        // properties without a second copy of the data. whole_ makes nextBlock report the end once
        // block_ is used up.
        block_ = rfio::readSignal(path_, ro);
        probe_ = block_;
        probe_.data.clear();
        whole_ = true;
    }

    bool nextBlock()
    {
        if (whole_ || remaining_ == 0)
            return false;
        // The last block may be short: 150,000 samples are decoded as 65,536, 65,536 and 18,928.
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, kBlockSamples));
        bytes_.resize(n * sampleBytes_);
        std::size_t got = 0;
        while (got < bytes_.size()) {
            const ssize_t r = ::read(fd_, bytes_.data() + got, bytes_.size() - got);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0)
                throw SourceError("cannot read " + dataPath_ + ": " + std::strerror(errno));
            // remaining_ comes from the size seen at opening, so an end of file here means that
            // the file has become shorter since.
            if (r == 0)
                throw SourceError(dataPath_ + ": the capture ended early (the file shrank)");
            got += static_cast<std::size_t>(r);
        }
        try {
            std::vector<rfio::Signal> decoded =
                sigmf_ ? rfio::parseSignals(metaPath_, meta_.data(), meta_.size(), ro_, &bytes_)
                       : rfio::parseSignals(dataPath_, bytes_.data(), bytes_.size(), ro_);
            block_ = std::move(decoded.front());
        } catch (const rfio::Error &e) {
            throw SourceError(e.what());
        }
        // The counters move only after a successful decode, and at_ returns to 0 because read
        // indexes into the new block.
        remaining_ -= n;
        at_ = 0;
        return block_.points() > 0;
    }

    void mix(const double *in, double *out, std::size_t n) const
    {
        if (cycles_ == 0.0) {
            std::copy(in, in + 2 * n, out);
            return;
        }
        // Eight phasors, each stepped by eight samples; started afresh every call from the
        // exact phase of the first sample.
        const double start = std::fmod(cycles_ * static_cast<double>(position_), 1.0);
        double pr[kLanes], pi[kLanes];
        for (int k = 0; k < kLanes; ++k) {
            const double w = kTwoPi * (start + cycles_ * k);
            pr[k] = std::cos(w);
            pi[k] = std::sin(w);
        }
        // The rotation over eight samples: lane k serves samples k, k + 8, k + 16 and so on, so no
        // lane waits for another's result.
        const double sr = std::cos(kTwoPi * cycles_ * kLanes);
        const double si = std::sin(kTwoPi * cycles_ * kLanes);
        std::size_t i = 0;
        for (; i + kLanes <= n; i += kLanes) {
            const double *a = in + 2 * i;
            double *o = out + 2 * i;
            for (int k = 0; k < kLanes; ++k) {
                const double re = a[2 * k], im = a[2 * k + 1];
                o[2 * k] = re * pr[k] - im * pi[k];
                o[2 * k + 1] = re * pi[k] + im * pr[k];
                const double r = pr[k] * sr - pi[k] * si;
                pi[k] = pr[k] * si + pi[k] * sr;
                pr[k] = r;
            }
        }
        // The phasors have already been stepped past the last full group, so lane k fits the k-th
        // sample left over. For n = 20, two groups cover 16 samples and lanes 0 to 3 do the last
        // four.
        for (int k = 0; i < n; ++i, ++k) {
            const double re = in[2 * i], im = in[2 * i + 1];
            out[2 * i] = re * pr[k] - im * pi[k];
            out[2 * i + 1] = re * pi[k] + im * pr[k];
        }
    }

    std::string path_, metaPath_, dataPath_;
    std::vector<std::uint8_t> meta_, bytes_;
    rfio::ReadOptions ro_;
    rfio::Signal probe_, block_;
    bool sigmf_ = false, whole_ = false;
    int fd_ = -1;
    std::size_t sampleBytes_ = 0, at_ = 0;
    // remaining_ counts samples not yet decoded and stays 0 for forms read whole; position_ counts
    // samples handed out and is not reset by tune.
    std::uint64_t remaining_ = 0, position_ = 0;
    double rate_ = 0.0, centre_ = 0.0, cycles_ = 0.0;
};

}  // namespace

std::unique_ptr<Source> openFileSource(const std::string &path, const Options &o, double *centre)
{
    // The concrete type is kept until centre() has been read, because that method is not an
    // override of Source; centre must point to a valid double.
    auto s = std::make_unique<FileSource>(path, o);
    *centre = s->centre();
    return s;
}

}  // namespace rfsweep
