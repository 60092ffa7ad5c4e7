// IF frequency-response correction: the planted digital-IF and analog-IF band responses,
// their forms resampled onto the bins' axis or a ~5 kHz grid, and the compensator that removes
// the combined response from every step's bins.
#ifndef OSTREL_CORRECTION_H
#define OSTREL_CORRECTION_H

#include "bucket.h"
#include "object.h"

namespace ostrel {

// One planted response: gain in dB on an odd number of points centred on 0 Hz.
class FreqResponseVec : public DspVector {
public:
    FreqResponseVec();
    ~FreqResponseVec() override;

    // Plants count values spaced `spacing` Hz under identifier id. An even count gets one more
    // point, 0 dB. When the storage cannot be obtained nothing is planted: the response is
    // empty and its identifier -1, so planting the same id again retries.
    void plant(int id, const double *values, int count, double spacing);
    bool planted() const { return responseId > 0 && points() > 0; }

    int responseId = -1;  // -1: nothing planted
};

// A response resampled onto a working grid.
class FreqCorrBehavior : public DspVector {
public:
    explicit FreqCorrBehavior(const FreqResponseVec *source);
    ~FreqCorrBehavior() override;

    // This vector <- source at x0, x0 + dx, ..., n points (stored from the far end when not
    // ascending), by Catmull-Rom interpolation where four points are at hand (cubic) and
    // linear elsewhere; the end segments are extrapolated. A one-point source is constant. An
    // empty source or a failed allocation leaves the correction not valid.
    void resampleFrom(int n, double x0, double dx, bool ascending, bool cubic);

    const FreqResponseVec *source;
    bool valid = false;
};

class IFCompensator : public NamedObject {
public:
    static constexpr int kBandCount = 12;
    // Spacing of the band correction grid, Hz (a whole multiple or fraction of the bin width).
    static constexpr double kGridSpacing = 5000.0;
    // The largest band grid (points) resampling is allowed to build.
    static constexpr int kMaxGridPoints = 1 << 24;

    IFCompensator();
    ~IFCompensator() override;

    // The exports' entry points: the digital-IF response, and band's response serving bands
    // band ... lastBand. Ignored unless id > 0, count > 0, values given, spacing a finite
    // number above 0 and the bands within 0 ... 11. Planting under the identifier a response
    // already carries changes nothing.
    void plantDif(int id, const double *values, int count, double spacing);
    void plantAif(int id, int band, int lastBand, const double *values, int count, double spacing);

    // Band k's response, creating its slot (response and correction) when empty.
    FreqResponseVec *bandSlot(int k);
    // bandSlot(band); removes the slots band + 1 ... lastBand; gives lastBand + 1 a slot of its
    // own when there is one. Returns band's response.
    FreqResponseVec *reserveBands(int band, int lastBand);

    // Removes the digital-IF response and band's response (the nearest planted band at or
    // below it) from the chunk's bins, then re-corrects its signal records. offset: frequency
    // of the bins' centre relative to the band response's centre, Hz; inverted: the band
    // response is read backwards (mirrored spectrum). Returns false, with nothing changed,
    // when the corrections cannot be prepared: no digital-IF response, no planted band at or
    // below band, band outside 1 ... 11, or a failed resampling. Bins that the band grid does
    // not cover are passed through unchanged (true).
    bool compensate(ConvChunk &chunk, int band, bool inverted, double offset);

    // Brings the digital-IF correction onto the bins' axis and band k's onto its grid when
    // anything changed. *k receives the band used and *factor the grid spacing in bins.
    [[nodiscard]] bool prepareCorrections(const DspVector &bins, int band, double *factor, int *k);
    // Converts corr into the bins' value unit and removes it from them.
    static void applyCorrection(DspVector &corr, DspVector &bins);
    // Over each signal record: the correction at its true frequency instead of per bin.
    static void recorrectSignals(ConvChunk &chunk, const DspVector &net);

    FreqResponseVec &difResponse() { return difResponse_; }
    FreqCorrBehavior &difCorrection() { return difCorrection_; }
    FreqCorrBehavior &netCorrection() { return netCorrection_; }
    FreqResponseVec *bandResponse(int k) const { return inRange(k) ? bandResponses_[k] : nullptr; }
    FreqCorrBehavior *bandCorrection(int k) const
    {
        return inRange(k) ? bandCorrections_[k] : nullptr;
    }
    int bandGeneration(int k) const { return inRange(k) ? bandGenerations_[k] : 0; }
    int difGeneration() const { return difGeneration_; }

private:
    static bool inRange(int k) { return k >= 0 && k < kBandCount; }
    void dropSlot(int k);

    // Declared in construction order.
    FreqResponseVec difResponse_;
    FreqCorrBehavior difCorrection_;
    FreqCorrBehavior netCorrection_;
    int difGeneration_ = -1;
    FreqResponseVec *bandResponses_[kBandCount] = {};
    FreqCorrBehavior *bandCorrections_[kBandCount] = {};
    int bandGenerations_[kBandCount] = {};
};

}  // namespace ostrel

#endif
