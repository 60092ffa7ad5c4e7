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

/* C99's <complex.h> defines `complex` as a macro, which would rename the record's field and
 * the parameters below. The header sets it aside while it declares and restores it at the end,
 * so the layout is the same whatever was included before. Programs that include <complex.h>
 * read and set the field with dsp_is_complex() and dsp_set_complex() (below). */
#pragma push_macro("complex")
#undef complex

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
/* The complex flag, for programs that include <complex.h> (whose `complex` macro hides the
 * field's name): dsp_is_complex returns v->complex; dsp_set_complex stores c there and
 * returns 0 (no storage changes: set points and the flag, then dsp_alloc or dsp_realloc). */
DSP_API int dsp_is_complex(const dsp_vector *v);
DSP_API int dsp_set_complex(dsp_vector *v, int c);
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
/* The vector kernels this process runs, chosen once at the first call into the library:
 * "avx2" (x86-64 with AVX2 and FMA), "baseline" (x86-64 with SSE2), "neon" (ARM) or
 * "portable". The setting RF_CPU=baseline forces the baseline kernels; RF_CPU=avx2, an unknown
 * value or none gives the best path the CPU has. Kernels that use fused multiply-add round
 * differently from the separate products of the baseline path, so results may differ in the
 * last bit between paths; within a path they are reproducible. Never NULL. */
DSP_API const char *dsp_kernel_path(void);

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

/* Conventions of every transform below. Forward: X[k] = (1/N) sum_n x[n] e^(-j 2 pi k n / N);
 * inverse: x[n] = sum_k X[k] e^(+j 2 pi k n / N), so forward then inverse restores the samples.
 * Output in natural order (bin 0 first). delta becomes 1/(N * delta), or DSP_HUGE when delta
 * is 0. A real vector given to a complex transform is first made complex. A one-sided spectrum
 * holds bins 0 ... floor(N/2) of a real signal's transform as floor(N/2) + 1 complex points.
 * Lengths whose prime factors are all 2, 3, 5, 7, 11 or 13 run mixed radix, other lengths by
 * the chirp-z method over a DFT of M points, M the smallest of 2^a, 3 2^a and 5 2^a that is at
 * least 2N - 2; real transforms of even N run the complex DFT of N/2 points. A transform leaves
 * room for N complex points in its vector (M when the chirp-z method runs and M is more).
 * Caches, kept until dsp_free_internal(); repeated transforms of one length make no heap calls:
 *  - a plan per complex length n used (a list searched linearly): its twiddles, at most 32 n
 *    bytes and 1 KiB;
 *  - a split table per even real length N: 4 N + 48 bytes;
 *  - one work vector for the longest transform used: 16 (n + 4) bytes;
 *  - the chirp-z slot of the last such length N and direction: 16 (N + M) bytes;
 *  - the bit-reversal lists of dspi_bitrev / dspi_bitrev_scale (4 N bytes per length) and the
 *    DCT slot of the last length (24 N bytes). */

/* Complex FFT in place; N = points must be a power of two. inverse: 0 forward, else inverse.
 * A real vector becomes complex (except N = 1, where only delta changes).
 * Returns -1 (vector unchanged) when N is not a power of two; -1 when storage or a table
 * cannot be obtained. */
DSP_API int dspi_fft(dsp_vector *v, int inverse);
/* Forward FFT of a real vector of N = 2^m points; the result is the one-sided spectrum
 * (N/2 + 1 complex points; N = 1 stays one real point). Returns -1 (vector unchanged) for a
 * complex vector or when N is not a power of two; -1 when storage cannot be obtained. */
DSP_API int dspi_rfft(dsp_vector *v);
/* Inverse of dspi_rfft: a one-sided spectrum of P points becomes 2(P - 1) real samples.
 * Returns -1 when 2(P - 1) is not a power of two (after the spectrum was extended) or when
 * storage cannot be obtained. */
DSP_API int dspi_irfft(dsp_vector *v);
/* Transform of any length N; inverse 0 or 1. N <= 1 only changes delta. Returns -1 when storage
 * or a table cannot be obtained (the vector unchanged when a table fails). */
DSP_API int dspi_dft(dsp_vector *v, int inverse);
/* Forward transform of a real vector of any length; the result is one-sided
 * (floor(N/2) + 1 complex points). Returns -1 (vector unchanged) for a complex vector. */
DSP_API int dspi_rdft(dsp_vector *v);
/* Inverse of dspi_rdft. odd: the time signal has odd length, so P points give 2P - 1 samples
 * (2P - 2 when odd is 0). Returns -1 when storage cannot be obtained. */
DSP_API int dspi_irdft(dsp_vector *v, int odd);
/* Forward transform of any length N = points (as dspi_dft(v, 0)) that hands back only the
 * power of a range of bins: power[i] = (Re X[b] * Re X[b] + Im X[b] * Im X[b]) * scale for
 * b = (start + i) mod N, i = 0 ... count - 1, with every product and the sum rounded separately,
 * so the values equal that expression over dspi_dft's output bit for bit. The range may wrap
 * past bin N - 1 to bin 0: the count bins around zero frequency are start = N - count / 2.
 * Only the kept bins are written; v is left complex (N = 1: its kind is kept) with N points and
 * delta 1/(N delta) (DSP_HUGE when 0), its samples the transform's work and unspecified.
 * Returns -1 (v unchanged) when N < 1, start is outside 0 ... N - 1, count outside 0 ... N, or
 * power is NULL while count > 0; -1 when storage or a table cannot be obtained. */
DSP_API int dspi_dft_power(dsp_vector *v, int start, int count, double scale, double *power);
/* Rebuilds the full spectrum X[N - k] = conj(X[k]) from a one-sided one of a points: N is
 * 2a - 2 (odd 0) or 2a - 1 (odd non-zero); a real vector is mirrored without conjugation.
 * Nothing happens when a < 2, or a < 3 with odd 0. Returns -1 when storage cannot be
 * obtained. */
DSP_API int dspi_orecon(dsp_vector *v, int odd);
/* dspi_orecon(v, 0). */
DSP_API int dspi_recon(dsp_vector *v);
/* Bit-reversal permutation of N = 2^m samples (real or complex). Returns -1 (vector
 * unchanged) when N is not a power of two; -1 when the table cannot be built. */
