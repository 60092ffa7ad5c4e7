// The signal-lock finder: looks along a bin vector for neighbourhoods shaped like the
// window's frequency response and reports, for each narrow signal it finds, where its true
// peak lies between the bins, which bins it covers and its level corrected for the window.
#ifndef OSTREL_SIGLOCK_H
#define OSTREL_SIGLOCK_H

#include "object.h"

namespace ostrel {

// A narrow signal found in a bin vector.
struct SignalRecord {
    int peakBin = 0;
    double peakOffset = 0.0;  // true peak - peakBin, in bins (negative: to the left)
    int firstBin = 0;         // bins covered by the signal
    int lastBin = 0;
    double level = 0.0;  // peak bin corrected for the window's loss at peakOffset
    double peakCorrection = 0.0;
    unsigned char active = 0;
    double appliedCorrection = 0.0;

    double position() const { return peakBin + peakOffset; }
    double correctedLevel() const { return level - appliedCorrection; }
};

// Looks along a bin vector for neighbourhoods shaped like the window's frequency response.
class SiglockFactory : public NamedObject {
public:
    // How far below (or above) the peak a bin at `offset` bins may lie when the true peak is
    // within +-0.55 bins of the peak bin.
    struct Bound {
        int offset = 0;
        double lowerRatio = 0.0, upperRatio = 0.0;  // linear power
        double lowerDiff = 0.0, upperDiff = 0.0;    // dB
    };

    SiglockFactory();

    // shape: the window's power response normalised to 1 at zero frequency (not owned);
    // x: transform bins per window bin. Recomputes the bounds only when the shape, its check
    // value or x changed. A shape that cannot serve the bounds (empty, shorter than they
    // reach, or not a positive axis step) or an x that is not a finite number above 0 leaves
    // the finder unconfigured.
    void configure(const DspVector *shape, double x);
    // The first signal whose peak bin lies in start ... last. Fills record and sets active;
    // clears active and returns false when there is none (or the finder is unconfigured).
    // bins are in dB when their yUnit is 1, else linear power.
    bool find(SignalRecord &record, int start, int last, const DspVector &bins) const;
    bool find(SignalRecord &record, int start, int last, const double *bins, int n,
              bool decibels) const;
    static void clear(SignalRecord &record) { record.active = 0; }
    // The correction vector interpolated at the record's true peak, stored as peakCorrection.
    static double peakCorrectionFrom(SignalRecord &record, const DspVector &correction);
    static void setApplied(SignalRecord &record, double value) { record.appliedCorrection = value; }

    bool configured() const { return configured_; }
    const Bound &bound(int i) const { return bounds_[i]; }  // 0: offset 1, 1: half, 2: full
    int fullOffset() const { return fullOffset_; }
    int halfOffset() const { return bounds_[1].offset; }
    double samplesPerBin() const { return samplesPerBin_; }
    int plateau() const { return plateau_; }

private:
    bool pass(const Bound &b, double v, double p, bool decibels, double *ratio) const;
    // Offset of the true peak in shape samples from the ratio of the half-offset neighbours;
    // *whole and *fraction give its magnitude for the level correction.
    double offsetFrom(double h, const double *s, int len, int *whole, double *fraction) const;

    bool configured_ = false;
    const DspVector *shape_ = nullptr;
    double check_ = -987.654;
    double x_ = 0.0;
    double reciprocal_ = 0.0;
    double shapeStep_ = 0.0;
    int plateau_ = 0;
    bool flat_ = false;
    double widthFactor_ = 1.9;
    int fullOffset_ = 2;
    double samplesPerBin_ = 0.0;
    int samplesPerBinCeil_ = 0;
    Bound bounds_[3];
    // Configuration key
    const DspVector *keyShape_ = nullptr;
    double keyCheck_ = 1234.0;
    double keyX_ = 1234.0;
    double keyWidth_ = 1234.0;
};

// Fills records one after another with the signals whose peak bins lie in start ... last,
// each search starting past the previous signal; stops when none is found, max are filled or
// a signal's true peak lies outside lb ... ub (that record is cleared). Returns the count.
int findSignals(const SiglockFactory &finder, const DspVector &bins, int start, int last, double lb,
                double ub, SignalRecord *records, int max);

}  // namespace ostrel

#endif
