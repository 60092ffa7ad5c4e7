/*
 * ostrel.h - the FFT sweep sequencer of the spectrum analyzer.
 *
 * Plain C exports. The sequencer plans FFT sweeps from the measurement settings, drives the
 * application request by request and turns acquired I/Q records into trace points; beside it
 * the library offers a bins-to-buckets conversion, IF response correction, a polynomial curve
 * fit and simulated test signals. Nothing is locked: call every export from one thread.
 * No export reports errors in words; allocation failures leave empty vectors and processing
 * goes on.
 */
#ifndef OSTREL_H
#define OSTREL_H

#if defined(_WIN32)
#  if defined(OSTREL_BUILDING)
#    define OSTREL_API __declspec(dllexport)
#  else
#    define OSTREL_API __declspec(dllimport)
#  endif
#else
#  define OSTREL_API __attribute__((visibility("default")))
#endif

#include <stdint.h>

#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------------------------
 * Codes
 * ------------------------------------------------------------------------------------------ */

/* Detector modes: how the bins that fall into a trace point make its value (updateSeqMo,
 * processBinsToBuckets). */
enum {
    OSTREL_DETECTOR_PEAK = 0,          /* the largest bin */
    OSTREL_DETECTOR_SAMPLE = 1,        /* the value interpolated at the point's centre */
    OSTREL_DETECTOR_NEGATIVE_PEAK = 2, /* the smallest bin */
    OSTREL_DETECTOR_AVERAGE = 3,       /* the bins averaged on the averaging scale */
    OSTREL_DETECTOR_NORMAL = 4         /* the peak, or on odd points over a rise and a fall
                                          of more than 0.38 dB the minimum */
};

/* Averaging scales: what dB values are averaged as (updateSeqMo, processBinsToBuckets). */
enum {
    OSTREL_SCALE_DB = 0,     /* the dB values themselves */
    OSTREL_SCALE_POWER = 1,  /* power, 10^(dB / 10) */
    OSTREL_SCALE_VOLTAGE = 2 /* voltage, 10^(dB / 20) */
};

/* Request codes: what todoSeqMo asks the application to do next. */
enum {
    OSTREL_REQUEST_NONE = 0,
    OSTREL_REQUEST_SWEEP = 1,   /* a new sweep begins */
    OSTREL_REQUEST_TUNE = 2,    /* tune the LO to LO1 (and LO2) */
    OSTREL_REQUEST_ACQUIRE = 3, /* start acquiring a record */
    OSTREL_REQUEST_DEPOSIT = 5, /* hand the record(s) in with depositAcquisition */
    OSTREL_REQUEST_TRACE = 6    /* new trace points are ready for getNewTraceData */
};

/* Results of clickSeqMo. */
enum {
    OSTREL_CLICK_DONE = 0,     /* acknowledged; or an advance ended the sweep without a request */
    OSTREL_CLICK_WRONG_ID = 1, /* neither the pending request's id nor, with none pending,
                                  -1: nothing changed */
    OSTREL_CLICK_REQUEST = 2,  /* an advance issued a request: todoSeqMo says which */
    OSTREL_CLICK_COMPLETE = 3  /* acknowledged, and the trace is complete */
};

/* The usable share of the sample rate, in percent, that updateSeqMo stores for a value outside
 * 0 ... 100 (exclusive), and that startupSA plans with. */
#define OSTREL_DEFAULT_USABLE_PERCENT 40.8

/* ------------------------------------------------------------------------------------------
 * Sequencer interface and lifecycle
 * ------------------------------------------------------------------------------------------ */

/* One sequencer per process. The application drives it request by request:
 *   1. clickSeqMo(-1, ...) advances; 2 means a request is pending.
 *   2. todoSeqMo says what to do: 1 a sweep begins; 2 tune the LO to LO1 (and LO2), offsets in
 *      Hz from the span centre; 3 start acquiring value3 complex samples at value1 Hz;
 *      5 depositAcquisition with the samples; 6 getNewTraceData.
 *   3. clickSeqMo(id, ...) acknowledges: 0, or 3 when the trace is complete.
 * Sweeps repeat until stopSeqMo. Request ids run 1 ... 2147483647 and wrap to 1.
 * Calls that need a sequencer and find none return 0 (clickSeqMo and updateSeqMo -1) and
 * write nothing. NULL output pointers are skipped. */

