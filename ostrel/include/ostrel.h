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

#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------------------------
 * Sequencer interface and lifecycle
 * ------------------------------------------------------------------------------------------ */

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
 * with uniform noise between -80 and -70 dB. With detector 3 and averageScale 1 or 2 the bins
 * are left converted to that linear scale.
 * Writes nothing when nBins < 1, nBuckets < 1, either array is NULL, or either spacing (or
 * their ratio) is not a finite number above 0. */
OSTREL_API void processBinsToBuckets(int nBins, double *bins, int nBuckets, double *buckets,
                                     double binSpacing, double bucketSpacing, int detector,
                                     int averageScale);

/* ------------------------------------------------------------------------------------------
 * Frequency-response correction
 * ------------------------------------------------------------------------------------------ */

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
 *    noise; complex gives the complex tone, whose noise level is
 *    1 - trunc(-5 ln(sampleRate / 1000)) instead of 10 when burstLength >= 1, and which is
 *    then switched on and off in runs of burstLength samples;
 *  - otherwise uniform noise only (complex or real as complex says).
 * Every value is 0.3 x amplitude times the generated sample. inverted conjugates
 * the signal. mixFrequency (Hz) != 0 shifts the signal by +mixFrequency into out and, when
 * mirrorOut is not NULL, by -mixFrequency into mirrorOut (both negated when inverted).
 * out and mirrorOut hold 2 x count doubles (re, im interleaved) when complex is set, else
 * count doubles: the first count doubles of the signal's samples.
 * Writes nothing when out is NULL, count <= 0, 2 x count overflows an int, or sampleRate is
 * not a finite number above 0. */
OSTREL_API void genSimSignal(double *out, double signalFrequency, double sampleRate,
                             bool complex, int count, double amplitude, bool inverted,
                             double mixFrequency, double *mirrorOut, int burstLength);

#ifdef __cplusplus
}
#endif

#endif /* OSTREL_H */
