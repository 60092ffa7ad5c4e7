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
 * ------------------------------------------------------------------------------------------ */

/* ------------------------------------------------------------------------------------------
 * Window functions
 * ------------------------------------------------------------------------------------------ */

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

/* Streams are C standard-library FILE pointers passed as opaque handles (void *), so this header
 * needs no <stdio.h>.
 *
 * Binary form, native byte order: magic 0xEB0330BE, element-size word 1032 (its low byte, 8, is
 * the bytes per value), points (int32), complex (int32), delta (double), then the values
 * (doubles, complex interleaved). The reader also accepts the older magics 0xEB0110BE (doubles)
 * and 0xEB0220BE (floats) without the element-size word, element size 4, and all three in the
 * opposite byte order.
 * Text form: the lines "#DSP ASCII data from zuzaru package", "#DSP points = N",
 * "#DSP complex = 0|1", "#DSP type = 8", "#DSP delta = D", then one value (or "re im") per line
 * with 16 significant digits. Summary form: "[N/delta] v0 v1 ... ...\n" with at most 32
 * samples, a complex sample as "re,im". */

/* Form codes (bits 0-7) and modifiers of dspf_fwrite2. */
#define DSPF_BINARY      0x000u
#define DSPF_TEXT        0x001u
#define DSPF_SUMMARY     0x002u
#define DSPF_NO_HEADER   0x100u /* leave out the header */
#define DSPF_HEADER_ONLY 0x200u /* write the header only */

/* Opens name with fopen(name, mode); "-" gives the standard input for a mode beginning with 'r'
 * and the standard output for one beginning with 'w' (NULL for other modes). Returns the stream
 * or NULL. */
DSP_API void *dspf_fopen(const char *name, const char *mode);
/* Closes a stream from dspf_fopen; the standard input and output are left open (returns 0).
 * Returns fclose's result, or -1 for a NULL stream. */
DSP_API int dspf_fclose(void *stream);
/* Writes v to stream in the form of flags bits 0-7 (DSPF_BINARY, DSPF_TEXT, DSPF_SUMMARY) with the
 * DSPF_NO_HEADER / DSPF_HEADER_ONLY modifiers. Returns 0; -1 for an unknown form or a short
 * binary write (text and summary writes do not check the stream). */
DSP_API int dspf_fwrite2(const dsp_vector *v, void *stream, unsigned flags);
/* dspf_fwrite2(v, stream, DSPF_BINARY) */
DSP_API int dspf_fwrite(const dsp_vector *v, void *stream);
/* dspf_fwrite2(v, stream, DSPF_TEXT) */
DSP_API int dspf_fwrite_ascii(const dsp_vector *v, void *stream);
/* Reads the next vector of stream into v, recognising the binary forms (either byte order) and
 * the text form. Returns 1 when a vector was read, 0 at the end of the stream (nothing but white
 * space left), -1 for an unknown magic or element size, a short binary read, malformed text, a
 * text vector whose length differs from its declared points, or storage failure (v then holds
 * the samples read so far). Storage grows only as values arrive, whatever the header declares. */
DSP_API int dspf_fread(dsp_vector *v, void *stream);

/* ------------------------------------------------------------------------------------------
 * Averaging and correlation
 * ------------------------------------------------------------------------------------------ */

/* Modes of dsph_avg (flags bits 0-3) and its flags. */
#define DSP_AVG_NONE   0x0u  /* acc becomes a copy of in */
#define DSP_AVG_LINEAR 0x1u  /* acc = w*in + (1 - w)*acc */
#define DSP_AVG_MAX    0x2u  /* maximum hold (complex values by magnitude) */
#define DSP_AVG_MIN    0x3u  /* minimum hold */
#define DSP_AVG_RECIP  0x4u  /* acc = 1 / (w/in + (1 - w)/acc) */
#define DSP_AVG_LOG    0x5u  /* acc = exp(w*ln(in) + (1 - w)*ln(acc)) */
#define DSP_AVG_EVERY  0x6u  /* acc becomes a copy of every every-th trace */
#define DSP_AVG_MODE_MASK 0xfu /* modes 7 ... 15 leave acc unchanged */
#define DSP_AVG_CAPPED 0x10u /* weight 1/cap once cap traces have been seen */
#define DSP_AVG_MAGSQ  0x20u /* average the guarded |in|^2 instead of in */