DSP_API int dspi_bitrev(dsp_vector *v);
/* Bit-reversal permutation and multiplication by 1/N in one pass; as dspi_bitrev. */
DSP_API int dspi_bitrev_scale(dsp_vector *v);
/* Discrete cosine transform of a real vector of N points, in place.
 * Forward (flags bit 0 clear): C[k] = (1/N) sum_n x[n] cos(pi k (2n + 1) / (2N)),
 * delta becomes 1/(2N delta). DSP_DCT_SCALED (bit 1): the result is multiplied by 2 and C[0]
 * then divided by sqrt(2). DSP_DCT_INVERSE (bit 0) undoes the forward transform with the
 * same bit 1, spacing included. N <= 0 only changes delta (to 0.5/delta).
 * Returns -1 (vector unchanged) for a complex vector; -1 when storage cannot be obtained. */
#define DSP_DCT_INVERSE 0x1u
#define DSP_DCT_SCALED  0x2u
DSP_API int dspi_dct(dsp_vector *v, unsigned flags);
/* Hilbert transform: bin 0 (and bin N/2 for even N) cleared, positive frequencies times -j,
 * negative ones times +j. A real input stays real (the Hilbert transform of cos is sin).
 * N < 1 does nothing. Returns -1 when storage cannot be obtained. */
DSP_API int dspi_hilbert(dsp_vector *v);
/* Analytic signal x + j H(x): positive frequencies doubled, negative ones cleared, bin 0 (and
 * N/2) kept. The result is complex. N < 1 does nothing. Returns -1 when storage cannot be
 * obtained. */
DSP_API int dspi_analytic(dsp_vector *v);
/* dspi_fft on a caller's array of 2 * points doubles (complex samples, interleaved); the
 * result is left in the array. With complex 0 the transform needs more room than the array
 * has, so its result does not reach the array. Returns what dspi_fft returns. */
DSP_API int cf_dspi_fft(double *data, int points, int complex, int inverse);

/* ------------------------------------------------------------------------------------------
 * Windowed spectrum front ends
 *
 * Forward: copy the block, window it with a unit-mean window (see "Window functions"), rotate
 * it so that the window centre is the time origin, zero-pad to a power of two keeping the
 * mean, transform, and double the one-sided result, so that a real sinusoid of amplitude A
 * shows a peak of about A. Inverse: undo all of that except the window. in and out may be
 * the same record. Return 0, or -1 for a null in or out, an invalid window identifier where a
 * window is applied (forward, without DSPH_NO_WINDOW or DSPH_RAW), or a failing step (out is
 * then unspecified).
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
 * or an array is null while points > 0. */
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

/* Statistics reduce `in` to a few numbers written into `out`, which is reshaped (points and
 * kind set, storage grown) after all input has been read, so `out` may be `in`. Sums run in
 * blocks of 2048 elements. Components outside [-DSP_HUGE, DSP_HUGE] or NaN are clamped where a
 * call says so (NaN counts as -DSP_HUGE). Return 0, or -1 on an allocation failure or on
 * complex input to a real-only call (nothing is changed then). */

/* out[0] = sum of the elements (both parts of complex input); 0 when empty. Complex like in. */
DSP_API int dsps_sum(const dsp_vector *in, dsp_vector *out);
/* out[0] = sum * (1.0 / N) (both parts); 0 when empty. Complex like in. */
DSP_API int dsps_mean(const dsp_vector *in, dsp_vector *out);
/* out[0] = sum of x^2 or re^2 + im^2; an element with a component out of range adds
 * DSP_HUGE. Real. */
DSP_API int dsps_magsq_sum(const dsp_vector *in, dsp_vector *out);
/* out[0] = sqrt(magsq_sum / N); 0 when empty. Real. */
DSP_API int dsps_rms(const dsp_vector *in, dsp_vector *out);
/* Smallest / largest element; complex input compares guarded |z|^2 and gives the element
 * itself. The first of equal extremes wins, NaN never wins; a real search starts from
 * DSP_HUGE (min) or -DSP_HUGE (max), so values beyond give that bound. 0 when empty.
 * Complex like in. */
DSP_API int dsps_min(const dsp_vector *in, dsp_vector *out);
DSP_API int dsps_max(const dsp_vector *in, dsp_vector *out);
/* Median of a sorted copy (dspi_sort order; complex input sorts by |z|^2); the mean of the two
 * middle elements for even N, part by part; 0 when empty. Complex like in. */
DSP_API int dsps_median(const dsp_vector *in, dsp_vector *out);
/* Geometric mean: the N-th root of the product (principal root of the complex product).
 * A product that is zero or negative (real) gives 0; 0 when empty. Complex like in. */
DSP_API int dsps_gmean(const dsp_vector *in, dsp_vector *out);
/* Harmonic mean N / sum(1/x); an element equal to 0 gives 0; a zero sum gives DSP_HUGE;
 * 0 when empty. Complex input uses complex reciprocals of the clamped parts. Complex like in. */
DSP_API int dsps_hmean(const dsp_vector *in, dsp_vector *out);
/* Variance (mean squared distance from the mean, complex: |z - mean|^2) and standard
 * deviation, population (1/N) and sample (1/(N-1), population for N < 2); 0 when empty.
 * Sums of clamped differences from the mean of the first, middle and last elements. Real. */
DSP_API int dsps_pop_var(const dsp_vector *in, dsp_vector *out);
DSP_API int dsps_samp_var(const dsp_vector *in, dsp_vector *out);
DSP_API int dsps_pop_stddev(const dsp_vector *in, dsp_vector *out);
DSP_API int dsps_samp_stddev(const dsp_vector *in, dsp_vector *out);
/* Skewness m3 / m2^1.5 (biased moments); zero spread gives 0 when m3 is 0, else DSP_HUGE;
 * 0 when empty. Real input only. */
DSP_API int dsps_skew(const dsp_vector *in, dsp_vector *out);
/* Excess kurtosis m4 / m2^2 - 3 (biased moments); zero spread gives -3 when m4 is 0, else
 * DSP_HUGE; -3 when empty. Real input only. */
DSP_API int dsps_excess(const dsp_vector *in, dsp_vector *out);
/* Histogram: out becomes `bins` real counts with delta = width. An element (|z| for complex
 * input) falls into bin trunc((v - lo) / width); a value on the upper edge (up to a relative
 * 2.2e-15 above it) counts in the last bin; anything else (below lo, above the edge, NaN) is
 * not counted. With width 0 only values equal to lo are counted (bin 0). bins < 0 gives -1. */
DSP_API int dsps_hist(const dsp_vector *in, dsp_vector *out, double lo, double width, int bins);

