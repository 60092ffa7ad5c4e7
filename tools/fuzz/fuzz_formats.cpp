// libFuzzer target for the sample-file readers of tools/common: the first byte chooses the form
// the rest is read as (detected, raw I/Q, SigMF, .npy, WAV, columns, dsp). A SigMF input is its
// metadata, then a NUL, then its data. Every input must parse or be refused with rfio::Error;
// what parses must survive a write in its own form and a read back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "formats.h"

namespace {

constexpr rfio::Form kForms[] = {
    rfio::Form::Auto,  rfio::Form::Cf32, rfio::Form::Cs16, rfio::Form::Cu8, rfio::Form::Cs8,
    rfio::Form::Sigmf, rfio::Form::Npy,  rfio::Form::Wav,  rfio::Form::Csv, rfio::Form::Dsp};
constexpr std::size_t kCount = sizeof(kForms) / sizeof(kForms[0]);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    rfio::ReadOptions options;
    options.from = kForms[data[0] % kCount];
    const std::uint8_t *body = data + 1;
    std::size_t n = size - 1;
    std::vector<std::uint8_t> sigmfData;
    if (options.from == rfio::Form::Sigmf) {
        const void *nul = std::memchr(body, 0, n);
        const std::size_t meta = nul ? static_cast<const std::uint8_t *>(nul) - body : n;
        sigmfData.assign(body + std::min(meta + 1, n), body + n);
        n = meta;
    }
    std::vector<rfio::Signal> all;
    try {
        all = rfio::parseSignals("input", body, n, options, &sigmfData);
    } catch (const rfio::Error &) {
        return 0;
    }
    for (const rfio::Signal &s : all) {
        const std::size_t need = s.complex ? 2 * s.points() : s.points();
        if (need != s.data.size())
            std::abort();
        // The lossless forms give back the same samples.
        for (const char *name : {"npy", "binary"}) {
            const rfio::Format f = rfio::parseFormat(name);
            const std::vector<std::uint8_t> b = rfio::encode(s, f);
            rfio::ReadOptions o;
            o.from = f.form;
            const std::vector<rfio::Signal> back =
                rfio::parseSignals("back", b.data(), b.size(), o);
            if (back.size() != 1 || back[0].complex != s.complex ||
                back[0].data.size() != s.data.size() ||
                (!s.data.empty() &&
                 std::memcmp(back[0].data.data(), s.data.data(), s.data.size() * 8) != 0))
                std::abort();
        }
    }
    return 0;
}