/* The record handed in with every acquisition (40 bytes, copied whole). */
typedef struct AcqInfo {
    int band;            /* band of the IF response used by the compensation, 1 ... 11 */
    int valuesPerSample; /* non-zero: the records are marked 2 values per sample, else 1 */
    int reversed;        /* non-zero: the band response is read backwards (mirrored IF) */
    int inverted;        /* non-zero: the spectrum is inverted; the samples are conjugated */
    int hasB;            /* non-zero: samplesB holds the record of the second LO */
    int unused;
    double ifOffsetA;    /* Hz: centre of record A relative to the band response's centre */
    double ifOffsetB;    /* Hz: the same for record B */
} AcqInfo;

/* Creates the sequencer and plans it with the start-up settings: span 5 MHz, rbw 50 kHz,
 * 137 points, 2.5 MHz sample rate, 40.8 % usable, peak detector, power averaging, one
 * acquisition per step. maxRecord: the longest record, in samples, the hardware acquires in
 * one go (0 or less: no limit, planned as 1000000). A second call returns the existing
 * sequencer. Returns the sequencer (an opaque handle), or NULL when it cannot be allocated. */
OSTREL_API void *startupSA(int maxRecord);

/* Destroys the sequencer and its settings, releases the dsp library's caches when nothing
 * else holds them, the simulated-signal vectors and the window-shape table. A call without a
 * sequencer releases only what is left. */
OSTREL_API void terminateSA(void);

/* Stores new settings; they are planned at once while the sequencer is idle (after startupSA
 * or stopSeqMo, no request pending), else kept for a later call made while idle.
 *   span, rbw (Hz, finite, above 0); points (below 10 plans as 10, above 1048576 as
 *   1048576 with *adjusted set; planPointsSA gives the planned count); detector 0 peak,
 *   1 sample, 2 negative peak, 3 average, 4 normal; averageScale 0 dB, 1 power, 2 voltage;
 *   sampleRate (Hz; 0 or less means 2500000); dwellCount and averages (acquisitions per step
 *   in all and averaged; below 1 plan as 1); usablePercent (share of the sample rate one
 *   step uses; outside 0 ... 100 exclusive means 40.8); ifCompensate, oddSteps, twoLo flags.
 * A span, rbw, sampleRate (NaN or +infinity) or detector out of range is refused: that
 * setting keeps its previous value and *adjusted is set. A span that would need more than
 * 1048576 LO steps is planned with 1048576 (at most one per kHz of span), *adjusted set.
 * *adjusted (when not NULL) is 1 when the plan departs from the settings, a value was
 * refused or the IF compensation of the sweep failed, else 0.
 * Returns 0 applied, 1 stored but not applied (busy), -1 without a sequencer. */
OSTREL_API int updateSeqMo(double span, double rbw, int points, int detector, int averageScale,
                           double sampleRate, int dwellCount, int averages,
                           double usablePercent, char ifCompensate, char oddSteps, char twoLo,
                           char *adjusted);

/* id -1 with no request pending advances the sweep: returns 2 when a request was issued,
 * 0 when the sweep ended without one. The id of the pending request acknowledges it: 0, or
 * 3 when the trace is complete. Any other id: 1, nothing changed. *adjusted as for
 * updateSeqMo. Returns -1 without a sequencer. */
OSTREL_API int clickSeqMo(int id, char *adjusted);

/* The pending request code (0 none, 1, 2, 3, 5, 6); *id receives its id. Request 2: *value1
 * LO1, *value2 LO2 (valid when *flag is 1), *flag the two-LO flag. Request 3: *value1 the
 * sample rate (Hz), *value3 the record length in samples, *flag 1 (complex). Other outputs
 * are left alone. */
OSTREL_API int todoSeqMo(int *id, double *value1, double *value2, intptr_t *value3, char *flag);

/* Ends the sweep; the next advance starts a new one (request 1). Advances the request id.
 * Returns 0. */
OSTREL_API int stopSeqMo(void);