/* Peak flags: interpolation (bits 8-10) and search mode. */
#define DSP_PEAK_INTERP_NONE      0x000
#define DSP_PEAK_INTERP_PARABOLIC 0x100
#define DSP_PEAK_INTERP_GAUSS     0x200
#define DSP_PEAK_INTERP_GAUSS3    0x300
#define DSP_PEAK_INTERP_MASK      0x700
#define DSP_PEAK_AT_INDEX         0x1000
#define DSP_PEAK_FIND_MIN         0x2000
/* Peak finder: out becomes 2 real points [value, position in bins]. The peak is the largest
 * element (smallest with DSP_PEAK_FIND_MIN; first of equals; complex input by |z|^2), or the
 * element at `index` (limited to 0 ... N-1) with DSP_PEAK_AT_INDEX. Values are the elements,
 * or |z|^2 for complex input. Interpolation:
 *  NONE       the element itself;
 *  PARABOLIC  vertex of the parabola through the peak and its neighbours (none at the ends,
 *             nor on a flat top);
 *  GAUSS(3)   two-point logarithmic interpolation of a Gaussian lobe (GAUSS3 with a cubic
 *             correction); an offset beyond [-0.5, 1.5] is limited, written, and gives -1.
 * An empty input gives [0, 0]. An invalid interpolation code gives -1 after out is shaped
 * to [0, 0]. */
DSP_API int dsps_peak(const dsp_vector *in, dsp_vector *out, int flags, int index);
/* out[0] = sum coef[k] * x^k by Horner's rule (coef[0] the constant term); 0 when empty.
 * Real coefficients only. */
DSP_API int dsps_peval(const dsp_vector *coef, dsp_vector *out, double x);
/* Straight-line fit y = slope * x + intercept: out becomes [slope, intercept]. A real vector
 * gives the points (i * delta, y[i]) (delta 0 counts as 1), a complex one the points
 * (re, im). Zero spread in x gives DSP_HUGE for both; N <= 1 gives [0, mean y]. */
DSP_API int dsps_lin_regres(const dsp_vector *in, dsp_vector *out);
/* The full fit: out becomes 20 real points,
 *   0 slope of y on x          1 its intercept           2 residual variance of y (1/(N-2))
 *   3 variance of the slope    4 variance of intercept    5 their covariance
 *   6 their correlation        7 slope of x on y          8 its intercept
 *   9 residual variance of x  10 variance of 7           11 variance of 8
 *  12 covariance of 7 and 8   13 their correlation       14 mean x
 *  15 mean y                  16 sample variance of x    17 sample variance of y
 *  18 sample covariance       19 correlation coefficient r.
 * Zero spread in x (y) gives DSP_HUGE in 0, 1, 3 (7, 8, 10); N <= 1 gives zeros except the
 * means in 1, 8, 14 and 15. */
DSP_API int dsps_lin_regres2(const dsp_vector *in, dsp_vector *out);

/* ------------------------------------------------------------------------------------------
 * Polynomials and roots
 * ------------------------------------------------------------------------------------------ */

/* Coefficient vectors are real, in ascending powers: c[0] the constant term, c[N-1] the
 * leading one (degree N - 1; leading zeros lower it). Complex coefficient vectors, and
 * coefficients that are NaN or infinite, are rejected with -1 and nothing is changed. The
 * iterative solvers bound their iterations (16 N real, 20 N complex per start, at most four
 * starts per method) and accept a root only when |p(r)| (divided by |p'(r)| when that exceeds
 * 1) is below N * R * 2^-54 (2^-52 after an iteration that did not settle), R being the
 * spread max|c| / min|c| of the coefficients, or when |p(r)| is at the rounding level of its
 * evaluation (which also accepts a multiple root, on which the iteration cannot settle).
 * Evaluation at a real point is dsps_peval. */

/* v (N roots, real or complex) becomes the N + 1 coefficients of the monic polynomial with
 * these roots, real or complex like the roots; no roots give the polynomial 1. */
DSP_API int dspi_pztoc(dsp_vector *v);
/* Closed-form roots of a polynomial of degree 1 to 5 (at most 6 coefficients, else -1).
 * Degree 0 (or a vanishing linear term) gives 0 roots; the zero polynomial (every coefficient
 * 0, which vanishes everywhere) gives -1 with roots unchanged. The output is real when every root is
 * real, otherwise complex: degree 2 real roots ascending, a complex pair with the negative
 * imaginary part first; degree 3 real roots ascending, or the real root then the pair;
 * degrees 4 and 5 real roots ascending, then the complex pairs. The closed-form values are
 * refined by Newton's method. -1 when the real root of a quintic cannot be found. roots may
 * be coef. */
DSP_API int dsps_proots(const dsp_vector *coef, dsp_vector *roots);
/* One real root by Laguerre's method (Newton's as fall-back) started from x0, kept within
 * the bounds of the real roots. root becomes 1 real point; -1 (root 0) when no root is
 * accepted, as for a polynomial without real roots. Degree 0 and the zero polynomial give -1
 * with root unchanged. root may be coef. */
DSP_API int dsps_psolve(const dsp_vector *coef, dsp_vector *root, double x0);
/* One complex root by Laguerre's method started from (re0, im0) (then three further starts,
 * then Newton's method), polished by Newton's method. root becomes 1 point holding (re, im);
 * its complex flag is set when the imaginary part is significant against the real part (a
 * root at 0 of a polynomial with c[0] = 0 is real). -1 (root (0, 0)) when no root is
 * accepted; degree 0 and the zero polynomial give -1 with root unchanged. root may be coef. */
DSP_API int dsps_pcsolve(const dsp_vector *coef, dsp_vector *root, double re0, double im0);
/* v (coefficients) becomes all roots of the polynomial, complex, in dspi_sort order (by
 * magnitude, then real part, then imaginary part). Roots are found one at a time from 0 and
 * deflated, then refined against the original polynomial; complex pairs come out exactly
 * conjugate. Degree 0 gives an empty vector. -1, with v unchanged, for the zero polynomial
 * (which vanishes everywhere) and when a root search fails. */
DSP_API int dspi_proots(dsp_vector *v);

/* ------------------------------------------------------------------------------------------
 * Generators and FIR design
 *
 * The caller sets points, complex and delta beforehand: they give the length, the kind and
 * the spacing that turns frequencies (cycles per unit of delta) into angles. Every call
 * obtains storage with dsp_alloc first and returns 0, or -1 when storage cannot be obtained.
 * ------------------------------------------------------------------------------------------ */

