/*
 * dsp.h - double-precision vector signal processing.
 *
 * Every call works on dsp_vector records: a block of double samples, real or complex
 * (interleaved real, imaginary), with the spacing `delta` that gives it a time or frequency
 * axis. Unless a call says otherwise it returns 0 on success and -1 on failure; the library
 * prints nothing and keeps no error state. Vector pointers are not null-checked except by the
 * dsph_ front ends.
 *
 * Storage rules:
 *  - empty:    data == NULL, allocated == 0
 *  - owned:    allocated > 0; the library obtained the block and releases it in dsp_destroy
 *  - borrowed: allocated <= 0 and data != NULL; the block is the caller's and is never freed.
 *              The first operation that needs capacity gives the vector storage of its own.
 * Storage only grows. After a failed allocation the vector has data == NULL and allocated == 0;
 * dsp_destroy is always safe.
 *
 * Results that would be infinite or undefined are replaced by the huge value DSP_HUGE (1e100).
 *
 * Process-wide caches (transform tables, windows, filter work vectors) live until
 * dsp_free_internal(). Nothing in the library is locked: serialise all calls.
 */
#ifndef DSP_H
#define DSP_H

#if defined(_WIN32)
#  if defined(DSP_BUILDING)
#    define DSP_API __declspec(dllexport)
#  else
#    define DSP_API __declspec(dllimport)
#  endif
#else
#  define DSP_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The vector record. Field order and types are fixed: applications depend on the layout. */
typedef struct dsp_vector {
    double delta;       /* spacing between samples; 1.0 after dsp_init */
    double *data;       /* samples; complex samples interleaved (re, im) */
    int allocated;      /* doubles of storage owned at data; <= 0 owns none */
    int points;         /* number of samples; a complex sample counts once */
    int complex;        /* 0 real, non-zero complex (the library writes 1) */
    unsigned int type;  /* not interpreted; cleared by dsp_init/dsp_destroy, never copied */
} dsp_vector;

/* The huge value standing for infinite or undefined results. */
#define DSP_HUGE 1e100

/* ------------------------------------------------------------------------------------------
 * Vector record and library frame
 * ------------------------------------------------------------------------------------------ */

/* Allocator hooks. Results are ignored; success is judged from v->data alone.
 *  alloc:   leave in v->data a block for the needed capacity (points, or 2*points when
 *           complex), or NULL. v still holds its old data/allocated: a hook that replaces owned
 *           storage releases the old block itself.
 *  realloc: leave in v->data a block for the new capacity holding the first min(old, new)
 *           doubles of the old contents, or NULL. For a borrowed vector data is already NULL
 *           and the library copies the samples itself afterwards.
 *  free:    release the block at v->data. */
typedef void (*dsp_alloc_hook)(dsp_vector *v);
typedef void (*dsp_realloc_hook)(dsp_vector *v, int old_points, int old_complex);
typedef void (*dsp_free_hook)(dsp_vector *v);

/* Does nothing; returns 0. */
DSP_API int dsp_lib_init(void);
/* Returns the library version, 205. */
DSP_API int dsp_version(void);

/* Makes v an empty real vector (delta 1.0). Storage it held is not released. Returns 0. */
DSP_API int dsp_init(dsp_vector *v);
/* Releases owned storage (free hook or free()), then resets v as dsp_init. Returns 0. */
DSP_API int dsp_destroy(dsp_vector *v);
/* Ensures capacity for the current points/complex; contents are not kept. */
DSP_API int dsp_alloc(dsp_vector *v);
/* Ensures capacity for the current points/complex, keeping the contents the vector had with
 * old_points samples of kind old_complex. A borrowed block is copied out, never released. */
DSP_API int dsp_realloc(dsp_vector *v, int old_points, int old_complex);
/* Appends the samples of src to dst (distinct records); a real dst becomes complex when src
 * is complex. dst->delta is unchanged. */
DSP_API int dsp_append(dsp_vector *dst, const dsp_vector *src);
/* dst becomes a copy of src (points, complex, delta, samples; not type). dst may be src. */
DSP_API int dsp_copy(dsp_vector *dst, const dsp_vector *src);
/* As dsp_copy, of the first min(max(n, 0), points) samples. */
DSP_API int dsp_copy_at_most(dsp_vector *dst, const dsp_vector *src, int n);
/* Copies samples start ... start+count-1 of in into out; start is clamped to [0, N], count to
 * [0, N - start]. out takes the kind and delta of in. out may be in. */