/* Hands in the records of request 5: samplesA (and samplesB when info->hasB) hold the record
 * length of request 3 in complex samples, I and Q interleaved. Returns non-zero when stored;
 * 0, storing nothing, when no deposit is expected (no request 5 pending), samplesA or info is
 * NULL, or info->hasB disagrees with the two-LO flag of the step (or samplesB is NULL). A
 * request 5 acknowledged without a stored deposit repeats the acquisition (request 3). */
OSTREL_API int depositAcquisition(const double *samplesA, const AcqInfo *info,
                                  const double *samplesB);

/* Writes the trace points completed since the previous call as floats (dB) at their own
 * indices of trace, which holds planPointsSA() floats: max(points, 10) of the settings, at
 * most 1048576 (fewer than 10 points plan 10, and all 10 are written). Returns their count. */
OSTREL_API int getNewTraceData(float *trace);

/* Stores the process-wide debug level; returns it. */
OSTREL_API int setDebugLevelSA(int level);

/* The number of LO steps of the current plan (1 ... 1048576), also written to *steps. */
OSTREL_API int diagCheckConfig(int *steps);

/* The number of trace points of the current plan: max(points, 10) of the settings applied,
 * at most 1048576; the floats getNewTraceData may write. 0 without a sequencer. */
OSTREL_API int planPointsSA(void);

/* Sets misc planning parameter index (0 ... 16; a value >= 0 sets it, below 0 clears it) of
 * the sequencer; it takes effect at the next planning. Returns index. */
OSTREL_API int directiveMiscDiagParm(int index, double value);

/* Estimates the free heap in KB: the largest vector (up to limitKb) that can be obtained,
 * found by doubling and then in tenths, written to *vectorKb, plus up to 2048 further 4 KB
 * blocks obtained beside it. Everything is released again. Returns 0 (and *vectorKb 0) when
 * limitKb <= 0. */
OSTREL_API int testApproxKbytesAvailable(int limitKb, int *vectorKb);

/* ------------------------------------------------------------------------------------------
 * Named objects and managed vectors
 * ------------------------------------------------------------------------------------------ */

/* Vector storage held by the sequencer's registered vectors, in kilobytes: the sum over the
 * allocation registry of allocated doubles x 8 / 1024, rounded to the nearest integer.
 * Returns 0 when nothing is registered. */
OSTREL_API int dumpDspVectorAllocInfo(void);

/* ------------------------------------------------------------------------------------------
 * Bin-to-bucket conversion
 * ------------------------------------------------------------------------------------------ */

/* Converts nBins dB values spaced binSpacing (Hz) into nBuckets trace points spaced
 * bucketSpacing (Hz); bucket i is centred on bin position i x (x = bucketSpacing / binSpacing,
 * bins per bucket), bin 0 and bucket 0 at the same frequency.
 *  - detector 0 (peak) or 2 (negative peak), x > 3: the largest (smallest) bin within half a
 *    bucket of the centre, refined by a parabola through its neighbours when it is not at the
 *    edge of that range;
 *  - detector 4 (normal), x > 3: the peak, except that an odd bucket over which the bins both
 *    rose and fell by more than 0.38 dB shows its minimum and passes its maximum to the next
 *    bucket;
 *  - detector 3 (average), x > 1: the bins averaged with their overlap with the bucket as
 *    weight, on the scale averageScale gives (0 the dB values, 1 power, 2 voltage);
 *  - otherwise (any other detector, or fewer bins per bucket): Catmull-Rom interpolation at
 *    the bucket centre, which gives the bins themselves at whole positions.
 * Buckets centred beyond the last bin, from index floor((nBins - 1) / x) + 1 on, are filled
 * with uniform noise between -80 and -70 dB. When the average runs (detector 3, x > 1) on
 * averageScale 1 or 2, the bins are left converted to that linear scale; otherwise they are
 * only read.
 * Writes nothing when nBins < 1, nBuckets < 1, either array is NULL, or either spacing (or
 * their ratio) is not a finite number above 0. */
OSTREL_API void processBinsToBuckets(int nBins, double *bins, int nBuckets, double *buckets,
                                     double binSpacing, double bucketSpacing, int detector,
                                     int averageScale);

/* ------------------------------------------------------------------------------------------
 * Frequency-response correction
 * ------------------------------------------------------------------------------------------ */