/* v[n] = start + n * (delta * slope), accumulated by repeated addition; a complex v gets
 * imaginary parts 0. */
DSP_API int dspc_line(dsp_vector *v, double slope, double start);
/* v[n] = cos(2 pi freq delta n + phase) (freq in cycles per unit of delta, phase in
 * radians) from a rotation re-anchored every 256 samples; a complex v gets it as its real
 * parts with imaginary parts 0. */
DSP_API int dspc_cos(dsp_vector *v, double freq, double phase);
/* Complex v: v[n] = exp(j (2 pi freq delta n + phase)); a real v: as dspc_cos. */
DSP_API int dspc_cexp(dsp_vector *v, double freq, double phase);
/* Random samples from the library's shared 15-bit source (seeded once per process):
 *  DSP_RAND_UNIFORM     real: uniform in [-1, 1); complex: uniform in the unit disc
 *  DSP_RAND_GAUSS       unit variance per component (real: polar method, the second value
 *                       of each draw held for the next sample, process-wide)
 *  DSP_RAND_EXPONENTIAL mean 1, real only
 *  DSP_RAND_LAPLACE     two-sided exponential, real only
 * -1 for other types and for the real-only types on a complex v (storage already obtained). */
#define DSP_RAND_UNIFORM     0
#define DSP_RAND_GAUSS       1
#define DSP_RAND_EXPONENTIAL 2
#define DSP_RAND_LAPLACE     3
DSP_API int dspc_rand(dsp_vector *v, int type);
/* Seeds the shared 15-bit source behind dspc_rand and dspi_shuffle with seed (any value) and
 * drops the held second value of the polar method, so that what those calls draw afterwards
 * depends on seed alone. Without a call the source is seeded from the tick count on its first
 * use, once per process. Returns 0. */
DSP_API int dsp_srand(unsigned int seed);
/* FIR impulse response of v's length N (computed real; a complex v gets imaginary parts 0).
 * fc, f0 and B are in cycles per sample, x = 2 pi fc distance; taps sit at distances
 * 1 ... N/2 from the centre tap (odd N) or at half-sample distances (even N). Types:
 *  0  band-pass, p1 = f0, p2 = bandwidth B: the type-3 response of cutoff B/2 times
 *     2 cos(2 pi f0 distance)
 *  1  band-stop, p1 = f0, p2 = B: 1 at the centre minus the band-pass; odd N only
 *  2  high-pass, p1 = fc: 1 at the centre minus the low-pass; odd N only
 *  3  low-pass, p1 = fc: 2 fc sin(x)/x (centre 2 fc)
 *  4  p1 = beta (0: a default by N): sinh(sqrt(d)) (sin(sqrt(-d)) for d <= 0),
 *     d = beta^2 - (2 beta distance / (N + 1))^2, unit sum; N = 5, 7, 9 with p1 = 0 give
 *     fixed taps
 *  5  delayed low-pass, p1 = fc, p2 = delay tau in samples: 2 fc sin(x)/x centred on
 *     (N - 1)/2 + tau, unit sum
 *  6  differentiator, p1 = fc: 2 pi fc 2 fc (cos x - sin(x)/x)/x, antisymmetric
 *  7  Gaussian, p1 = fc: exp(-(2 pi fc distance)^2 / (2 ln 2)), unit sum
 *  8  Hilbert transformer, p1 = fc: 2 fc (cos x - 1)/x, antisymmetric
 *  9  p1 = alpha (0: a default by N): sinh(sqrt(d))/sqrt(d) (sin(sqrt(-d))/sqrt(-d) for
 *     d <= 0), d = alpha^2 - (2 B' distance / (N + 1))^2, B' = sqrt(alpha^2 + pi^2), unit
 *     sum
 *  10 p1 = fc: (2 fc)^2 ((cos x - 1)/x^2 + sin(x)/x), symmetric (centre 2 fc^2)
 * Unit sum: scaled by 1/(N mean) when the mean is not 0. N < 1 gives an empty response and
 * 0. -1 for an unknown type and for types 1 and 2 with even N. */
DSP_API int dspc_fir(dsp_vector *v, unsigned type, double p1, double p2);
/* Built-in half filters (first half of an odd-length symmetric response, centre tap last;
 * dspd_sfir with odd 1 mirrors them): id 100: 12 points (23 taps), 101: 20 points (39 taps,
 * half-band low-pass), 102: 5 points (9 taps). points is set by the call; a complex v gets
 * imaginary parts 0. -1 for other ids (v untouched). */
DSP_API int dspc_fir2(dsp_vector *v, int id);

/* ------------------------------------------------------------------------------------------
 * Filtering, decimation and resampling
 *
 * A filter reads a block `in` and writes `out`; its memory between blocks lives in a
 * caller-owned `state` vector (NULL: none, the filter starts from zeros and keeps nothing),
 * so a long signal filtered block by block gives the result of one block. Create a state
 * empty (dsp_init), pass it with every block, destroy it at the end; an empty state restarts
 * the filter. A state takes the input's delta and kind and is zero-padded to the length the
 * filter needs (a longer state is cut to it). out gets the input's points, delta and kind
 * (complex when the input or the coefficients are); out may be in.
 *
 * State contents: dspd_fir with M taps: the last M - 1 inputs, oldest first; dspd_sfir: the
 * same for the full response; dspd_deci: 1 point, the offset of the next sample to keep;
 * dspd_hwfilt: 12 points; dspd_rsmp with K taps per phase: K + 2 points (the window's K
 * samples, the fractional position, K + the window start).
 *
 * All return 0, or -1 for bad arguments and storage failure (out and state are then
 * unspecified). Work vectors and coefficient spectra are cached until dsp_free_internal().
 * ------------------------------------------------------------------------------------------ */

/* y[n] = sum over m = 0 ... M-1 of h[m] x[n - m], h = coef (real or complex, M points),
 * x at negative indices from the state. Real input with real coefficients runs by FFT when
 * M > 45 (complex input: M > 35) and the block has at least M - 1 samples, with the
 * coefficient spectrum cached across calls; otherwise directly. M <= 0: out = copy of in. */
DSP_API int dspd_fir(const dsp_vector *in, dsp_vector *out, const dsp_vector *coef,
                     dsp_vector *state);
/* dspd_fir with a symmetric response given by its first n coefficients `half`: odd != 0
 * gives 2n - 1 taps (half[n - 1] is the centre, not repeated), odd == 0 gives 2n; negate != 0
 * makes it antisymmetric (mirrored taps negated). n <= 0: out = copy of in. */
