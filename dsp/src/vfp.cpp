// Trace kernels over raw arrays (scaling, integer display coordinates, peak searches, axes, phase
// unwrapping, display formats, smoothing, circle centres) and the floating-point control word.
// The "2" kernels are the vector forms of the plain ones (vfp_kernels.cpp): same operations in
// the same order per element, so their results are identical; the plain ones are the portable
// reference.
#include "dsp_internal.h"
#include "vfp_kernels.h"

#include <climits>
#include <cmath>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

constexpr double kTwoPi = dsp::kTwoPi;
constexpr double kPi = dsp::kPi;
constexpr double kInvTwoPi = 0.15915494309189535;
constexpr double kDegPerRad = 57.29577951307855;

// ---- Control word ----------------------------------------------------------------------------

constexpr unsigned kFlushToZero = 1u << 24;
constexpr unsigned kDefaultNaN = 1u << 25;

// Each host keeps some bits of the word in its own floating-point control register (kHostBits,
// read and written by host_read and host_write); the rest live in the word as last set on this
// thread.
thread_local unsigned t_control_word = 0;

#if defined(__SSE2__)
// x86-64: bit 24 is MXCSR's flush-to-zero and denormals-are-zero, both or neither.
constexpr unsigned kHostBits = kFlushToZero;
constexpr unsigned kMxcsrFtzDaz = 0x8000u | 0x0040u;

unsigned host_read() { return (_mm_getcsr() & kMxcsrFtzDaz) == kMxcsrFtzDaz ? kFlushToZero : 0u; }

void host_write(unsigned value)
{
    const unsigned csr = _mm_getcsr();
    _mm_setcsr((value & kFlushToZero) != 0 ? csr | kMxcsrFtzDaz : csr & ~kMxcsrFtzDaz);
}
#elif defined(__aarch64__)
// aarch64: bits 24 and 25 are FPCR's FZ and DN, at the same positions. FPCR has no short
// vectors; the other bits are kept in the word.
constexpr unsigned kHostBits = kFlushToZero | kDefaultNaN;

unsigned host_read()
{
    unsigned long long fpcr;
    __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
    return static_cast<unsigned>(fpcr) & kHostBits;
}

void host_write(unsigned value)
{
    unsigned long long fpcr;
    __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
    fpcr = (fpcr & ~static_cast<unsigned long long>(kHostBits)) | (value & kHostBits);
    __asm__ volatile("msr fpcr, %0" : : "r"(fpcr) : "memory");
}
#elif defined(__arm__) && defined(__ARM_FP)
// 32-bit ARM: the word is FPSCR itself: condition flags, QC, AHP, DN, FZ, rounding mode, trap
// enables and cumulative exception flags. Only the short-vector length and stride (bits 16-18
// and 20-21) are kept in the word: the calling convention requires them to be 0 in all
// compiled code, so the register never holds them.
constexpr unsigned kHostBits = 0xffc09f9fu;

unsigned host_read()
{
    unsigned fpscr;
    __asm__ volatile("vmrs %0, fpscr" : "=r"(fpscr));
    return fpscr & kHostBits;
}

void host_write(unsigned value)
{
    unsigned fpscr;
    __asm__ volatile("vmrs %0, fpscr" : "=r"(fpscr));
    fpscr = (fpscr & ~kHostBits) | (value & kHostBits);
    __asm__ volatile("vmsr fpscr, %0" : : "r"(fpscr) : "memory");
}
#else
// Elsewhere the word is only stored.
constexpr unsigned kHostBits = 0u;
unsigned host_read() { return 0u; }
void host_write(unsigned) {}
#endif

// ---- Shared pieces of the searches and smoothers ---------------------------------------------

// First index in [i, end) not in [skip_first, skip_end) and not NaN, or end.
int first_candidate(const double *v, int i, int end, int skip_first, int skip_end)
{
    for (; i < end; ++i) {
        if (i >= skip_first && i < skip_end) {
            i = skip_end - 1;
            continue;
        }
        if (!std::isnan(v[i]))
            return i;
    }
    return end;
}

template <class Better>
[[nodiscard]] int search(const double *v, int first, int end, int skip_first, int skip_end,
                         Better better)
{
    int start = first;
    if (first >= skip_first && first < skip_end) {
        start = skip_end;
        if (start >= end)
            return -1;
    }
    if (start >= end)
        return start;
    int best = first_candidate(v, start, end, skip_first, skip_end);
    if (best == end)
        return start;  // nothing but NaN
    for (int i = best + 1; i < end; ++i) {
        if (i >= skip_first && i < skip_end) {
            i = skip_end - 1;
            continue;
        }
        if (better(v[i], v[best]))
            best = i;
    }
    return best;
}