DSP_API int dspu_subvec(const dsp_vector *in, dsp_vector *out, int start, int count);
/* Makes a real vector complex with imaginary parts 0; a complex vector is unchanged. */
DSP_API int dspi_rtoc(dsp_vector *v);
/* Multiplies every double (both parts of complex samples) by s. Returns 0. */
DSP_API int dspi_scale(dsp_vector *v, double s);
/* Lexicographic comparison with tolerance tol: spacing first, then sample by sample, real part
 * then imaginary part (a real sample's imaginary part is 0). The first difference a - b above
 * tol gives 1, below -tol gives -1, none gives 0; stored in *result. Returns -1 and leaves
 * *result when the points differ. */
DSP_API int dsp_cmp(const dsp_vector *a, const dsp_vector *b, double tol, int *result);
/* Releases every process-wide cache; the next call that needs one rebuilds it. Returns 0, or
 * -1 at the first release that fails. The allocator hooks are kept. */
DSP_API int dsp_free_internal(void);
/* Install a hook (NULL removes it); when previous is non-NULL the current hook is stored
 * there first. Return 0. */
DSP_API int dsp_lib_alloc(dsp_alloc_hook hook, dsp_alloc_hook *previous);
DSP_API int dsp_lib_realloc(dsp_realloc_hook hook, dsp_realloc_hook *previous);
DSP_API int dsp_lib_free(dsp_free_hook hook, dsp_free_hook *previous);

/* ------------------------------------------------------------------------------------------
 * Element-wise binary operations: (a, b, r); r may be a or b. Operands must have equal points
 * unless stated. The result is complex when either operand is; r->delta is the mean spacing.
 *
 * A real operand facing a complex one counts as complex with imaginary part 0. r may be
 * either operand or share its storage: every loop reads an operand sample before the result
 * overwrites it. All return 0, or -1 for unequal lengths (r unchanged) and for a failed
 * allocation (r is then empty: data NULL, allocated 0; dsp_destroy is safe).
 * ------------------------------------------------------------------------------------------ */

/* r = a + b, r = a - b. Unequal lengths: the shorter operand counts as zero-padded to the
 * longer (r has the longer length). A real a minus a complex b gives (x - u, -v). */
DSP_API int dspb_add(const dsp_vector *a, const dsp_vector *b, dsp_vector *r);
DSP_API int dspb_sub(const dsp_vector *a, const dsp_vector *b, dsp_vector *r);
/* r = a * b: (x*u - y*v, y*u + x*v); a real operand scales both parts of the other. */
DSP_API int dspb_mul(const dsp_vector *a, const dsp_vector *b, dsp_vector *r);
/* r = a * conj(b): (x*u + y*v, y*u - x*v); a real b makes it dspb_mul. */
DSP_API int dspb_conj_mul(const dsp_vector *a, const dsp_vector *b, dsp_vector *r);
/* r = a / b. Division by zero is not a failure: 0/0 gives 0, x/0 gives DSP_HUGE (positive,
 * whatever the sign of x); for a complex result both parts, judged on all components. */
DSP_API int dspb_div(const dsp_vector *a, const dsp_vector *b, dsp_vector *r);
/* Exponential averaging r = (a - b) * w + b, per double. A complex a with a real b gives
 * ((x - u)*w + u, w*y); a real a with a complex b ((x - u)*w + u, (1 - w)*v). */
DSP_API int dspb_avg_add(const dsp_vector *a, const dsp_vector *b, dsp_vector *r, double w);
/* Element-wise minimum / maximum. Real operands compare by value, complex ones (or a real
 * facing a complex) by |z|^2, which is DSP_HUGE when a component is outside +-DSP_HUGE or
 * NaN. Ties give b. */
DSP_API int dspb_min(const dsp_vector *a, const dsp_vector *b, dsp_vector *r);
DSP_API int dspb_max(const dsp_vector *a, const dsp_vector *b, dsp_vector *r);
/* Interleave: r[2i] = a[i], r[2i+1] = b[i]; r has 2*points samples and
 * r->delta = (a->delta + b->delta) / 4. */