DSP_API int dspd_sfir(const dsp_vector *in, dsp_vector *out, const dsp_vector *half, int odd,
                      int negate, dsp_vector *state);
/* The fixed recursive low-pass filter (type must be 0): unit gain at zero frequency, zeros
 * at 1/3 and 1/2 of the sampling rate; H(z) = P(z)^4 / (1 + z^-2/2)^4 with
 * P(z) = (1 + 2 z^-1 + 2 z^-2 + z^-3)/4, run as four recursive stages. Real and imaginary
 * parts are filtered separately. state NULL: one library-owned state shared by all such
 * calls. -1 for type != 0. */
DSP_API int dspd_hwfilt(const dsp_vector *in, dsp_vector *out, int type, dsp_vector *state);
/* dspd_hwfilt(v, v, type, NULL). */
DSP_API int dspi_hwfilt(dsp_vector *v, int type);
/* Keeps every f-th sample, f = factor (factor <= 0 means 1), continuing the phase across
 * blocks; out->delta = f * in->delta. */
DSP_API int dspd_deci(const dsp_vector *in, dsp_vector *out, int factor, dsp_vector *state);
/* Polyphase resampler: `ratio` input samples per output sample (>= 0); each output is a
 * K-tap dot product with one phase of the prototype `proto` (see dspc_rsmp). mode 0 takes
 * the nearest phase below, mode 1 interpolates between phases (complex input requires 1).
 * out->points on entry is the most outputs wanted, on return the number produced; when that
 * limit stops the resampler before the end of the block, the rest of the block is not carried
 * into the state (give room for in->points / ratio + 2 outputs).
 * out->delta = in->delta * ratio. proto->points <= 1: out = copy of in. -1 for a ratio not
 * >= 0, a malformed prototype (complex, K <= 0, points != K L + 2 for L >= 1 phases), a
 * carried position not > -1, mode not 0 or 1, complex input with mode 0. */
DSP_API int dspd_rsmp(const dsp_vector *in, dsp_vector *out, int mode, const dsp_vector *proto,
                      double ratio, dsp_vector *state);
/* dspd_rsmp with built-in prototype `type` 0 ... 4 (tabulated for this call only). */
DSP_API int dspd_rsmp2(const dsp_vector *in, dsp_vector *out, int mode, int type, double ratio,
                       dsp_vector *state);
/* Fills v with built-in resampling prototype `type` (v->points set by the caller: 8194,
 * 13314, 2050, 10242 and 13314 for types 0 ... 4):
 *  0: K = 8, 1024 phases, polynomial in cos    1: K = 13, 1024 phases, polynomial in cos
 *  2: K = 8, 256 phases, cosine series         3: K = 10, 1024 phases, cosine series
 *  4: K = 13, 1024 phases, cosine series
 * -1 for other types (v untouched). */
DSP_API int dspc_rsmp(dsp_vector *v, int type);
/* Resampling prototype from a parameter vector p (real, B points) into v (A = v->points,
 * even): v[0] = p[0] = K; v[1 ... A-1] = w(x) for x from -pi to pi in steps of 2 pi/(A - 2),
 * symmetric about v[A/2], with
 *  dspc_rsmp_cos:  w(x) = p[1] + sum over k >= 2 of p[k] cos((k - 1) x)
 *  dspc_rsmp_pcos: w(x) = sum over k >= 1 of p[k] cos(x)^(k - 1)
 * A <= 1 or B <= 1: v zeroed (v[0] = p[0] when both are 1 or more). -1 for an odd A or a
 * complex p (when A > 1 and B > 1). A complex v stays complex with imaginary parts 0. */
DSP_API int dspc_rsmp_cos(dsp_vector *v, const dsp_vector *params);
DSP_API int dspc_rsmp_pcos(dsp_vector *v, const dsp_vector *params);

/* ------------------------------------------------------------------------------------------
 * Multi-stage resampler
 *
 * Changes the sampling rate by R input samples per output sample (R = 2^octaves * b, b in
 * [1, 2)): each octave is a 39-tap half-band low-pass and decimation by 2; the residual b is
 * a 23-tap prefilter, polyphase resampling by b/2 (13 taps, 1024 interpolated phases), the
 * half-band filter again and decimation by 2. Output spacing: in->delta * R.
 * Typical use: dsph_rsmp_coef_init, dsph_rsmp_coef_alloc(c, 0), dsph_rsmp_coef_setup(c, R,
 * force, 0), dsph_rsmp_state_init, dsph_rsmp_state_reset (arms the start-up discards), then
 * dsph_rsmp for every block, then both destroy calls. A coefficient set may serve several
 * states. Null records given to the init, reset and destroy calls are accepted (return 0).
 * The prototype's samples are not rewritten in place after dsph_rsmp_coef_alloc: its phase
 * table is reused while the array, its length and a sample of its values are unchanged.
 * ------------------------------------------------------------------------------------------ */

typedef struct dsph_rsmp_coef {
    dsp_vector decimation;      /* first 20 taps of the 39-tap half-band filter (set 101) */
    int decimation_odd;         /* 1: odd full length */
    dsp_vector prefilter;       /* first 12 taps of the 23-tap prefilter (set 100) */
    int prefilter_odd;          /* 1 */
    dsp_vector prototype;       /* resampling prototype type 4: 13314 points, K = 13 */
    int mode;                   /* 1: phases interpolated */
    double residual;            /* b, in [1, 2) */
    int octaves;                /* number of octave stages */
    int force;                  /* non-zero: run the fractional stage even when b is 1 */
    int octave_discard;         /* outputs dropped once after the octave stages */
    int fractional_discard;     /* outputs dropped once after the fractional stage */
} dsph_rsmp_coef;

typedef struct dsph_rsmp_state {
    int count;                  /* octave stages the two arrays are sized for */
    dsp_vector *octave_filter;  /* count filter states (C heap) */
    dsp_vector *octave_deci;    /* count decimator states (C heap) */
    int octave_discard_left;
    dsp_vector prefilter;
    dsp_vector resampler;
    dsp_vector final_filter;
    dsp_vector final_deci;
    int fractional_discard_left;
} dsph_rsmp_state;

/* Initialises the three vectors; every number 0. Returns 0. */
DSP_API int dsph_rsmp_coef_init(dsph_rsmp_coef *coef);
/* Builds the filters and the prototype (flag must be 0). -1 for a non-zero flag or storage
 * failure. */
