// libFuzzer target for the Intel HEX loader: any input either loads or fails, and the segment
// table always describes runs inside the 64 KB image.
#include <cstdint>
#include <cstdio>

#include "firmware.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace tarvik;
    static SegmentTable *table = new SegmentTable;
    static uint8_t *image = new uint8_t[kImageSize];
    if (size == 0)
        return 0;
    std::FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    if (!f)
        return 0;
    uint32_t total = load_hex_stream(*table, image, f);
    std::fclose(f);

    if (table->count > kMaxSegments)
        __builtin_trap();
    uint64_t sum = 0;
    for (uint32_t k = 0; k < table->count; ++k) {
        const Segment &s = table->segments[k];
        if (s.length > kMaxSegmentLength || s.start + s.length > kImageSize ||
            s.data != image + s.start)
            __builtin_trap();
        if (s.start < kInternalRamEnd && s.start + s.length > kInternalRamEnd)
            __builtin_trap();
        sum += s.length;
    }
    if (total != 0 && sum != total)
        __builtin_trap();
    return 0;
}