DSP_API int dspb_inter(const dsp_vector *a, const dsp_vector *b, dsp_vector *r);
/* r = a + j b from two real vectors; -1 when either is complex. */
DSP_API int dspb_ritoc(const dsp_vector *a, const dsp_vector *b, dsp_vector *r);
/* Polynomial product (full linear convolution) r[k] = sum over i + j = k of a[i] * b[j];
 * lengths are independent and r has na + nb - 1 points (0 when either is empty). */
DSP_API int dspb_pmul(const dsp_vector *a, const dsp_vector *b, dsp_vector *r);
/* r[0] = sum a[i] * b[i], without conjugation; r has one point, r->delta is unchanged. */
DSP_API int dspbs_dot(const dsp_vector *a, const dsp_vector *b, dsp_vector *r);

/* ------------------------------------------------------------------------------------------
 * Element-wise in-place functions. Real-only calls return -1 for a complex vector and leave it
 * unchanged; an empty vector is left unchanged with result 0.
 *
 * Unless stated, a call returns 0 and keeps delta. Calls that turn a real vector complex
 * (dspi_timesi, dspi_rtop, dspi_cscale) return -1 when the storage cannot grow. Out-of-range
 * arguments of the mathematical functions give the substitute values stated, never -1.
 * H is DSP_HUGE, m the smallest normal double 2.2250738585072014e-308.
 * ------------------------------------------------------------------------------------------ */

/* Kind, scale and order (any kind) */
/* Complex: keep the real parts, become real. Real: nothing. */
DSP_API int dspi_real(dsp_vector *v);
/* Complex: keep the imaginary parts, become real. Real: every sample set to 0. */
DSP_API int dspi_imag(dsp_vector *v);
/* Complex: negate the imaginary parts. Real: nothing. */
DSP_API int dspi_conj(dsp_vector *v);
/* Multiply by j: (re, im) -> (-im, re); a real x becomes the complex (0, x). */
DSP_API int dspi_timesi(dsp_vector *v);
/* Polar form (magnitude, phase in radians): (hypot(re, im), atan2(im, re)), phase 0 at the
 * origin; a real x becomes (|x|, 0 if x >= 0 else pi). */
DSP_API int dspi_rtop(dsp_vector *v);
/* Magnitude, as a real vector: hypot(re, im) or |x|. */
DSP_API int dspi_mag(dsp_vector *v);
/* Squared magnitude, as a real vector; H when a component is outside [-H, H] or NaN. */
DSP_API int dspi_magsq(dsp_vector *v);
/* Phase, as a real vector: atan2(im, re), 0 at the origin; a real x gives 0 if x >= 0, else
 * pi (NaN gives pi). */
DSP_API int dspi_phase(dsp_vector *v);
/* Negate every double. */
DSP_API int dspi_neg(dsp_vector *v);
/* Multiply by the complex factor a + jb; a real vector becomes complex (x*a, x*b). */
DSP_API int dspi_cscale(dsp_vector *v, double a, double b);
/* Add c to every sample (to the real parts of a complex vector). */
DSP_API int dspi_offset(dsp_vector *v, double c);
/* Reverse the order of the samples. */
DSP_API int dspi_rev(dsp_vector *v);
/* Drop the first n samples (n < 0: nothing; n >= points: the vector becomes empty). -1 when a
 * borrowed vector cannot get storage of its own. */
DSP_API int dspi_shift(dsp_vector *v, int n);
/* Rotate so that sample i moves to (i + N/2) mod N: sample 0 (zero frequency) goes to the
 * middle. dspi_swap_halves2 is the inverse rotation; for even N both swap the halves. */
DSP_API int dspi_swap_halves(dsp_vector *v);
DSP_API int dspi_swap_halves2(dsp_vector *v);
/* Sort ascending (not stable). Complex samples by squared magnitude (H for components outside
 * [-H, H]), then real part, then imaginary part. NaN values sort after all numbers. */
DSP_API int dspi_sort(dsp_vector *v);
/* Random permutation of the samples (Fisher-Yates, the library's shared random source). */
DSP_API int dspi_shuffle(dsp_vector *v);