DSP_API int dsph_rsmp_coef_alloc(dsph_rsmp_coef *coef, int flag);
/* Splits ratio (not > 0: 1) into octaves and the residual b and stores them with force and
 * the two discard counts: the stages' delays in the samples where they are dropped, so that
 * after a reset the first output lies within half an output sample of the first input.
 * -1, nothing stored, for a non-zero flag or an infinite ratio. */
DSP_API int dsph_rsmp_coef_setup(dsph_rsmp_coef *coef, double ratio, int force, int flag);
/* Destroys the vectors and clears every number. Returns 0. */
DSP_API int dsph_rsmp_coef_destroy(dsph_rsmp_coef *coef);
/* count 0, no arrays, counters 0, vectors initialised. Returns 0. */
DSP_API int dsph_rsmp_state_init(dsph_rsmp_state *state);
/* Sizes every filter memory of state for coef and for input of kind `complex` (existing
 * memory is kept where the sizes allow). -1 for storage failure. */
DSP_API int dsph_rsmp_state_alloc(const dsph_rsmp_coef *coef, dsph_rsmp_state *state,
                                  int complex);
/* Zeroes every filter memory (lengths kept) and arms both discard counters from coef. */
DSP_API int dsph_rsmp_state_reset(const dsph_rsmp_coef *coef, dsph_rsmp_state *state);
/* Releases the arrays and every vector; clears the count and the counters. Returns 0. */
DSP_API int dsph_rsmp_state_destroy(dsph_rsmp_state *state);
/* Resamples one block. out->points on entry is the most outputs wanted (give at least
 * in->points / R + 2; input beyond what the capacity takes is lost). work: scratch vector
 * (NULL: a temporary one, also when work is in or out). state NULL: fresh zero memory for
 * this block, nothing dropped.
 * -1 for a null in, out or coef, storage failure, or a failing filter step. */
DSP_API int dsph_rsmp(const dsp_vector *in, dsp_vector *out, dsp_vector *work,
                      const dsph_rsmp_coef *coef, dsph_rsmp_state *state);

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
 * Returns -1 for a null in or acc, operands of unequal length (acc then keeps its values, to
 * rounding in the reciprocal and logarithmic modes, which transform it back), or storage
 * failure (acc is then unspecified). */
DSP_API int dsph_avg(const dsp_vector *in, dsp_vector *acc, dsp_vector *work, unsigned flags,
                     int count, int every, double weight, double cap);

/* Cross-correlation of the reference a (its first n samples) with the signal b through FFTs of
 * M = the smallest power of two >= b->points: out gets b->points - n + 1 points,
 *   out[k] = (1/n) * sum over m = 0 ... n-1 of b[k + m] * conj(a[m]),
 * times 0.5 when half is non-zero; out is complex when a or b is, with the mean spacing of a and
 * b. out may be a or b. work is scratch storage or NULL (a temporary is used then, also when work
 * is a, b or out). Returns -1 for a null a, b or out, n <= 0, n > a->points, b->points < n,
 * b->points > 2^30 (no power-of-two transform length), or a failing transform or allocation (out
 * is then unspecified). */
DSP_API int dsph_corr(const dsp_vector *a, const dsp_vector *b, dsp_vector *out, dsp_vector *work,
                      int n, int half);
/* dsph_corr(a, b, out, work, n, 0) */
DSP_API int dspb_corr(const dsp_vector *a, const dsp_vector *b, dsp_vector *out, dsp_vector *work,
                      int n);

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

#ifndef __cplusplus
#include <stdbool.h> /* bool of ApplyEnhancedResponse */
#endif

/* Complex raw arrays: two doubles per point, real part first, contiguous, element i belonging to
 * frequency point i (the layout of double _Complex and of interleaved double pairs). Ranges are
 * half-open [start, end) with absolute indices; elements outside the range are neither read nor
 * written, and start >= end does nothing. None of these calls keeps state between calls; a
 * small pool of 2x2 and 3x3 work matrices keeps the per-point loops free of heap calls. Nothing
 * here traps on NaN, infinity or division by zero: such values give NaN parts. */
typedef struct dsp_complex {
    double re;
    double im;
} dsp_complex;

/* Complex quotients inside these calls use Smith's method; a zero or NaN divisor gives NaN in
 * both parts. Matrix inversions are Gauss-Jordan with row pivoting on the largest |a| (ties keep
 * the upper row); a pivot magnitude below 2.220446049250313e-12 makes the matrix singular. */

/* 1-port calibration from three standards. m1, m2, m3: measured reflections of the standards
 * (read, then overwritten); g1, g2, g3: their actual reflections. Per point, solves
 * m_k = e00 + er * g_k / (1 - es * g_k) for k = 1, 2, 3 and stores directivity e00 into m1,
 * source match es into m2 and reflection tracking er into m3. A point whose 3x3 system is
 * singular (for example two equal standards) gets NaN in all three terms; so does a point whose
 * work matrices cannot be allocated. The floating-point control word is left as found. */
DSP_API void Compute1PortTerms(dsp_complex *m1, dsp_complex *m2, dsp_complex *m3,
                               const dsp_complex *g1, const dsp_complex *g2,
                               const dsp_complex *g3, int start, int end);
/* 1-port correction: out = d / (d * es + er) with d = measured - e00 (inverse of the model
 * above). out may be any of the inputs. Returns end - start. */
DSP_API int Correct1Port(const dsp_complex *e00, const dsp_complex *es, const dsp_complex *er,
                         const dsp_complex *measured, dsp_complex *out, int start, int end);
/* Enhanced-response correction of a reflection/transmission pair. e00, es, er: 1-port terms of
 * the driven port; el: load match; et: transmission tracking; m11, m21: measured reflection and
 * transmission. With d = m11 - e00 and D = er + es * d:
 *   s21 = (er * m21) / (D * et), stored when s21 is not NULL;
 *   s11 = d / D, minus el * (s21 * s21) when load_match is true, stored when s11 is not NULL.
 * Returns end - start. */
DSP_API int ApplyEnhancedResponse(const dsp_complex *e00, const dsp_complex *es,
                                  const dsp_complex *er, const dsp_complex *el,
                                  const dsp_complex *et, const dsp_complex *m11,
                                  const dsp_complex *m21, dsp_complex *s11, dsp_complex *s21,
                                  int start, int end, bool load_match);
