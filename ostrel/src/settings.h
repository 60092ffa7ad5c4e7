// The measurement settings the sequencer plans from, and the record that comes with every
// deposited acquisition.
#ifndef OSTREL_SETTINGS_H
#define OSTREL_SETTINGS_H

#include "ostrel.h"

namespace ostrel {

// The usable share of the sample rate for one step, percent, when the settings give none
// inside 0 ... 100.
constexpr double kDefaultUsablePercent = OSTREL_DEFAULT_USABLE_PERCENT;
// The row of the window table every plan uses (the Kaiser window); no export changes it.
constexpr int kDefaultWindowIndex = 12;

// Measurement settings (one instance per library). The defaults are those of a fresh record.
struct SeqSettings {
    double span = 50000000.0;  // Hz; bucket spacing = span / (points - 1)
    double rbw = 1000000.0;    // requested resolution bandwidth, Hz
    int points = 601;          // trace points (buckets); below 10 planned as 10
    double sampleRate = 0.0;   // complex sample rate, Hz; 0 or less means 2500000
    // usable share of the sample rate for one step, percent
    double usablePercent = kDefaultUsablePercent;
    unsigned char ifCompensate = 0;  // remove the IF response
    unsigned char oddSteps = 0;      // make the number of LO steps odd
    int averages = 1;                // acquisitions averaged per step
    int dwellCount = 1;              // acquisitions per step in total
    unsigned char twoLo = 0;         // allow two LO positions per tune request
    // OSTREL_DETECTOR_PEAK, _SAMPLE, _NEGATIVE_PEAK, _AVERAGE or _NORMAL
    int detector = OSTREL_DETECTOR_NORMAL;
    int averageScale = OSTREL_SCALE_DB;  // OSTREL_SCALE_DB, _POWER or _VOLTAGE
    // row of the window table (0 ... 12)
    int windowIndex = kDefaultWindowIndex;
};

// The 40-byte record handed in with every acquisition (ostrel.h), copied whole into the chunk.
using ::AcqInfo;
static_assert(sizeof(AcqInfo) == 40, "AcqInfo is ten 32-bit words");

}  // namespace ostrel

#endif