/* Real-only functions: each sample x becomes the stated value. */
DSP_API int dspi_abs(dsp_vector *v);     /* |x| */
DSP_API int dspi_acos(dsp_vector *v);    /* acos(x); 0 when |x| > 1 */
DSP_API int dspi_asin(dsp_vector *v);    /* asin(x); 0 when |x| > 1 */
DSP_API int dspi_atan(dsp_vector *v);    /* atan(x) */
DSP_API int dspi_cos(dsp_vector *v);     /* cos(x) */
DSP_API int dspi_sin(dsp_vector *v);     /* sin(x) */
DSP_API int dspi_tan(dsp_vector *v);     /* tan(x) */
DSP_API int dspi_tanh(dsp_vector *v);    /* tanh(x) */
DSP_API int dspi_cosh(dsp_vector *v);    /* cosh(x); H when |x| > ln H or NaN */
DSP_API int dspi_sinh(dsp_vector *v);    /* sinh(x); H above ln H, -H below -ln H or NaN */
DSP_API int dspi_besj0(dsp_vector *v);   /* Bessel J0(x) */
DSP_API int dspi_besj1(dsp_vector *v);   /* Bessel J1(x) */
DSP_API int dspi_besy0(dsp_vector *v);   /* Bessel Y0(x) for x > 0, else 0 */
DSP_API int dspi_besy1(dsp_vector *v);   /* Bessel Y1(x) for x > 0, else 0 */
DSP_API int dspi_besi0(dsp_vector *v);   /* modified Bessel I0(x); H when |x| > ln H or NaN */
DSP_API int dspi_sinc(dsp_vector *v);    /* sin(x)/x, 1 at x = 0 (no factor pi) */
/* Not provided: return -1 and change nothing. */
DSP_API int dspi_erf(dsp_vector *v);
DSP_API int dspi_erfc(dsp_vector *v);
DSP_API int dspi_gamma(dsp_vector *v);
DSP_API int dspi_lgamma(dsp_vector *v);

/* Functions of real and complex vectors. Complex logarithms clamp components to [-H, H]
 * (NaN to -H) and give (log m, 0) when |z|^2 < m. */
/* exp(x), H when x > ln H. Complex: e^re (cos im, sin im), the factor H when re > ln H. */
DSP_API int dspi_exp(dsp_vector *v);
/* 10^x, H when x > 100; x below -H or NaN is kept. Complex: 10^re (cos(im ln 10),
 * sin(im ln 10)), the factor H when re > 100 and -H when re < -H or NaN. */
DSP_API int dspi_exp10(dsp_vector *v);
/* ln x, ln m when x < m. Complex: (ln|z|, arg z). */
DSP_API int dspi_log(dsp_vector *v);
/* log10 x, log10 m when x < m. Complex: (log10|z|, arg z / ln 10). */
DSP_API int dspi_log10(dsp_vector *v);
/* f * log10(x): f = 10 for power, 20 for amplitude; f * log10 m when x < m. Complex: f times
 * the complex base-10 logarithm. */
DSP_API int dspi_db(dsp_vector *v, double f);
/* sqrt(x), 0 when x < 0 or NaN. Complex: the principal root (|z| taken as H when a component
 * is outside [-H, H]). */
DSP_API int dspi_sqrt(dsp_vector *v);
/* x^2, H when x is outside [-H, H] or NaN. Complex: (re^2 - im^2, 2 re im) of the clamped
 * components. */
DSP_API int dspi_square(dsp_vector *v);
/* 1/x, H when x = 0. Complex: conj(z) / |z|^2, with 1/|z|^2 taken as H at the origin. */
DSP_API int dspi_recip(dsp_vector *v);

/* Calculus, limits and phase */
/* Backward difference over the spacing: y[i] = (x[i] - x[i-1]) / delta with x[-1] = 0
 * (1/delta taken as H when delta is 0); complex: both parts. */
DSP_API int dspi_differ(dsp_vector *v);
/* Running rectangle-rule integral y[i] = y[i-1] + x[i] * delta, y[-1] = 0. */
DSP_API int dspi_integ(dsp_vector *v);
/* Derivative of the polynomial with coefficients in ascending powers: c'[i-1] = i c[i];
 * points becomes N - 1. */
DSP_API int dspi_pdiffer(dsp_vector *v);
/* Level crossings, real only: for each pair a = x[i], b = x[i+1] with a <= level < b (flag
 * DSP_EDGE_RISING) or b < level <= a (DSP_EDGE_FALLING) the position
 * (i + (level - a)/(b - a)) * delta. The positions replace the samples in order; points
 * becomes their number and delta 1.0. */
#define DSP_EDGE_RISING  0x1u
#define DSP_EDGE_FALLING 0x2u
DSP_API int dspi_edge(dsp_vector *v, unsigned flags, double level);
/* Clamp every double to [min(a, b), max(a, b)] (NaN goes to the lower bound); *clipped, when
 * not NULL, receives 1 if any value changed, else 0. */