/* Folds trace number count (1 for the first) of in into the accumulated trace acc. With
 * DSP_AVG_MAGSQ the input is first replaced by its magnitude squared, computed into work.
 * count < 2 makes acc a copy of the input whatever the mode. The weight w of the linear,
 * reciprocal and logarithmic modes is weight when weight >= 0; otherwise 1/cap with
 * DSP_AVG_CAPPED and 0 < cap <= count (exponential averaging); otherwise 1/count (a running
 * mean). DSP_AVG_EVERY copies in when every is 1, or when every >= 1 and count mod every is 1.
 * work is scratch storage or NULL (a temporary is used then, also when work is in or acc).
 * Returns -1 for a null in or acc, operands of unequal length, or storage failure (acc is then
 * unspecified; the first failing step ends the call). */
DSP_API int dsph_avg(const dsp_vector *in, dsp_vector *acc, dsp_vector *work, unsigned flags,
                     int count, int every, double weight, double cap);

/* ------------------------------------------------------------------------------------------
 * Interpolation and splines
 * ------------------------------------------------------------------------------------------ */

/* Tables are two real vectors of equal length n: abscissae x (strictly increasing) and
 * ordinates y. */

/* End conditions of dspb_cspline_2d, one for each end. */
#define DSP_SPLINE_NOT_A_KNOT 0 /* third derivative continuous at the second (last but one) point */
#define DSP_SPLINE_FIRST      1 /* first derivative equals the end value */
#define DSP_SPLINE_SECOND     2 /* second derivative equals the end value */
#define DSP_SPLINE_NATURAL    3 /* second derivative 0; the end value is ignored */

/* Second derivatives M[0 ... n-1] of the cubic spline through (x, y) with end condition kstart
 * (end value vstart) at x[0] and kend (vend) at x[n-1]. m becomes real with n points and the
 * mean spacing of x and y; m may be x or y. With n = 4 and both ends not-a-knot the spline is
 * the one cubic through the four points. Returns -1 for complex x or y, unequal lengths, n < 4,
 * abscissae that do not strictly increase, an unknown end condition, or storage failure. */
DSP_API int dspb_cspline_2d(const dsp_vector *x, const dsp_vector *y, dsp_vector *m,
                            double vstart, double vend, int kstart, int kend);

/* Schemes of dsp_interp (bits 0-2) and the hold flag. */
#define DSP_INTERP_STEP   0    /* y of the interval's left end */
#define DSP_INTERP_LINEAR 1
#define DSP_INTERP_QUAD   3    /* parabola through the three points around the nearest one */
#define DSP_INTERP_SPLINE 5    /* cubic spline with the second derivatives m */
#define DSP_INTERP_HOLD   0x10 /* y[0] before x[0] and y[n-1] from x[n-1] on; no extrapolation */

/* Evaluates the table (x, y) at the ascending real abscissae xi into yi (real, xi's points and
 * spacing). Without DSP_INTERP_HOLD points outside the table are extrapolated with the first or
 * last interval's formula (the step scheme gives y[n-1] from x[n-1] on). The spline scheme uses
 * m from dspb_cspline_2d, or computes the not-a-knot spline itself when m is NULL. n = 0 gives
 * zeros; n = 1 gives y[0] (spline: y[0] + M[0]*(t - x[0])^2/2); the quadratic scheme with n <= 2
 * is linear. yi may be xi. Returns -1 for complex vectors, x and y (or m) of unequal lengths, a
 * scheme of 2, 4, 6 or 7, a repeated abscissa met while walking the table, or storage failure. */
DSP_API int dsp_interp(const dsp_vector *x, const dsp_vector *y, const dsp_vector *m,
                       const dsp_vector *xi, dsp_vector *yi, int mode);
/* dsp_interp(x, y, m, xi, yi, DSP_INTERP_SPLINE) */
DSP_API int dsp_cspline(const dsp_vector *x, const dsp_vector *y, const dsp_vector *m,
                        const dsp_vector *xi, dsp_vector *yi);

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