/* Plants the digital-IF response of the sequencer: count gains (dB) spaced `spacing` Hz,
 * centred on 0 Hz (an even count gets a last point of 0 dB). The identifier works as a
 * version: planting again under the response's current id changes nothing. Ignored unless
 * a sequencer exists, id > 0, count > 0, values is not NULL and spacing is a finite number
 * above 0. */
OSTREL_API void plantDifFRV(int id, const double *values, int count, double spacing);

/* Plants the analog-IF response of band (0 ... 11) that serves bands band ... lastBand: the
 * slots band + 1 ... lastBand are removed, and band lastBand + 1 keeps a slot of its own. A
 * compensation for band b uses the nearest planted band at or below b (down to 1). Same
 * rules as plantDifFRV; ignored when band or lastBand lies outside 0 ... 11. */
OSTREL_API void plantAifFRV(int id, int band, int lastBand, const double *values, int count,
                            double spacing);

/* ------------------------------------------------------------------------------------------
 * Curve fitting
 *
 * One least-squares polynomial fit per process, independent of the sequencer: its workspace
 * is kept from call to call, re-created only for a larger fit, and released only by
 * purgeCurveFitResources. The polynomial is
 *     p(x) = c0 + c1 (x - centre) + ... + cd (x - centre)^d,   d = the fitted order.
 * ------------------------------------------------------------------------------------------ */

/* Fits a polynomial of the given order (0 or more) to points (x[i], y[i]), i = 0 ... points-1,
 * by singular value decomposition after mapping the abscissas onto -1 ... 1 (the centre is
 * the middle of their range). Singular values below 1e-5 of the largest are dropped, so a
 * rank-deficient fit gives the least-squares solution of smallest norm. The arrays are only
 * read. No fit is computed and nothing changes when points < 1, order < 0 or x or y is NULL.
 * With fewer than order + 1 points the fit state holds order with all coefficients 0. */
OSTREL_API void performCurveFit(int points, const double *x, const double *y, int order);

/* Writes the centre to *centre and c0 ... cd to coefficients[0 ... d] (d = the fitted order;
 * the array must hold d + 1 doubles). Writes nothing when no fit state exists or either
 * pointer is NULL. */
OSTREL_API void coefficientsOfCurveFit(double *centre, double *coefficients);

/* The fitted polynomial at x (Horner's scheme in x - centre); 0.0 when no fit state exists. */
OSTREL_API double responseOfCurveFit(double x);

/* Destroys the fit state and its workspace; the next performCurveFit starts afresh. */
OSTREL_API void purgeCurveFitResources(void);

/* ------------------------------------------------------------------------------------------
 * Simulated signal
 * ------------------------------------------------------------------------------------------ */

/* Fills out with a synthetic test signal sampled at sampleRate (Hz):
 *  - |signalFrequency / sampleRate| < 0.5: a tone at F / 1000 of the sample rate with
 *    F = trunc(1000 x signalFrequency / sampleRate), with phase noise and uniform additive
 *    noise; complex gives the complex tone, which with burstLength >= 1 is switched on and
 *    off in runs of burstLength samples;
 *  - otherwise uniform noise only (complex or real as complex says).
 * The noise level is 10, or 1 - trunc(-5 ln(sampleRate / 1000)) whenever burstLength >= 1:
 * for the real tone and the plain noise as well.
 * Every value is 0.3 x amplitude times the generated sample. inverted conjugates
 * the signal. mixFrequency (Hz) != 0 shifts the signal by +mixFrequency into out and, when
 * mirrorOut is not NULL, by -mixFrequency into mirrorOut (both negated when inverted).
 * out and mirrorOut hold 2 x count doubles (re, im interleaved) when complex is set, else
 * count doubles: the first count doubles of the signal's samples.
 * Writes nothing when out is NULL, count <= 0, 2 x count overflows an int, or sampleRate is
 * not a finite number above 0 or so small that sampleRate / 1000 is 0 (below about 2.5e-321). */
OSTREL_API void genSimSignal(double *out, double signalFrequency, double sampleRate,
                             bool complex, int count, double amplitude, bool inverted,
                             double mixFrequency, double *mirrorOut, int burstLength);

#ifdef __cplusplus
}
#endif

#endif /* OSTREL_H */