DSP_API int dspi_limit(dsp_vector *v, double a, double b, int *clipped);
/* Phase unwrapping, real only: each sample is brought to within pi of the previous result
 * (the first within pi of 0) by whole turns. */
DSP_API int dspi_unwrap(dsp_vector *v);
/* Unwrapping against the mean of the last w results (of all results so far while fewer than
 * w exist); w = 0 wraps every sample into [-pi, pi], w = 1 is dspi_unwrap. Real only; -1 for
 * w < 0. */
DSP_API int dspi_unwrap_wnd(dsp_vector *v, int w);
/* Adds amp*cos(2*pi*freq*delta*n + phase) to the real part of sample n; with flag
 * DSP_ADDCOS_CEXP a complex vector also gets amp*sin(...) in its imaginary parts (a complex
 * exponential). freq in cycles per unit of delta, phase in radians. */
#define DSP_ADDCOS_CEXP 0x1u
DSP_API int dspi_addcos(dsp_vector *v, unsigned flags, double freq, double amp, double phase);

/* ------------------------------------------------------------------------------------------
 * Zero padding and reshaping
 *
 * Counts are in elements (a complex sample is one element); a negative points counts as 0.
 * All return 0, or -1 for invalid flags and when the storage cannot grow.
 * ------------------------------------------------------------------------------------------ */

/* Normalisation codes (bits 0-1), shared with the windows: scale by new/old count (keeps the
 * mean), by its square root (keeps the rms), or not at all. Code 3 is invalid. */
#define DSP_WNORM_MEAN  0x000u
#define DSP_WNORM_RMS   0x001u
#define DSP_WNORM_PEAK  0x002u
#define DSP_WNORM_MASK  0x003u
/* Placement (bits 8-10) for dspi_zpad2 / dspi_unzpad: data at the start; centred (its element
 * d/2 on element n/2 of the padded vector); at the end; split (the first ceil(d/2) elements at
 * the start, the last floor(d/2) at the end: data whose time origin is element 0). Values
 * 0x400 and above are invalid. */
#define DSP_ZPAD_START  0x000u
#define DSP_ZPAD_CENTRE 0x100u
#define DSP_ZPAD_END    0x200u
#define DSP_ZPAD_SPLIT  0x300u
#define DSP_ZPAD_MASK   0x700u

/* Lengthen to n elements with zeros after the data; nothing when points >= n. */
DSP_API int dspi_zpad(dsp_vector *v, int n);
/* Every element set to 0, points unchanged. */
DSP_API int dspi_zero(dsp_vector *v);
/* Zero interleaving: points doubled, delta halved, new element 2k = old k, 2k+1 = 0. */
DSP_API int dspi_zinter(dsp_vector *v);
/* Pad from d = points to n elements, scaled and placed per flags; nothing when d >= n (no
 * scaling when d is 0). Invalid flags are found after the vector has been lengthened: -1,
 * with n points whose elements from d on are unwritten. */
DSP_API int dspi_zpad2(dsp_vector *v, int n, unsigned flags);
/* Cut from m = points to n elements, the inverse arrangement of dspi_zpad2, scaled by n/m
 * (or its root); nothing when n >= m. -1 with nothing changed for invalid flags or n < 0. */
DSP_API int dspi_unzpad(dsp_vector *v, int n, unsigned flags);
/* out (real) = |in| per element (hypot for complex); out may be in. */
DSP_API int dspu_mag(const dsp_vector *in, dsp_vector *out);
/* out (real) = squared magnitude per element; DSP_HUGE when a part is outside +-DSP_HUGE or
 * NaN. */
DSP_API int dspu_magsq(const dsp_vector *in, dsp_vector *out);
/* out (kind of in) = principal square root per element; 0 for negative real values. */
DSP_API int dspu_sqrt(const dsp_vector *in, dsp_vector *out);
/* Complex elements read as (magnitude, phase in radians) become (r cos p, r sin p); a real
 * vector is unchanged. */
DSP_API int dspi_ptor(dsp_vector *v);

/* ------------------------------------------------------------------------------------------
 * Fourier transforms
 * ------------------------------------------------------------------------------------------ */

