// Acquisition chunks and their recycler.
#include "chunk.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "ostrel_internal.h"
#include "sweep_kernels.h"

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
// again whenever a record's registry entry has changed.
void AcqChunk::nameRecords()
{
    char text[NamedObject::kNameSize + 4];
    const int a = recordA.registryIndex(), b = recordB.registryIndex();
    if (a != namedA_ || a < 0) {
        std::snprintf(text, sizeof text, "%s A", name());
        recordA.setRegistryName(text);
        namedA_ = recordA.registryIndex();
    }
    if (b != namedB_ || b < 0) {
        std::snprintf(text, sizeof text, "%s B", name());
        recordB.setRegistryName(text);
        namedB_ = recordB.registryIndex();
    }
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

void AcqChunk::store(DspVector &record, const double *samples, int length, const Placement *place,
                     int &prepared)
{
    if (place && samples && place->fftLength >= length) {
        record.resize(place->fftLength, true);
        prepared = 0;
        if (record.points() == place->fftLength && record.data()) {
            const int front = (place->fftLength - length) / 2;
            OST_KERNELS(sweep_kernels)
                .place(samples, place->window, length, front, place->fftLength, info.inverted != 0,
                       record.data());
            prepared = length;
        }
        return;
    }
    record.resize(length, true);
    prepared = 0;
    if (samples)
        record.setFrom(samples);
}

void AcqChunk::deposit(const double *a, const AcqInfo *acq, const double *b, int length,
                       const Placement *place)
{
    // The info first: a placement conjugates by its inverted word.
    if (acq)
        std::memcpy(&info, acq, sizeof info);
    store(recordA, a, length, place, preparedA_);
    if (info.hasB != 0)
        store(recordB, b, length, place, preparedB_);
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
