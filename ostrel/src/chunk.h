// Acquisition chunks: the records of one tune request with their AcqInfo, and the recycler
// that alternates the sequencer's two chunks between deposit and processing.
#ifndef OSTREL_CHUNK_H
#define OSTREL_CHUNK_H

#include "object.h"
#include "settings.h"

namespace ostrel {

// What a deposit writes in place of a record when the chunk processor can say (its
// placement()): the record's transform input, so the caller's samples are read once.
struct Placement {
    const double *window;  // the window, record length doubles; null: none
    int fftLength;         // transform length, at least the record length
};

class AcqChunk : public NamedObject {
public:
    // name: "AcqChunkA" or "AcqChunkB". With maxRecord > 0 record A reserves storage for
    // 2 x maxRecord complex samples and record B for maxRecord (their lengths stay 0).
    AcqChunk(const char *name, int maxRecord);

    // Both records become time records: y axis (15, 0, 1), x axis (0, 0, 1 / sampleRate),
    // and 2 values per sample in their metadata when the info says so, else 1.
    void setTimeAxis(double sampleRate);
    // Record A <- length complex samples (2 x length interleaved I, Q doubles) from a; the
    // info is copied; when info->hasB, record B <- the same from b. A null array leaves its
    // record's samples as they are, a null info the previous info.
    // With a placement, a record given its array becomes the transform input instead: the
    // samples (conjugated when info says inverted) times the window, centred in fftLength
    // points of zeros (the record is then "prepared", see preparedLength).
    void deposit(const double *a, const AcqInfo *info, const double *b, int length,
                 const Placement *place = nullptr);
    // The record length a prepared record was made from; 0 when the record holds the samples
    // as deposited.
    int preparedLength(const DspVector &record) const
    {
        return &record == &recordA ? preparedA_ : &record == &recordB ? preparedB_ : 0;
    }

    int stepNumber = -1;
    AcqInfo info{};
    DspVector recordA;
    DspVector recordB;

private:
    void nameRecords();
    void store(DspVector &record, const double *samples, int length, const Placement *place,
               int &prepared);

    int preparedA_ = 0;
    int preparedB_ = 0;
    int namedA_ = -1;  // registry entries that carry the records' names
    int namedB_ = -1;
};

class AcqChunkRecycler : public NamedObject {
public:
    explicit AcqChunkRecycler(int maxRecord);

    // Both chunks free.
    void makeAllFree();
    // Chunk A when free, else chunk B when free, else null.
    AcqChunk *take();
    // Puts one of this recycler's chunks back; any other pointer is ignored.
    void release(AcqChunk *chunk);

    AcqChunk &chunkA() { return a_; }
    AcqChunk &chunkB() { return b_; }
    bool isFree(const AcqChunk *chunk) const
    {
        return chunk && (chunk == freeA_ || chunk == freeB_);
    }

private:
    AcqChunk a_;
    AcqChunk b_;
    AcqChunk *freeA_;
    AcqChunk *freeB_;
};

}  // namespace ostrel

#endif