/* ------------------------------------------------------------------------------------------
 * Windowed spectrum front ends
 *
 * Forward: copy the block, window it with a unit-mean window (see "Window functions"), rotate
 * it so that the window centre is the time origin, zero-pad to a power of two keeping the
 * mean, transform, and double the one-sided result, so that a real sinusoid of amplitude A
 * shows a peak of about A. Inverse: undo all of that except the window. in and out may be
 * the same record. Return 0, or -1 for a null in or out, an invalid window identifier, or a
 * failing step (out is then unspecified).
 * ------------------------------------------------------------------------------------------ */

#define DSPH_INVERSE         0x01u /* inverse direction */
#define DSPH_TWO_SIDED       0x02u /* full spectrum, zero frequency in the middle; no doubling
                                      (inverse: such an input; no halving) */
#define DSPH_SUM             0x04u /* plain windowed sum (times the length instead of doubled),
                                      origin at the block centre; nfft and fraction ignored
                                      (inverse: divided by the length) */
#define DSPH_NO_WINDOW       0x08u /* no window (the block is still rotated for a non-zero
                                      window, DSPH_SUM or DSPH_CENTERED) */
#define DSPH_CENTERED        0x10u /* origin at the block centre also for the Uniform window;
                                      nfft and fraction ignored */
#define DSPH_TWO_SIDED_INPUT 0x20u /* inverse: a centred two-sided input, still halved (the
                                      forward spectrum of a complex block) */
#define DSPH_ODD_LENGTH      0x40u /* dsph_dft inverse: the time signal has odd length */
#define DSPH_RAW             0x80u /* plain complex transform: no window, scaling or rotation */

/* Forward: the first ceil(W) samples of in, W = min(in->points, M * fraction), windowed W
 * samples wide (the triangle and windows 14 ... 24 over the whole copied block), padded to
 * M = the smallest power of two >= nfft (nfft < 1: in->points; at most 2^30); fraction outside
 * (0, 1] counts as 1. out is the one-sided spectrum (M/2 + 1 bins) of a real block, the
 * centred two-sided one (M bins, bin 0 at index M/2) of a complex block or with
 * DSPH_TWO_SIDED.
 * Inverse: nfft < 1 means in->points (two-sided or raw input) or 2 * in->points - 2; the
 * result has ceil(M * fraction) samples. */
DSP_API int dsph_fft(const dsp_vector *in, dsp_vector *out, int nfft, double fraction,
                     int window, unsigned flags);
/* As dsph_fft at the length of in (any length; no padding). */
DSP_API int dsph_dft(const dsp_vector *in, dsp_vector *out, int window, unsigned flags);
/* dsph_fft(in, out, 0, fraction, window, flags) on arrays: in holds points samples (2 *
 * points doubles when complex); the first points * (complex ? 2 : 1) doubles of the result
 * (never more than it holds) are copied into out. -1 with out untouched when dsph_fft fails
 * or an array is null. */
DSP_API int cf_dsph_fft(const double *in, double *out, int points, int complex, double fraction,
                        int window, unsigned flags);

/* ------------------------------------------------------------------------------------------
 * Window functions
 *
 * All windows are real; a complex sample is multiplied by the weight in both parts. N is the
 * points of the vector being windowed; its points, delta and kind do not change. Unless a
 * flag keeps the order, the product is rotated left by floor(N/2) so that the window centre
 * (index floor(N/2)) lands at index 0, the time origin of a transform.
 * ------------------------------------------------------------------------------------------ */

