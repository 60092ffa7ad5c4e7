// Reading and writing the sample files that SDR, numpy and scipy users hold, besides the dsp
// library's own vector files: raw interleaved I/Q (cf32, cf64, cs16, cu8, cs8), SigMF recordings
// (.sigmf-meta with its .sigmf-data), numpy's .npy, WAV and CSV/plain columns.
//
// Every reader gives Signals: real or complex samples (complex interleaved re, im, as in a
// dsp_vector) with their spacing and, where the file carries them, the sample rate and the
// centre frequency. Every failure throws rfio::Error with a message that names the file and the
// reason. Writers write to a temporary file beside the output and rename it into place, so a
// failed write leaves nothing under the output name.
#ifndef RF_TOOLS_FORMATS_H
#define RF_TOOLS_FORMATS_H

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

struct dsp_vector;

namespace rfio {

// The file forms.
enum class Form {
    Auto,     // reading: from the file's magic, then its extension, then its text
    Dsp,      // the dsp library's binary vector file (either byte order, older forms)
    DspText,  // its "#DSP" text form (and bare whitespace-separated numbers)
    Summary,  // its one-line summary (written only)
    Cf32,     // raw interleaved I/Q: little-endian float32 pairs (numpy complex64)
    Cf64,     // little-endian float64 pairs (numpy complex128)
    Cs16,     // little-endian int16 pairs, / 32768
    Cu8,      // uint8 pairs, (x - 127.5) / 127.5
    Cs8,      // int8 pairs, / 128
    Sigmf,    // .sigmf-meta (JSON) with its .sigmf-data
    Npy,      // numpy .npy, 1-D, C order
    Wav,      // RIFF WAVE: 1 channel real, 2 channels I/Q
    Csv,      // columns with a header line: re,im or one column; frequency_hz first for spectra
};

// How one value is stored in a binary form.
enum class Encoding {
    Default,  // the form's own default (writing: lossless where the form allows)
    F64,
    F32,
    S16,  // / 32768
    U8,   // (x - 127.5) / 127.5
    S8,   // / 128
};

// A form with what it needs for writing.
struct Format {
    Form form = Form::Auto;
    Encoding encoding = Encoding::Default;  // Sigmf, Npy, Wav: the stored values
    bool bigEndian = false;                 // Sigmf: a "_be" datatype
    // dsp forms: DSPF_NO_HEADER / DSPF_HEADER_ONLY of the dsp library's writer.
    unsigned dspModifiers = 0;
};

// Parses a form name as the tools take it: binary, text, summary, cf32, cf64, cs16, cu8, cs8,
// sigmf[:DATATYPE] (a SigMF datatype such as cf32_le, ci16_le, cu8, rf64_le), npy[:DTYPE]
// (float64, float32, complex128, complex64, int16), wav[:pcm16|float32], csv. Throws Error
// (naming the text) for anything else.
Format parseFormat(const std::string &name);
// The names parseFormat takes, for help texts.
const char *formNames();
// The canonical name of a form ("binary", "cf32", ...).
const char *formName(Form form);

// Samples with their axis.
struct Signal {
    bool complex = false;
    std::vector<double> data;  // points values, or 2 x points interleaved re, im
    double delta = 1.0;        // spacing: 1 / rate for captures, the bin width for spectra
    bool hasRate = false;      // delta is 1 / a sample rate that the file or caller gave
    double center = 0.0;       // centre frequency in Hz
    bool hasCenter = false;
    // A spectrum: the abscissa of sample k is first + k * delta (frequencies in Hz), written
    // as the frequency_hz column of CSV.
    bool spectrum = false;
    double first = 0.0;

    std::size_t points() const { return complex ? data.size() / 2 : data.size(); }
    double rate() const { return delta != 0.0 ? 1.0 / delta : 0.0; }
    void setRate(double hz)
    {
        delta = 1.0 / hz;
        hasRate = true;
    }
};

// What a reader is told beyond the file.
struct ReadOptions {
    Form from = Form::Auto;  // Auto: detected; raw I/Q has no header and needs this
    double rate = 0.0;       // > 0: the sample rate (Hz), overriding the file's
    bool hasCenter = false;  // center overrides the file's centre frequency
    double center = 0.0;
};

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The form of a file: --from when given, else its magic bytes, extension and text. path "-" is
// the standard input (then head holds its first bytes).
Form detectForm(const std::string &path, const std::uint8_t *head, std::size_t size);

// The form that a file name's extension names (.cf32/.cfile, .cf64, .cs16/.sc16, .cu8, .cs8,
// .sigmf-meta/.sigmf-data, .npy, .wav, .csv), or Auto.
Form formOfName(const std::string &path);

// Reads every signal of a file ("-": the standard input). Every form gives one signal except
// the dsp vector files, which may hold several.
std::vector<Signal> readSignals(const std::string &path, const ReadOptions &options = {});
// Reads a file that must hold exactly one signal.
Signal readSignal(const std::string &path, const ReadOptions &options = {});
// Parses bytes already in memory as the form (Auto: detected) under the name shown in
// messages. A SigMF recording in memory is its metadata; its data is read from the file the
// metadata's name gives, or taken from sigmfData when that is not null.
std::vector<Signal> parseSignals(const std::string &name, const std::uint8_t *bytes,
                                 std::size_t size, const ReadOptions &options = {},
                                 const std::vector<std::uint8_t> *sigmfData = nullptr);

// Writes signals ("-": the standard output) in one form, atomically: a temporary file in the
// output's directory renamed over the name once complete (an output that exists and is not a
// regular file, such as a device, is written in place). Forms other than the dsp ones take
// exactly one signal. A SigMF recording is written as BASE.sigmf-data and BASE.sigmf-meta,
// BASE being path without a .sigmf-meta, .sigmf-data or .sigmf extension.
void writeSignals(const std::string &path, const std::vector<const Signal *> &signals,
                  const Format &format);
void writeSignal(const std::string &path, const Signal &signal, const Format &format);
// The bytes of one signal in a form other than Sigmf (for Sigmf: its data file).
std::vector<std::uint8_t> encode(const Signal &signal, const Format &format);
// The metadata document of a SigMF recording of signal whose data file is dataName.
std::string sigmfMeta(const Signal &signal, const Format &format);

// Writes bytes to path atomically, as writeSignals does.
void writeFileAtomically(const std::string &path, const std::vector<std::uint8_t> &bytes);

// Between a Signal and a dsp_vector (owning copies; delta carried across).
void toVector(const Signal &signal, dsp_vector *v);
Signal fromVector(const dsp_vector *v);

}  // namespace rfio

#endif
