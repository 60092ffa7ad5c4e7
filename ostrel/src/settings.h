// The measurement settings the sequencer plans from, and the record that comes with every
// deposited acquisition.
#ifndef OSTREL_SETTINGS_H
#define OSTREL_SETTINGS_H

namespace ostrel {

// Measurement settings (one instance per library). The defaults are those of a fresh record.
struct SeqSettings {
    double span = 50000000.0;        // Hz; bucket spacing = span / (points - 1)
    double rbw = 1000000.0;          // requested resolution bandwidth, Hz
    int points = 601;                // trace points (buckets); below 10 planned as 10
    double sampleRate = 0.0;         // complex sample rate, Hz; 0 or less means 2500000
    double usablePercent = 40.8;     // usable share of the sample rate for one step, percent
    unsigned char ifCompensate = 0;  // remove the IF response
    unsigned char oddSteps = 0;      // make the number of LO steps odd
    int averages = 1;                // acquisitions averaged per step
    int dwellCount = 1;              // acquisitions per step in total
    unsigned char twoLo = 0;         // allow two LO positions per tune request
    int detector = 4;                // 0 peak, 1 sample, 2 negative peak, 3 average, 4 normal
    int averageScale = 0;            // 0 dB, 1 power, 2 voltage
    int windowIndex = 12;            // row of the window table (0 ... 12)
};

// The 40-byte record handed in with every acquisition, copied whole into the chunk.
struct AcqInfo {
    int band;             // band index of the IF response used by the compensation
    int valuesPerSample;  // non-zero: the records carry 2 values per sample in their metadata
    int reversed;         // non-zero: the IF response axis runs reversed
    int inverted;         // non-zero: the spectrum is inverted (samples are conjugated)
    int hasB;             // non-zero: a second record (the second LO) came with this one
    int unused;
    double ifOffsetA;  // IF offset of record A, Hz
    double ifOffsetB;  // IF offset of record B, Hz
};
static_assert(sizeof(AcqInfo) == 40, "AcqInfo is ten 32-bit words");

}  // namespace ostrel

#endif