/* Window identifiers 0 ... 24. Id 24 (Tukey, taper ratio 0.25) has no name. */
enum {
    DSP_WINDOW_UNIFORM = 0, DSP_WINDOW_RECTANGULAR = 0, DSP_WINDOW_NONE = 0, DSP_WINDOW_P000 = 0,
    DSP_WINDOW_BARTLETT = 1, DSP_WINDOW_TRIANGULAR = 1,
    DSP_WINDOW_HANN = 2, DSP_WINDOW_P110 = 2,
    DSP_WINDOW_HAMMING = 3, DSP_WINDOW_P100 = 3,
    DSP_WINDOW_BLACKMAN = 4,
    DSP_WINDOW_BLACKMAN_HARRIS3 = 5, DSP_WINDOW_P200 = 5,
    DSP_WINDOW_BLACKMAN_HARRIS4 = 6, DSP_WINDOW_P310 = 6, DSP_WINDOW_LOWLEAK = 6,
    DSP_WINDOW_GAUSSTOP = 7, DSP_WINDOW_P400 = 7,
    DSP_WINDOW_FLAT4 = 8, DSP_WINDOW_P301 = 8,
    DSP_WINDOW_FLATTOP = 9, DSP_WINDOW_FLAT5 = 9, DSP_WINDOW_P401 = 9,
    DSP_WINDOW_FLAT6 = 10, DSP_WINDOW_P511 = 10,
    DSP_WINDOW_FLAT7 = 11, DSP_WINDOW_P611 = 11,
    DSP_WINDOW_P501 = 12,
    DSP_WINDOW_P601 = 13,
    DSP_WINDOW_KAISER70 = 14, DSP_WINDOW_KAISER80 = 15, DSP_WINDOW_KAISER90 = 16,
    DSP_WINDOW_KAISER100 = 17, DSP_WINDOW_KAISER110 = 18, DSP_WINDOW_KAISER120 = 19,
    DSP_WINDOW_GAUSS60 = 20, DSP_WINDOW_GAUSS70 = 21, DSP_WINDOW_GAUSS80 = 22,
    DSP_WINDOW_RIEMANN = 23, DSP_WINDOW_SINC_LOBE = 23
};

/* Window flags; bits 0-1 are the normalisation code DSP_WNORM_MEAN (mean = a0 of the "mean"
 * coefficient row: 1, slightly less for the flat tops 8-13), DSP_WNORM_RMS (unit rms) or
 * DSP_WNORM_PEAK (raw shape, peak 1); code 3 is invalid. */
#define DSP_WFLAG_SYMMETRIC      0x04u /* symmetric form (Kaiser, Gaussian, sinc, Tukey) */
#define DSP_WFLAG_WIDTH          0x08u /* window W points wide (Uniform and cosine sums) */
#define DSP_WFLAG_ROTATE_UNIFORM 0x10u /* rotate also for the Uniform window */
#define DSP_WFLAG_KEEP_ORDER     0x20u /* do not rotate (non-uniform windows) */

/* Multiplies v in place by window id (0 ... 24) shaped by flags, W = width points wide when
 * DSP_WFLAG_WIDTH is set (a fractional W is allowed), then rotates: for id != 0 unless
 * DSP_WFLAG_KEEP_ORDER, for id 0 only with DSP_WFLAG_ROTATE_UNIFORM. Id 0 without width does
 * not multiply at all. Generated windows are kept in a cache of 16, keyed by (N, id, flags
 * bits 0-3, width), oldest replaced first.
 * -1, v unchanged: code 3; id outside 0 ... 24; the symmetric bit with ids 1 ... 13 (and with
 * id 0 when the width bit is set); the width bit with ids 1 and 14 ... 24; storage failure. */
DSP_API int dspi_window2(dsp_vector *v, int id, unsigned flags, double width);
/* dspi_window2(v, id, flags, 0.0); -1 when DSP_WFLAG_WIDTH is set. */
DSP_API int dspi_window(dsp_vector *v, int id, unsigned flags);

/* *out = the factor that turns the peak-normalised window (same id, symmetric and width bits,
 * width, points) into the normalisation flags asks for: the mean factor for code 0, the rms
 * factor for code 1, 1.0 for code 2 or points <= 0. Cosine sums without width are exact from
 * the coefficients (harmonics aliasing onto DC included); ids 14 ... 24 and width windows are
 * measured on the generated shape (a measured 0 gives 0).
 * -1, *out untouched: out null; code 3; id outside 0 ... 24; a shape that cannot be made. */
DSP_API int dsp_window2_scale(double *out, int id, unsigned flags, int points, double width);
/* dsp_window2_scale(out, id, flags, points, 0.0); -1 when DSP_WFLAG_WIDTH is set. */
DSP_API int dsp_window_scale(double *out, int id, unsigned flags, int points);
/* Equivalent noise bandwidth in bins: *out = (mean factor / rms factor)^2 of the window of
 * `points` points (the width variant with DSP_WFLAG_WIDTH and width). -1: out null or either
 * scale call fails. */
DSP_API int dsp_window_enbw(double *out, int id, int points);
DSP_API int dsp_window2_enbw(double *out, int id, int points, double width);