bool greater(double a, double b) { return a > b; }
bool less(double a, double b) { return a < b; }

// Window half-width at i of an array of n points.
inline int half_width(int i, int n, int aperture)
{
    int h = aperture / 2;
    if (i < h)
        h = i;
    if (n - 1 - i < h)
        h = n - 1 - i;
    return h;
}

// Common argument rule of the smoothers: 1 to go on, otherwise the result to return (0 or -1).
// On 1, *last is the last index a window may reach.
[[nodiscard]] int smooth_args(int n, int first, int end, int aperture, int *last)
{
    if (first == end)
        return 0;
    const int l = end > 0 ? end - 1 : end;
    if (first < 0 || l < 0 || first > l || aperture < 3 || aperture % 2 == 0)
        return -1;
    if (n <= 0)
        return 0;
    // Windows never reach past the array, whatever end says.
    *last = l < n - 1 ? l : n - 1;
    return 1;
}

// Mean of in[lo ... hi] with each value unwrapped against its raw predecessor, wrapped into
// [-pi, pi].
double phase_mean(const double *in, int lo, int hi)
{
    double sum = 0.0;
    double g = 0.0;
    for (int t = lo; t <= hi; ++t) {
        if (t > 0) {
            const double d = in[t] - in[t - 1];
            if (d < -kPi)
                g += 1.0;
            else if (d > kPi)
                g -= 1.0;
            sum += in[t] + g * kTwoPi;
        } else {
            sum += in[0];
        }
    }
    double m = sum / (hi - lo + 1);
    if (m > kPi)
        m = m - (1.0 - std::trunc((m - kPi) * -kInvTwoPi)) * kTwoPi;
    if (m < -kPi)
        m = m - (-1.0 - std::trunc((m + kPi) * -kInvTwoPi)) * kTwoPi;
    return m;
}

struct Pt {
    double x;
    double y;
};
inline Pt pt(const dsp_complex &z) { return {z.re, z.im}; }
inline Pt minus(Pt a, Pt b) { return {a.x - b.x, a.y - b.y}; }
inline double dot(Pt a, Pt b) { return a.x * b.x + a.y * b.y; }

}  // namespace

