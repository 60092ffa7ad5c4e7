// libFuzzer target for the vector-file reader: reads vector after vector from the input, and
// checks that every vector read survives a binary round trip bit for bit and can be written in
// the text and summary forms.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "dsp.h"

namespace {

FILE *g_null = nullptr;

void check_round_trip(const dsp_vector *v)
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *out = open_memstream(&buf, &len);
    if (out == nullptr)
        return;
    if (dspf_fwrite(v, out) != 0)
        std::abort();
    std::fclose(out);
    FILE *in = fmemopen(buf, len, "rb");
    dsp_vector back;
    dsp_init(&back);
    const size_t n = static_cast<size_t>(v->points) * (v->complex ? 2 : 1);
    if (dspf_fread(&back, in) != 1 || back.points != v->points ||
        std::memcmp(&back.delta, &v->delta, sizeof v->delta) != 0 ||
        (back.complex != 0) != (v->complex != 0) ||
        (n > 0 && std::memcmp(back.data, v->data, n * sizeof(double)) != 0))
        std::abort();
    if (dspf_fread(&back, in) != 0)
        std::abort();
    std::fclose(in);
    dsp_destroy(&back);
    std::free(buf);

    for (unsigned form : {DSPF_TEXT, DSPF_SUMMARY, DSPF_TEXT | DSPF_NO_HEADER})
        dspf_fwrite2(v, g_null, form);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (g_null == nullptr)
        g_null = std::fopen("/dev/null", "w");
    if (size == 0)
        return 0;
    FILE *in = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    if (in == nullptr)
        return 0;
    dsp_vector v;
    dsp_init(&v);
    // Every call consumes at least one byte, so the loop ends; the bound is a second guard.
    for (size_t calls = 0; calls <= size; ++calls) {
        const int rc = dspf_fread(&v, in);
        if (rc != 1) {
            if (rc != 0 && rc != -1)
                std::abort();
            break;
        }
        const long long need = static_cast<long long>(v.points) * (v.complex ? 2 : 1);
        if (v.points < 0 || (need > 0 && need > v.allocated))
            std::abort();
        check_round_trip(&v);
    }
    std::fclose(in);
    dsp_destroy(&v);
    return 0;
}