/* Writes the canonical name of id ("Hann", ...) into buf: at most len characters, padded with
 * zeros, buf[len - 1] always 0 (a longer name is cut). -1 with buf untouched: buf null or
 * len <= 0. -1 with buf[0] = 0: id has no name (24, or outside 0 ... 24). */
DSP_API int dsp_window_to_str(int id, char *buf, int len);
/* Looks name up among the 80 short and enumerator names ("Hann", "DSP_WINDOW_HANN", ...),
 * ASCII case ignored, whole string. 0 and *id set; -1 with *id = 0 when nothing matches; -1
 * when name or id is null. */
DSP_API int dsp_window_from_str(const char *name, int *id);

/* Multiplies v by the periodic cosine sum a0 + a1 cos(t) + a2 cos(2t) + ..., t = 2 pi k / N at
 * distance k from the centre, with the real elements of coefs as a0 ... a(M-1), unnormalised
 * (M = 0: all zero); always rotated. -1: coefs complex, or storage failure. */
DSP_API int dspi_window_cos(dsp_vector *v, const dsp_vector *coefs);
/* Parametric windows; flags: normalisation code (0 ... 2), DSP_WFLAG_SYMMETRIC,
 * DSP_WFLAG_KEEP_ORDER. -1, v unchanged: the width bit, code 3, storage failure.
 * Gaussian exp(-x^2 / (2 (N sigma)^2)) at distance x from the centre (sigma a fraction of N;
 * sigma 0 gives an impulse). */
DSP_API int dspi_window_gauss(dsp_vector *v, double sigma, unsigned flags);
/* Kaiser I0(beta sqrt(1 - (2x / L)^2)), L = N (periodic) or N - 1 (symmetric); beta is
 * limited to 100 ln 10 for the rms code and 200 ln 10 otherwise. */
DSP_API int dspi_window_kaiser(dsp_vector *v, double beta, unsigned flags);
/* Sinc power (sin(t) / t)^b with t = 2 a x / N; a non-positive base gives the base for b = 1,
 * 1 for b = 0, its square for b = 2 and 0 otherwise. */
DSP_API int dspi_window_sinc(dsp_vector *v, double a, double b, unsigned flags);
/* Tukey: flat for x <= (1 - ratio) N / 2, then a raised-cosine taper reaching 0 at x = N / 2. */
DSP_API int dspi_window_tukey(dsp_vector *v, double ratio, unsigned flags);
/* Windows for FIR design, symmetric, peak-normalised, unrotated; x is the transition width
 * relative to the sample rate. kind 100: Gaussian, sigma = 1 / (N x pi) (N <= 0 or x = 0:
 * unchanged); 101: Kaiser for the attenuation (N - 1) x 14.36 + 7.95 dB; 102, 103: sinc
 * powers; any other kind: dspi_window(v, kind, DSP_WNORM_PEAK | DSP_WFLAG_SYMMETRIC |
 * DSP_WFLAG_KEEP_ORDER) (so cosine sums and the triangle give -1, id 0 leaves v unchanged). */
DSP_API int dspi_window_fir(dsp_vector *v, int kind, double x);

/* ------------------------------------------------------------------------------------------
 * Statistics
 * ------------------------------------------------------------------------------------------ */

/* ------------------------------------------------------------------------------------------
 * Polynomials and roots
 * ------------------------------------------------------------------------------------------ */

/* ------------------------------------------------------------------------------------------
 * Generators and FIR design
 * ------------------------------------------------------------------------------------------ */

/* ------------------------------------------------------------------------------------------
 * Filtering, decimation and resampling
 * ------------------------------------------------------------------------------------------ */

/* ------------------------------------------------------------------------------------------
 * Multi-stage resampler
 * ------------------------------------------------------------------------------------------ */

/* ------------------------------------------------------------------------------------------
 * Vector files
 * ------------------------------------------------------------------------------------------ */

/* ------------------------------------------------------------------------------------------
 * Averaging and correlation
 * ------------------------------------------------------------------------------------------ */

/* ------------------------------------------------------------------------------------------
 * Interpolation and splines
 * ------------------------------------------------------------------------------------------ */

/* ------------------------------------------------------------------------------------------
 * Network-analyzer error correction and circular interpolation
 * ------------------------------------------------------------------------------------------ */

/* ------------------------------------------------------------------------------------------
 * Trace kernels and floating-point control
 * ------------------------------------------------------------------------------------------ */

#ifdef __cplusplus
}
#endif

#endif /* DSP_H */