/* Full 2-port (12-term) correction. Four 2x2 matrices per point, element arrays in the order
 * 11, 12, 21, 22:
 *   T tracking:   reflection tracking fwd (11), rev (22); transmission tracking rev (12), fwd (21)
 *   E match:      source match fwd (11), rev (22); load match rev (12), fwd (21)
 *   X offset:     directivity fwd (11), rev (22); isolation rev (12), fwd (21)
 *   M measured:   S11, S12, S21, S22
 * Per point: N = (M - X) / T and A = I + E o N element by element, S = N * inverse(A); that is
 *   det = (1 + N11 E11)(1 + N22 E22) - N12 N21 E12 E21,
 *   S11 = (N11 (1 + N22 E22) - E21 N21 N12) / det,  S21 = N21 (1 + N22 (E22 - E21)) / det,
 *   S12 = N12 (1 + N11 (E11 - E12)) / det,          S22 = (N22 (1 + N11 E11) - E12 N21 N12) / det.
 * The outputs s11 ... s22 may each be NULL (skipped). At a point where A is singular (or the
 * work matrices cannot be allocated) every output gets NaN in both parts.
 * Returns end - start, or 0 without writing anything when any of the sixteen inputs is NULL. */
DSP_API int Correct2Port(const dsp_complex *t11, const dsp_complex *t12, const dsp_complex *t21,
                         const dsp_complex *t22, const dsp_complex *e11, const dsp_complex *e12,
                         const dsp_complex *e21, const dsp_complex *e22, const dsp_complex *x11,
                         const dsp_complex *x12, const dsp_complex *x21, const dsp_complex *x22,
                         const dsp_complex *m11, const dsp_complex *m12, const dsp_complex *m21,
                         const dsp_complex *m22, dsp_complex *s11, dsp_complex *s12,
                         dsp_complex *s21, dsp_complex *s22, int start, int end);
/* Inverts the n x n matrix z (row-major) in place. Returns 1 on success; 0 with z unchanged when
 * the matrix is singular, when n < 1 or when working memory cannot be obtained. The
 * floating-point control word is left as found. */
DSP_API int invert(dsp_complex *z, int n);
/* Product of a (rows x inner, row-major) and b (inner x cols, row-major), each element summed
 * over t = 0 ... inner-1 in order. The result is written column by column:
 * out[c * rows + r] = (a * b)[r][c], i.e. transposed relative to row-major order. out must not
 * overlap a or b. Returns rows * cols; -1 without touching out when rows * inner < inner * inner
 * (fewer rows than inner), when a dimension is negative, when rows * cols exceeds INT_MAX or
 * when working memory cannot be obtained. */
DSP_API int MatrixMult(const dsp_complex *a, const dsp_complex *b, dsp_complex *out, int rows,
                       int inner, int cols);

/* Resamples the complex response z, given at the n frequencies x (Hz; strictly ascending or
 * strictly descending, equal neighbours allowed), onto the m query frequencies xq (any order;
 * an ascending list is searched faster), writing m values to out. Frequencies are compared
 * after rounding to whole numbers (integer part of f + 2.220446049250313e-16, plus 1 when the
 * fractional part exceeds 0.5): a query that rounds to a source frequency takes its value
 * exactly. Between two source points the value moves along the circle through three
 * neighbouring points by the fraction of the bracket the rounded query covers; rotations below
 * 0.00087266 rad, and sources of only two points, interpolate linearly instead.
 * *interpolated is set to 1 when some query needed interpolation, else 0.
 * Returns 1 when every query matched exactly, 0 when some were interpolated (m = 0 gives 1);
 *   -1 when the source frequencies are not monotonic, contain NaN, or n < 1;
 *   -2 when a query frequency lies outside [lowest, highest source frequency] or is NaN.
 * On -1 and -2 nothing is written. */
DSP_API int CircularInterpolation(int n, const double *x, const dsp_complex *z, int m,
                                  const double *xq, dsp_complex *out, int *interpolated);

/* ------------------------------------------------------------------------------------------
 * Trace kernels and floating-point control
 * ------------------------------------------------------------------------------------------ */

/* Kernels over plain arrays (float, double, int, dsp_complex) owned by the caller. Ranges are
 * half-open [first, end) with absolute indices, for input and output alike. A count n <= 0 or
 * first >= end does nothing. Nothing traps: NaN and infinities pass through the arithmetic.
 *
 * Floating-point control word. The calls below keep a 32-bit control word per thread with the
 * layout of the instrument's floating-point status and control register: bit 24 flush-to-zero,
 * bit 25 default NaN (both together: run-fast), bits 16-18 vector length minus one. Each host
 * holds some of its bits in the thread's own floating-point register and keeps the rest in the
 * word only, where they change nothing:
 *   32-bit ARM: the word is FPSCR (vmrs/vmsr): flush-to-zero, default NaN, rounding mode, trap
 *     enables, condition and exception flags are the register's. Only the vector length and
 *     stride (bits 16-18, 20-21) are kept in the word, since compiled code runs with them 0.
 *     Trap enables read as 0 on FPUs without trapping; the flags change as arithmetic runs.
 *   aarch64: bits 24 and 25 are FPCR's FZ and DN; every other bit is kept in the word.
 *   x86-64: bit 24 set <=> MXCSR flush-to-zero (FTZ) and denormals-are-zero (DAZ) both set;
 *     every other bit is kept in the word (SSE always gives its own default NaN).
 *   elsewhere: the word only.
 * Outside 32-bit ARM, set_fpscr(v) followed by get_fpscr() returns v exactly. When another
 * component changes the register directly, get_fpscr() reports its bits as the register holds
 * them (on x86-64 bit 24 only when both FTZ and DAZ are set). The kernels neither change the
 * word nor depend on it, except that the "2" variants of 32-bit ARM use NEON (which always
 * flushes, gives the default NaN and rounds to nearest) only while FPSCR asks the same of the
 * VFP, so that their results stay identical to the plain ones. */

/* v[i] = v[i] * k for 0 <= i < n. The "2" variants are vectorised (AVX2, SSE2 or NEON) and
 * give results identical to the plain ones, element for element. */
DSP_API void vfpsbMul1(float k, float *v, int n);
DSP_API void vfpsbMul2(float k, float *v, int n);
DSP_API void vfpdbMul1(double k, double *v, int n);
DSP_API void vfpdbMul2(double k, double *v, int n);
/* Maps [lo, hi] onto [ilo, ihi]: s = (ihi - ilo) / (hi - lo) (the difference of the integers
 * taken exactly), dst[i] = trunc((src[i] - lo) * s + ilo), in single precision for vfpsb_ and in
 * double precision for vfpdb_, each operation rounded separately. No clamping to [ilo, ihi];
 * the conversion truncates toward zero and saturates: results beyond the int range give
 * INT_MIN or INT_MAX, NaN gives 0. hi = lo gives infinite or NaN factors. The "2" variants
 * are vectorised and identical to the plain ones. */
