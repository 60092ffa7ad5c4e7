// Acquisition chunks and their recycler.
#include "chunk.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "ostrel_internal.h"

namespace ostrel {

AcqChunk::AcqChunk(const char *name, int maxRecord) : NamedObject(name, 0)
{
    if (maxRecord > 0) {
        recordA.reserve(2 * static_cast<int>(std::min(maxRecord, INT_MAX / 4)), true, false);
        recordB.reserve(maxRecord, true, false);
    }
    nameRecords();
}

// A record's storage is registered when it first obtains memory, so the names are given
// again whenever the records may have been allocated.
void AcqChunk::nameRecords()
{
    char text[NamedObject::kNameSize + 4];
    std::snprintf(text, sizeof text, "%s A", name());
    recordA.setRegistryName(text);
    std::snprintf(text, sizeof text, "%s B", name());
    recordB.setRegistryName(text);
}

void AcqChunk::setTimeAxis(double sampleRate)
{
    const int perSample = info.valuesPerSample != 0 ? 2 : 1;
    for (DspVector *r : {&recordA, &recordB}) {
        r->setYAxis(yunit::kUnspecified, 0.0, 1.0);
        r->setXAxis(xunit::kTime, 0.0, 1.0 / sampleRate);
        r->meta().valuesPerSample = perSample;
    }
}

void AcqChunk::deposit(const double *a, const AcqInfo *acq, const double *b, int length)
{
    recordA.resize(length, true);
    if (a)
        recordA.setFrom(a);
    if (acq)
        std::memcpy(&info, acq, sizeof info);
    if (info.hasB != 0) {
        recordB.resize(length, true);
        if (b)
            recordB.setFrom(b);
    }
    nameRecords();
}

AcqChunkRecycler::AcqChunkRecycler(int maxRecord)
    : NamedObject("AcqChunkRecycler", 0), a_("AcqChunkA", maxRecord), b_("AcqChunkB", maxRecord),
      freeA_(&a_), freeB_(&b_)
{
}

void AcqChunkRecycler::makeAllFree()
{
    freeA_ = &a_;
    freeB_ = &b_;
}

AcqChunk *AcqChunkRecycler::take()
{
    AcqChunk *c = nullptr;
    if (freeA_) {
        c = freeA_;
        freeA_ = nullptr;
    } else if (freeB_) {
        c = freeB_;
        freeB_ = nullptr;
    }
    return c;
}

void AcqChunkRecycler::release(AcqChunk *chunk)
{
    if (chunk == &a_)
        freeA_ = &a_;
    else if (chunk == &b_)
        freeB_ = &b_;
}

}  // namespace ostrel