extern "C" {

// ---- Scaling ---------------------------------------------------------------------------------

void vfpsbMul1(float k, float *v, int n)
{
    return dsp::guarded([&] { dsp::base::mul_f_scalar(k, v, n); });
}

void vfpdbMul1(double k, double *v, int n)
{
    return dsp::guarded([&] { dsp::base::mul_d_scalar(k, v, n); });
}

void vfpsb_ScaleToInt(const float *src, int n, float lo, float hi, int *dst, int ilo, int ihi)
{
    return dsp::guarded([&] { dsp::base::scale_to_int_f_scalar(src, n, lo, hi, dst, ilo, ihi); });
}

void vfpdb_ScaleToInt(const double *src, int n, double lo, double hi, int *dst, int ilo, int ihi)
{
    return dsp::guarded([&] { dsp::base::scale_to_int_d_scalar(src, n, lo, hi, dst, ilo, ihi); });
}

void vfpsbMul2(float k, float *v, int n)
{
    return dsp::guarded([&] { DSP_KERNELS(vfp_kernels).mul_f(k, v, n); });
}

void vfpdbMul2(double k, double *v, int n)
{
    return dsp::guarded([&] { DSP_KERNELS(vfp_kernels).mul_d(k, v, n); });
}

void vfpsb_ScaleToInt2(const float *src, int n, float lo, float hi, int *dst, int ilo, int ihi)
{
    return dsp::guarded(
        [&] { DSP_KERNELS(vfp_kernels).scale_to_int_f(src, n, lo, hi, dst, ilo, ihi); });
}

void vfpdb_ScaleToInt2(const double *src, int n, double lo, double hi, int *dst, int ilo, int ihi)
{
    return dsp::guarded(
        [&] { DSP_KERNELS(vfp_kernels).scale_to_int_d(src, n, lo, hi, dst, ilo, ihi); });
}

void vfpdb_ScaleToFP(const double *src, int n, double lo, double hi, double *dst, double olo,
                     double ohi)
{
    return dsp::guarded([&] {
        if (n <= 0)
            return;
        const double s = (ohi - olo) / (hi - lo);
        for (int i = 0; i < n; ++i)
            dst[i] = (src[i] - lo) * s + olo;
    });
}

// ---- Peak searches ---------------------------------------------------------------------------

int vfpd_FindMax(const double *v, int first, int end)
{
    return dsp::guarded([&]() -> int { return search(v, first, end, 0, 0, greater); });
}

int vfpd_FindMin(const double *v, int first, int end)
{
    return dsp::guarded([&]() -> int { return search(v, first, end, 0, 0, less); });
}

int vfpd_FindMax2(const double *v, int first, int end, int skipFirst, int skipEnd)
{
    return dsp::guarded(
        [&]() -> int { return search(v, first, end, skipFirst, skipEnd, greater); });
}

int vfpd_FindMin2(const double *v, int first, int end, int skipFirst, int skipEnd)
{
    return dsp::guarded([&]() -> int { return search(v, first, end, skipFirst, skipEnd, less); });
}

int vfpd_FindMinMax(const double *v, int first, int end, int *maxIndex, int *minIndex)
{
    return dsp::guarded([&]() -> int {
        if (first > end || v == nullptr || maxIndex == nullptr || minIndex == nullptr)
            return 0;
        int start = first_candidate(v, first, end, 0, 0);
        if (start == end)
            start = first;
        int hi = start;
        int lo = start;
        for (int i = start + 1; i < end; ++i) {
            if (v[i] < v[lo])
                lo = i;
            else if (v[i] > v[hi])
                hi = i;
        }
        *maxIndex = hi;
        *minIndex = lo;
        return 1;
    });
}

// ---- Axes ------------------------------------------------------------------------------------

void vfpd_ExpandLinear(double *out, int n, double a, double b)
{
    return dsp::guarded([&] {
        if (n <= 0)
            return;
        out[0] = a;
        if (n < 2)
            return;
        const double step = (b - a) / (n - 1);
        for (int i = 1; i < n - 1; ++i)
            out[i] = i * step + a;
        out[n - 1] = b;
    });
}

void vfpd_ExpandLog(double *out, int n, double a, double b)
{
    return dsp::guarded([&] {
        if (n <= 0 || !(a > 0.0) || !(b > 0.0))
            return;
        out[0] = a;
        if (n < 2)
            return;
        const double la = std::log10(a);
        const double step = (std::log10(b) - la) / (n - 1);
        for (int i = 1; i < n - 1; ++i)
            out[i] = std::pow(10.0, i * step + la);
        out[n - 1] = b;
    });
}

// ---- Phase and display formats ---------------------------------------------------------------

void vfpd_UnwrapPhase(const dsp_complex *z, int first, int end, double *phase)
{
    return dsp::guarded([&] {
        if (first >= end)
            return;
        // Wrap count, kept as a double: a NaN or huge earlier phase must not overflow an int.
        double k = first > 1 ? std::trunc((phase[first - 1] - phase[0]) * kInvTwoPi) : 0.0;
        for (int i = first; i < end; ++i) {
            double p = k * kTwoPi + std::atan2(z[i].im, z[i].re);
            if (i > 0) {
                const double d = p - phase[i - 1];
                if (d < -kPi) {
                    p += kTwoPi;
                    k += 1.0;
                } else if (d > kPi) {
                    p -= kTwoPi;
                    k -= 1.0;
                }
            }
            phase[i] = p;
        }
    });
}

void vfpd_FormatBuffer(int format, const dsp_complex *z, double *out, int first, int end)
{
    return dsp::guarded([&] {
        if (format < 0 || format > 4)
            return;
        for (int i = first; i < end; ++i) {
            const double re = z[i].re;
            const double im = z[i].im;
            const double p = re * re + im * im;
            switch (format) {
            case 0:
                out[i] = 10.0 * std::log10(p);
                break;
            case 1:
                out[i] = std::sqrt(p);
                break;
            case 2:
                out[i] = std::atan2(im, re) * kDegPerRad;
                break;
            case 3: {
                const double r = std::sqrt(p);
                out[i] = r > 0.999998 ? 1000000.0 : (r + 1.0) / (1.0 - r);
                break;
            }
            default:
                out[i] = -10.0 * std::log10(p);
                break;
            }
        }
    });
}

// ---- Smoothing -------------------------------------------------------------------------------

int vfpd_Smooth(const double *in, double *out, int n, int first, int end, int aperture, int phase)
{
    return dsp::guarded([&]() -> int {
        int last = 0;
        const int go = smooth_args(n, first, end, aperture, &last);
        if (go != 1)
            return go;
        int written = 0;
        int prev_len = 0;
        double sum = 0.0;
        for (int i = first; i <= last; ++i) {
            const int half = half_width(i, n, aperture);
            if (i + half > last)
                break;
            const int len = 2 * half + 1;
            if (phase != 0) {
                out[i] = phase_mean(in, i - half, i + half);
            } else {
                if (len == prev_len) {
                    sum = sum - in[i - half - 1] + in[i + half];
                } else {
                    sum = 0.0;
                    for (int t = i - half; t <= i + half; ++t)
                        sum += in[t];
                }
                out[i] = sum / len;
            }
            prev_len = len;
            ++written;
        }
        return written;
    });
}

int vfpd_SmoothCpx(const dsp_complex *in, dsp_complex *out, int n, int first, int end, int aperture)
{
    return dsp::guarded([&]() -> int {
        int last = 0;
        const int go = smooth_args(n, first, end, aperture, &last);
        if (go != 1)
            return go;
        auto mag = [in](int t) { return std::hypot(in[t].re, in[t].im); };
        auto ang = [in](int t) { return std::atan2(in[t].im, in[t].re); };
        int written = 0;
        int prev_len = 0;
        double sum_m = 0.0;
        double sum_a = 0.0;
        for (int i = first; i <= last; ++i) {
            const int half = half_width(i, n, aperture);
            if (i + half > last)
                break;
            const int len = 2 * half + 1;
            if (len == prev_len) {
                sum_m = sum_m - mag(i - half - 1) + mag(i + half);
                sum_a = sum_a - ang(i - half - 1) + ang(i + half);
            } else {
                sum_m = 0.0;
                sum_a = 0.0;
                for (int t = i - half; t <= i + half; ++t) {
                    sum_m += mag(t);
                    sum_a += ang(t);
                }
            }
            const double inv = 1.0 / len;
            const double m = inv * sum_m;
            const double a = inv * sum_a;
            out[i] = {m * std::cos(a), m * std::sin(a)};
            prev_len = len;
            ++written;
        }
        return written;
    });
}

// ---- Circle centres --------------------------------------------------------------------------

void vfpd_CircleFit(const dsp_complex *p0, const dsp_complex *p1, const dsp_complex *p2,
                    const dsp_complex *p3, dsp_complex *centre, int first, int end)
{
    return dsp::guarded([&] {
        for (int i = first; i < end; ++i) {
            const Pt q0 = pt(p0[i]), q1 = pt(p1[i]), q2 = pt(p2[i]), q3 = pt(p3[i]);
            const double d1 = std::fabs(dot(minus(q1, q0), minus(q3, q2)));
            const double d2 = std::fabs(dot(minus(q2, q0), minus(q3, q1)));
            const double d3 = std::fabs(dot(minus(q3, q0), minus(q2, q1)));
            // Chords (q0, a) and (b, c), the pair closest to perpendicular; ties to the later one.
            Pt a = q3, b = q2, c = q1;
            if (d1 < d2 && d1 < d3) {
                a = q1;
                b = q2;
                c = q3;
            } else if (d2 < d3) {
                a = q2;
                b = q1;
                c = q3;
            }
            const Pt u = minus(a, q0);
            const Pt w = minus(c, b);
            double angle =
                std::acos(dot(u, w) / (std::hypot(u.x, u.y) * std::hypot(w.x, w.y))) * kDegPerRad;
            if (angle > 90.0)
                angle = 180.0 - angle;
            if (!(angle >= 10.0)) {
                centre[i] = p3[i];
                continue;
            }
            const double x1 = (q0.x + a.x) * 0.5, y1 = (q0.y + a.y) * 0.5;
            const double x2 = (b.x + c.x) * 0.5, y2 = (b.y + c.y) * 0.5;
            const double m1 = -1.0 / ((a.y - q0.y) / (a.x - q0.x));
            const double m2 = -1.0 / ((c.y - b.y) / (c.x - b.x));
            const double x = (y2 - y1 + x1 * m1 - x2 * m2) / (m1 - m2);
            centre[i] = {x, (x - x1) * m1 + y1};
        }
    });
}

// ---- Control word ----------------------------------------------------------------------------

unsigned get_fpscr(void)
{
    return dsp::guarded([&]() -> unsigned { return (t_control_word & ~kHostBits) | host_read(); });
}

unsigned set_fpscr(unsigned value)
{
    return dsp::guarded([&]() -> unsigned {
        const unsigned previous = get_fpscr();
        // Write the host register only when one of its bits changes, so saving and restoring
        // the word leaves a host state that was set elsewhere (FTZ without DAZ, say) exactly as
        // it was.
        if (((value ^ previous) & kHostBits) != 0)
            host_write(value);
        t_control_word = value;
        return previous;
    });
}

unsigned set_runfast(int on)
{
    return dsp::guarded([&]() -> unsigned {
        unsigned w = get_fpscr();
        w = on != 0 ? w | kFlushToZero | kDefaultNaN : w & ~(kFlushToZero | kDefaultNaN);
        set_fpscr(w);
        return w;
    });
}

int testASM(int a, int b)
{
    return dsp::guarded([&]() -> int {
        (void)a;
        return b | 0x38;
    });
}

}  // extern "C"