DSP_API void vfpsb_ScaleToInt(const float *src, int n, float lo, float hi, int *dst, int ilo,
                              int ihi);
DSP_API void vfpsb_ScaleToInt2(const float *src, int n, float lo, float hi, int *dst, int ilo,
                               int ihi);
DSP_API void vfpdb_ScaleToInt(const double *src, int n, double lo, double hi, int *dst, int ilo,
                              int ihi);
DSP_API void vfpdb_ScaleToInt2(const double *src, int n, double lo, double hi, int *dst,
                               int ilo, int ihi);
/* Maps [lo, hi] onto [olo, ohi]: dst[i] = (src[i] - lo) * ((ohi - olo) / (hi - lo)) + olo. */
DSP_API void vfpdb_ScaleToFP(const double *src, int n, double lo, double hi, double *dst,
                             double olo, double ohi);

/* Peak searches over [first, end) with strict comparisons: the first of equal extremes wins and
 * a NaN never wins (the search starts at the first value that is not NaN; a range of NaN only
 * gives its first index). */
/* Index of the largest (smallest) value; first when the range holds at most one element. */
DSP_API int vfpd_FindMax(const double *v, int first, int end);
DSP_API int vfpd_FindMin(const double *v, int first, int end);
/* As above with the indices in [skipFirst, skipEnd) left out: the search starts at first, or at
 * skipEnd when first lies in the skipped interval. Returns -1 when that start is >= end. */
DSP_API int vfpd_FindMax2(const double *v, int first, int end, int skipFirst, int skipEnd);
DSP_API int vfpd_FindMin2(const double *v, int first, int end, int skipFirst, int skipEnd);
/* Both extremes in one pass: a value below the current minimum moves the minimum, otherwise a
 * value above the current maximum moves the maximum. first = end stores first in both.
 * Returns 1; 0 without writing when first > end or a pointer is NULL. */
DSP_API int vfpd_FindMinMax(const double *v, int first, int end, int *maxIndex, int *minIndex);

/* n points from a to b: out[0] = a, out[n-1] = b (n >= 2), out[i] = i * ((b - a) / (n - 1)) + a
 * between. */
DSP_API void vfpd_ExpandLinear(double *out, int n, double a, double b);
/* n points from a to b equally spaced in log10: out[0] = a, out[n-1] = b exactly,
 * out[i] = 10^(i * ((log10 b - log10 a) / (n - 1)) + log10 a) between. Does nothing unless
 * a > 0 and b > 0. */
DSP_API void vfpd_ExpandLog(double *out, int n, double a, double b);

/* Continuous phase (radians) of z over [first, end): phase[i] = atan2(im, re) + k * 2 pi, with
 * one correction of 2 pi at most per point when the step from phase[i-1] exceeds pi. When
 * first > 1 the wrap count starts from trunc((phase[first-1] - phase[0]) / 2 pi), so a trace
 * can be unwrapped in consecutive calls. */
DSP_API void vfpd_UnwrapPhase(const dsp_complex *z, int first, int end, double *phase);

/* Display formats of z over [first, end), with P = re^2 + im^2 (out[i] unchanged for other
 * formats). */
#define VFPD_FORMAT_LOGMAG      0 /* 10 log10(P) dB; -infinity for z = 0 */
#define VFPD_FORMAT_LINMAG      1 /* sqrt(P) */
#define VFPD_FORMAT_PHASE       2 /* atan2(im, re) in degrees */
#define VFPD_FORMAT_SWR         3 /* (r + 1) / (1 - r) with r = sqrt(P); 1e6 when r > 0.999998 */
#define VFPD_FORMAT_RETURN_LOSS 4 /* -10 log10(P) dB */
DSP_API void vfpd_FormatBuffer(int format, const dsp_complex *z, double *out, int first,
                               int end);

/* Moving average over an odd aperture (>= 3) of the array in[0 ... n-1]. For i = first ...:
 * half = min(i, n - 1 - i, aperture / 2) (the window shrinks at the array's ends) and
 * out[i] = mean of in[i - half ... i + half]; it stops before the first window reaching past
 * end - 1 and at the end of the array. phase = 0: plain mean with a running sum while the
 * window length repeats. phase != 0: values in radians; each window is unwrapped (steps beyond
 * pi from the previous array element counted as wraps) and its mean wrapped into [-pi, pi].
 * out must not overlap in. Returns the points written; 0 when first = end or n <= 0; -1 when
 * first < 0, end - 1 < 0, first > end - 1, aperture < 3 or aperture even. */
DSP_API int vfpd_Smooth(const double *in, double *out, int n, int first, int end, int aperture,
                        int phase);
/* As vfpd_Smooth for complex values: the mean magnitude M and the mean angle A of each window
 * (angles averaged as they are, without unwrapping) give out[i] = M (cos A + i sin A). */
DSP_API int vfpd_SmoothCpx(const dsp_complex *in, dsp_complex *out, int n, int first, int end,
                           int aperture);
/* Centre of the circle through four points p0[i] ... p3[i] for i in [first, end): the four are
 * paired into the two chords closest to perpendicular (smallest |dot product| of the chord
 * vectors, ties to the later pairing: (p0,p1)(p2,p3), (p0,p2)(p1,p3), (p0,p3)(p2,p1)) and the
 * centre is the intersection of their perpendicular bisectors. When the chords are within 10
 * degrees of parallel (or the angle is NaN) centre[i] = p3[i]. Exactly horizontal and vertical
 * chords give NaN or infinities as the arithmetic gives them. */
DSP_API void vfpd_CircleFit(const dsp_complex *p0, const dsp_complex *p1, const dsp_complex *p2,
                            const dsp_complex *p3, dsp_complex *centre, int first, int end);

/* The control word (see above): get_fpscr returns it; set_fpscr installs value and returns the
 * previous word; set_runfast sets (on != 0) or clears bits 24 and 25, keeping the others, and
 * returns the new word. */
DSP_API unsigned get_fpscr(void);
DSP_API unsigned set_fpscr(unsigned value);
DSP_API unsigned set_runfast(int on);
/* Returns b | 0x38; a is ignored. */
DSP_API int testASM(int a, int b);

#ifdef __cplusplus
}
#endif

#pragma pop_macro("complex")

#endif /* DSP_H */
