// FIR filtering of 4096-sample real blocks with a carried state: dspd_fir against a plain
// direct-form loop, a vectorised direct loop (the same sums, four outputs per register) and an
// overlap-save convolution on FFTW; and the multi-stage resampler dsph_rsmp at ratios 1.5, 3 and
// 7.3 against libsoxr, in input samples per second, with both outputs' SNR on one test tone.
// After the Google Benchmark output tables give the ratios time(dsp) / time(peer).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif
#if defined(HAVE_FFTW3)
#include <fftw3.h>
#endif
#if defined(HAVE_SOXR)
#include <soxr.h>
#endif

#include "bench_util.h"
#include "dsp.h"

namespace {

// Measures block FIR filtering and resampling against peer implementations, after proving that the
// FIR peers compute the same thing. main registers the cases and runs check_peer on each FIR peer,
// so a disagreement aborts before anything is timed. Inputs come from fixed seeds, with seed 2 for
// the taps throughout, so separately built filters hold equal coefficients. Each timed case keeps
// its filter state across iterations, as a stream would. print_tables finds the times by case
// name, so registration and lookup must build the names alike. Resampling quality comes from
// separate runs on a continuous tone.
constexpr int kBlock = 4096;
constexpr int kTaps[] = {5, 31, 64, 255};
constexpr double kPi = 3.141592653589793;

std::vector<double> random_values(int n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::normal_distribution<double> normal;
    std::vector<double> v(n);
    for (double &x : v)
        x = normal(gen);
    return v;
}

// A real dsp_vector owned by the benchmark.
struct Vector {
    dsp_vector v;
    explicit Vector(const std::vector<double> &x = {})
    {
        dsp_init(&v);
        // With the default empty x this asks for zero points and the copy below does nothing; such
        // vectors serve as outputs and states for the library to fill.
        v.points = static_cast<int>(x.size());
        if (dsp_alloc(&v) != 0)
            std::abort();
        std::copy(x.begin(), x.end(), v.data);
    }
    ~Vector() { dsp_destroy(&v); }
    Vector(const Vector &) = delete;
    Vector &operator=(const Vector &) = delete;
};

// ---- FIR peers: each filters block after block, carrying the last m - 1 inputs ----

class DirectPeer {
public:
    // ext_ holds m - 1 past samples followed by the current block, 4 + 4096 = 4100 doubles for 5
    // taps, and starts as zeros. h needs at least one tap, since m - 1 is used as an offset.
    explicit DirectPeer(const std::vector<double> &h) : h_(h), ext_(h.size() - 1 + kBlock, 0.0) {}
    virtual ~DirectPeer() = default;
    DirectPeer(const DirectPeer &) = delete;
    DirectPeer &operator=(const DirectPeer &) = delete;

    void run(const double *x, double *y)
    {
        const int m = static_cast<int>(h_.size());
        std::memcpy(ext_.data() + m - 1, x, kBlock * sizeof(double));
        sums(y);
        // The last m - 1 inputs become the next call's history. This must follow sums, which still
        // reads the old history. For 5 taps, ext_[4096..4099] moves to ext_[0..3].
        std::memmove(ext_.data(), ext_.data() + kBlock, (m - 1) * sizeof(double));
    }

protected:
    // y[n] = sum over k of h[m-1-k] ext[n + k]: oldest sample first, from 0.
    virtual void sums(double *y) const = 0;
    std::vector<double> h_;
    std::vector<double> ext_;
};

// The plain loop, compiled with the project's flags.
class PlainDirect : public DirectPeer {
public:
    using DirectPeer::DirectPeer;

protected:
    void sums(double *y) const override
    {
        const int m = static_cast<int>(h_.size());
        const double *e = ext_.data(), *h = h_.data();
        for (int n = 0; n < kBlock; ++n) {
            double acc = 0.0;
            // For 5 taps, y[0] = h[4] e[0] + ... + h[0] e[4], where e[4] is the block's first
            // sample: the newest input meets h[0].
            for (int k = 0; k < m; ++k)
                acc += h[m - 1 - k] * e[n + k];
            y[n] = acc;
        }
    }
};

#if defined(__x86_64__)
// The same sums vectorised over outputs: 16 outputs per pass in four AVX accumulators (compiled
// for AVX2 whatever the build's instruction set, and run where the CPU has it).
class SimdDirect : public DirectPeer {
public:
    using DirectPeer::DirectPeer;

protected:
    __attribute__((target("avx2"))) void sums(double *y) const override
    {
        const int m = static_cast<int>(h_.size());
        const double *e = ext_.data(), *h = h_.data();
        int n = 0;
        // kBlock is a multiple of 16, so 256 passes cover it and no scalar tail follows. A block
        // size that is not a multiple would leave the last outputs unwritten.
        for (; n + 16 <= kBlock; n += 16) {
            __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
            for (int k = 0; k < m; ++k) {
                const __m256d c = _mm256_broadcast_sd(h + m - 1 - k);
                // p moves by one double per tap, so the loads must be the unaligned kind. The
                // furthest one, at n = 4080 and k = m - 1, ends at e[m + 4094], the last element
                // of ext_.
                const double *p = e + n + k;
                a0 = _mm256_add_pd(a0, _mm256_mul_pd(c, _mm256_loadu_pd(p)));
                a1 = _mm256_add_pd(a1, _mm256_mul_pd(c, _mm256_loadu_pd(p + 4)));
                a2 = _mm256_add_pd(a2, _mm256_mul_pd(c, _mm256_loadu_pd(p + 8)));
                a3 = _mm256_add_pd(a3, _mm256_mul_pd(c, _mm256_loadu_pd(p + 12)));
            }
            _mm256_storeu_pd(y + n, a0);
            _mm256_storeu_pd(y + n + 4, a1);
            _mm256_storeu_pd(y + n + 8, a2);
            _mm256_storeu_pd(y + n + 12, a3);
        }
    }
};
#endif

#if defined(HAVE_FFTW3)
// Overlap-save on FFTW's real transforms of length l: each segment of l samples (history
// included) gives l - m + 1 outputs.
class FftwOverlapSave {
public:
    FftwOverlapSave(const std::vector<double> &h, int l)
        : m_(static_cast<int>(h.size())), l_(l), ext_(h.size() - 1 + kBlock, 0.0)
    {
        in_ = fftw_alloc_real(l);
        out_ = fftw_alloc_real(l);
        spec_ = fftw_alloc_complex(l / 2 + 1);
        taps_ = fftw_alloc_complex(l / 2 + 1);
        // Planning with FFTW_MEASURE overwrites the buffers with trial transforms, so both plans
        // are made before any data goes in.
        fwd_ = fftw_plan_dft_r2c_1d(l, in_, spec_, FFTW_MEASURE);
        inv_ = fftw_plan_dft_c2r_1d(l, spec_, out_, FFTW_MEASURE);
        std::fill(in_, in_ + l, 0.0);
        // FFTW does not scale: a forward and an inverse transform together multiply by l. Dividing
        // the taps once here saves scaling each output in run.
        for (int i = 0; i < m_; ++i)
            in_[i] = h[i] / l;
        fftw_execute(fwd_);
        // fwd_ writes to spec_, which run reuses for each segment, so the taps' spectrum needs its
        // own copy.
        std::memcpy(taps_, spec_, (l / 2 + 1) * sizeof(fftw_complex));
    }
    ~FftwOverlapSave()
    {
        fftw_destroy_plan(fwd_);
        fftw_destroy_plan(inv_);
        fftw_free(in_);
        fftw_free(out_);
        fftw_free(spec_);
        fftw_free(taps_);
    }
    FftwOverlapSave(const FftwOverlapSave &) = delete;
    FftwOverlapSave &operator=(const FftwOverlapSave &) = delete;

    void run(const double *x, double *y)
    {
        // The circular product spoils the first m - 1 results of a segment and leaves step usable
        // ones. With m = 64 and l = 128, step is 65 and the block takes 64 segments, the last
        // starting at s = 4095.
        const int step = l_ - m_ + 1, total = m_ - 1 + kBlock;
        std::memcpy(ext_.data() + m_ - 1, x, kBlock * sizeof(double));
        for (int s = 0; s < kBlock; s += step) {
            // The last segment can run past the data. In that example have is 4159 - 4095 = 64,
            // and the other 64 inputs are zeroed so that nothing from the previous segment stays.
            const int have = std::min(l_, total - s);
            std::memcpy(in_, ext_.data() + s, have * sizeof(double));
            std::fill(in_ + have, in_ + l_, 0.0);
            fftw_execute(fwd_);
            // A real signal's spectrum is conjugate-symmetric, so l / 2 + 1 bins are enough. re
            // and im are both computed before either is stored, since each needs the old pair.
            for (int k = 0; k <= l_ / 2; ++k) {
                const double re = spec_[k][0] * taps_[k][0] - spec_[k][1] * taps_[k][1];
                const double im = spec_[k][0] * taps_[k][1] + spec_[k][1] * taps_[k][0];
                spec_[k][0] = re;
                spec_[k][1] = im;
            }
            fftw_execute(inv_);
            // Skips the m - 1 wrapped results. The min keeps the final copy inside y: one sample
            // when s = 4095.
            std::memcpy(y + s, out_ + m_ - 1, std::min(step, kBlock - s) * sizeof(double));
        }
        std::memmove(ext_.data(), ext_.data() + kBlock, (m_ - 1) * sizeof(double));
    }

private:
    int m_, l_;
    std::vector<double> ext_;
    double *in_, *out_;
    fftw_complex *spec_, *taps_;
    fftw_plan fwd_, inv_;
};
#endif

// Segment lengths tried for the FFTW overlap-save: powers of two from 2m to the one that
// takes the whole block at once.
std::vector<int> segment_lengths(int m)
{
    std::vector<int> ls;
    int l = 1;
    // Starting at 2m or above keeps the step l - m + 1 in FftwOverlapSave::run larger than m, so
    // each segment yields more outputs than it has history.
    while (l < 2 * m)
        l *= 2;
    // The bound admits the first power of two that holds kBlock + m - 1 samples and stops there.
    // For 64 taps the lengths run from 128 to 8192, since 8192 holds 4159 samples and 16384
    // exceeds 8318.
    for (; l < 2 * (kBlock + m - 1); l *= 2)
        ls.push_back(l);
    return ls;
}

// Every peer must compute what dspd_fir computes: checked once on two consecutive blocks.
template <class Peer>
void check_peer(Peer &peer, int m, const char *what)
{
    // The peer must have been built from these same taps and not yet run, because the state on the
    // library's side starts empty.
    const std::vector<double> h = random_values(m, 2);
    Vector coef(h), out, state;
    std::vector<double> y(kBlock);
    double worst = 0, scale = 0;
    // The second block is the one with real inputs behind it, so it shows whether the history is
    // carried over correctly.
    for (unsigned b = 0; b < 2; ++b) {
        Vector x(random_values(kBlock, 10 + b));
        if (dspd_fir(&x.v, &out.v, &coef.v, &state.v) != 0)
            std::abort();
        peer.run(x.v.data, y.data());
        for (int i = 0; i < kBlock; ++i) {
            worst = std::max(worst, std::fabs(y[i] - out.v.data[i]));
            scale = std::max(scale, std::fabs(out.v.data[i]));
        }
    }
    // The bound is relative to the largest output: transforms and direct sums round differently,
    // so exact equality cannot be asked for.
    if (worst > 1e-12 * scale) {
        std::fprintf(stderr, "%s with %d taps disagrees with dspd_fir: %g\n", what, m, worst);
        std::abort();
    }
}

void bm_dsp_fir(benchmark::State &st, int m)
{
    // The seeds match those in bm_peer, so both sides filter the same input with the same taps.
    Vector x(random_values(kBlock, 1)), coef(random_values(m, 2)), out, state;
    for (auto _ : st) {
        if (dspd_fir(&x.v, &out.v, &coef.v, &state.v) != 0)
            st.SkipWithError("dspd_fir failed");
        benchmark::DoNotOptimize(out.v.data);
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * kBlock);
}

template <class Peer, class... Args>
void bm_peer(benchmark::State &st, int m, Args... args)
{
    const std::vector<double> x = random_values(kBlock, 1);
    // Built before the loop, so buffers and FFTW plans are not timed. args is empty for the direct
    // peers and holds the segment length for FftwOverlapSave.
    Peer peer(random_values(m, 2), args...);
    std::vector<double> y(kBlock);
    for (auto _ : st) {
        peer.run(x.data(), y.data());
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * kBlock);
}

// ---- resampling at ratios 1.5, 3 and 7.3 ----

// 1.5: the fractional stage alone (b = 1.5); 3: one octave and b = 1.5; 7.3: two octaves and
// b = 1.825.
constexpr double kRatios[] = {1.5, 3.0, 7.3};
constexpr double kToneOut = 0.05;  // cycles per output sample
constexpr double kTonePhase = 0.3;

// first is the index of the block's first sample in the whole stream. Passing b * kBlock for block
// b joins consecutive blocks without a phase jump. The input frequency is kToneOut / ratio, so
// 0.05 / 3 = 0.0167 cycles per sample at ratio 3.
std::vector<double> tone_block(double ratio, long long first, int n)
{
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = std::cos(2 * kPi * (kToneOut / ratio) * static_cast<double>(first + i) + kTonePhase);
    return x;
}

// SNR of y against the ideal resampled tone cos(2 pi f m R + phase - theta), with the delay
// theta fitted by least squares (the resamplers' delays differ), and the SINAD with the
// amplitude fitted too. The first `skip` outputs (start-up transient) are left out.
struct ToneFigures {
    // A gain error lowers snr_db but not sinad_db; delay is in input samples.
    double snr_db, sinad_db, delay;
};

ToneFigures tone_figures(double ratio, const std::vector<double> &y, int skip)
{
    const double f = kToneOut / ratio;
    double cc = 0, ss = 0, cs = 0, yc = 0, ys = 0;
    for (size_t m = skip; m < y.size(); ++m) {
        const double a = 2 * kPi * f * ratio * static_cast<double>(m) + kTonePhase;
        cc += std::cos(a) * std::cos(a);
        ss += std::sin(a) * std::sin(a);
        cs += std::cos(a) * std::sin(a);
        yc += y[m] * std::cos(a);
        ys += y[m] * std::sin(a);
    }
    // Solves the 2-by-2 normal equations for y = ac cos(a) + as sin(a), which is the same as amp
    // cos(a - theta). The sums need enough outputs after skip, or det is zero.
    const double det = cc * ss - cs * cs;
    const double ac = (yc * ss - ys * cs) / det, as = (ys * cc - yc * cs) / det;
    const double theta = std::atan2(as, ac), amp = std::hypot(ac, as);
    double sig = 0, err = 0, err_fit = 0;
    for (size_t m = skip; m < y.size(); ++m) {
        const double a = 2 * kPi * f * ratio * static_cast<double>(m) + kTonePhase - theta;
        sig += std::cos(a) * std::cos(a);
        err += std::pow(y[m] - std::cos(a), 2);
        err_fit += std::pow(y[m] - amp * std::cos(a), 2);
    }
    // theta lies within half a turn, so the delay is known only up to whole tone periods. At ratio
    // 3 a period is 60 input samples and the result falls between -30 and 30.
    return {10 * std::log10(sig / err), 10 * std::log10(amp * amp * sig / err_fit),
            theta / (2 * kPi * f)};
}

struct DspResampler {
    double ratio;
    dsph_rsmp_coef coef;
    dsph_rsmp_state state;
    Vector in, out, work;
    explicit DspResampler(double r) : ratio(r)
    {
        // The order matters: the state is reset from coefficients already set up for this ratio,
        // and the || chain stops at the first failing step.
        dsph_rsmp_coef_init(&coef);
        dsph_rsmp_state_init(&state);
        if (dsph_rsmp_coef_alloc(&coef, 0) != 0 || dsph_rsmp_coef_setup(&coef, ratio, 0, 0) != 0 ||
            dsph_rsmp_state_reset(&coef, &state) != 0)
            std::abort();
    }
    ~DspResampler()
    {
        dsph_rsmp_state_destroy(&state);
        dsph_rsmp_coef_destroy(&coef);
    }
    DspResampler(const DspResampler &) = delete;
    DspResampler &operator=(const DspResampler &) = delete;

    // Resamples one block; returns the number of outputs, left in out.v.
    int block(const std::vector<double> &x)
    {
        in.v.points = static_cast<int>(x.size());
        if (dsp_alloc(&in.v) != 0)
            std::abort();
        std::copy(x.begin(), x.end(), in.v.data);
        // Set before each call, because the previous one left its own output count here. At ratio
        // 7.3 a full block asks for 561 + 4 = 565 points.
        out.v.points = static_cast<int>(static_cast<double>(x.size()) / ratio) + 4;
        if (dsph_rsmp(&in.v, &out.v, &work.v, &coef, &state) != 0)
            std::abort();
        return out.v.points;
    }
};

ToneFigures dsp_tone(double ratio)
{
    // Needs a new resampler and consecutive blocks, because tone_figures counts outputs from the
    // start of the stream. The 24 blocks hold 98304 inputs, about 32768 outputs at ratio 3, and
    // the first 64 outputs are skipped.
    DspResampler r(ratio);
    std::vector<double> y;
    for (int b = 0; b < 24; ++b) {
        const int n = r.block(tone_block(ratio, static_cast<long long>(b) * kBlock, kBlock));
        y.insert(y.end(), r.out.v.data, r.out.v.data + n);
    }
    return tone_figures(ratio, y, 64);
}

void bm_dsp_rsmp(benchmark::State &st, double ratio)
{
    DspResampler r(ratio);
    const std::vector<double> x = tone_block(ratio, 0, kBlock);
    for (auto _ : st) {
        benchmark::DoNotOptimize(r.block(x));
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * kBlock);
    // The timed loop repeats one block, so its tone breaks at the block edges and cannot be
    // judged. The figures come from a separate continuous run, outside the timing.
    const ToneFigures t = dsp_tone(ratio);
    st.counters["snr_dB"] = t.snr_db;
    st.counters["sinad_dB"] = t.sinad_db;
}

#if defined(HAVE_SOXR)
struct Soxr {
    soxr_t s;
    Soxr(unsigned long recipe, double ratio)
    {
        soxr_error_t err = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
        const soxr_quality_spec_t q = soxr_quality_spec(recipe, 0);
        const soxr_runtime_spec_t rt = soxr_runtime_spec(1);
        // An input rate of ratio against an output rate of 1 gives ratio the same meaning as in
        // DspResampler: above 1, fewer samples come out than go in.
        s = soxr_create(ratio, 1.0, 1, &err, &io, &q, &rt);
        if (err != nullptr)
            std::abort();
    }
    ~Soxr() { soxr_delete(s); }
    Soxr(const Soxr &) = delete;
    Soxr &operator=(const Soxr &) = delete;
    size_t block(const double *x, double *y, size_t capacity)
    {
        size_t idone = 0, odone = 0;
        // Input left unread would be lost, since the next call passes a new block, and the tone
        // would jump. A partial read therefore aborts.
        if (soxr_process(s, x, kBlock, &idone, y, capacity, &odone) != nullptr || idone != kBlock)
            std::abort();
        return odone;
    }
};

ToneFigures soxr_tone(unsigned long recipe, double ratio)
{
    Soxr r(recipe, ratio);
    std::vector<double> y, out(kBlock);
    for (int b = 0; b < 24; ++b) {
        const std::vector<double> x = tone_block(ratio, static_cast<long long>(b) * kBlock, kBlock);
        const size_t n = r.block(x.data(), out.data(), out.size());
        y.insert(y.end(), out.begin(), out.begin() + static_cast<long>(n));
    }
    // The stream is not flushed, so samples still inside the resampler are simply absent from y
    // and its end has no fade-out to spoil the fit.
    return tone_figures(ratio, y, 256);
}

void bm_soxr_rsmp(benchmark::State &st, unsigned long recipe, double ratio)
{
    Soxr r(recipe, ratio);
    const std::vector<double> x = tone_block(ratio, 0, kBlock);
    std::vector<double> y(kBlock);
    for (auto _ : st) {
        benchmark::DoNotOptimize(r.block(x.data(), y.data(), y.size()));
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * kBlock);
    const ToneFigures t = soxr_tone(recipe, ratio);
    st.counters["snr_dB"] = t.snr_db;
    st.counters["sinad_dB"] = t.sinad_db;
}
#endif

std::string rsmp_name(double ratio, const char *who)
{
    char text[48];
    // %g drops trailing zeros, so ratio 3.0 gives "rsmp3/dsph_rsmp".
    std::snprintf(text, sizeof text, "rsmp%g/%s", ratio, who);
    return text;
}

// ---- reporting ----

std::string name(const std::string &what, int m) { return what + "/" + std::to_string(m); }

void print_tables(const benchutil::TimesReporter &rep)
{
    auto t = [&](const std::string &key) { return rep.time(key); };
    using benchutil::ratio;
    std::printf("\ndspd_fir on %d-sample real blocks (ns per block) and time(dsp)/time(peer)\n",
                kBlock);
    std::printf("%5s %9s %9s %9s %13s %12s %7s %7s %9s %9s\n", "taps", "dsp", "plain", "simd",
                "fftw(1 seg)", "fftw(best)", "/plain", "/simd", "/fftw1", "/fftwbest");
    for (int m : kTaps) {
        const double d = t(name("fir/dsp", m)), p = t(name("fir/plain", m)),
                     s = t(name("fir/simd", m));
        const std::vector<int> ls = segment_lengths(m);
        // The last length is 8192 for each count in kTaps, enough to take the whole block in one
        // segment.
        const double one = t(name("fir/fftw/" + std::to_string(ls.back()), m));
        double best = 0;
        int best_l = 0;
        for (int l : ls) {
            const double v = t(name("fir/fftw/" + std::to_string(l), m));
            // best == 0 means no time has been taken yet; lengths without a positive time are
            // passed over.
            if (v > 0 && (best == 0 || v < best)) {
                best = v;
                best_l = l;
            }
        }
        std::printf("%5d %9.0f %9.0f %9.0f %13.0f %7.0f@%-4d %7.2f %7.2f %9.2f %9.2f\n", m, d, p, s,
                    one, best, best_l, ratio(d, p), ratio(d, s), ratio(d, one), ratio(d, best));
    }
    std::printf("\ndsph_rsmp on %d-sample real blocks (ns per block) against libsoxr HQ\n", kBlock);
    std::printf("%6s %10s %10s %10s\n", "ratio", "dsph_rsmp", "soxr HQ", "dsp/soxr");
    for (double r : kRatios) {
        const double d = t(rsmp_name(r, "dsph_rsmp")), s = t(rsmp_name(r, "soxr_hq"));
        std::printf("%6g %10.0f %10.0f %10.2f\n", r, d, s, ratio(d, s));
    }
}

}  // namespace

int main(int argc, char **argv)
{
    for (int m : kTaps) {
        benchmark::RegisterBenchmark(name("fir/dsp", m).c_str(), bm_dsp_fir, m);
        benchmark::RegisterBenchmark(name("fir/plain", m).c_str(), bm_peer<PlainDirect>, m);
        {
            PlainDirect p(random_values(m, 2));
            check_peer(p, m, "plain loop");
        }
#if defined(__x86_64__)
        // The class is compiled for AVX2 in any x86-64 build, so this test must guard the check as
        // well as the registration: a CPU without AVX2 would fault on either.
        if (__builtin_cpu_supports("avx2")) {
            benchmark::RegisterBenchmark(name("fir/simd", m).c_str(), bm_peer<SimdDirect>, m);
            SimdDirect p(random_values(m, 2));
            check_peer(p, m, "vectorised loop");
        }
#endif
#if defined(HAVE_FFTW3)
        for (int l : segment_lengths(m)) {
            benchmark::RegisterBenchmark(name("fir/fftw/" + std::to_string(l), m).c_str(),
                                         bm_peer<FftwOverlapSave, int>, m, l);
            FftwOverlapSave p(random_values(m, 2), l);
            check_peer(p, m, "FFTW overlap-save");
        }
#endif
    }
    for (double r : kRatios) {
        benchmark::RegisterBenchmark(rsmp_name(r, "dsph_rsmp").c_str(), bm_dsp_rsmp, r);
#if defined(HAVE_SOXR)
        benchmark::RegisterBenchmark(rsmp_name(r, "soxr_hq").c_str(), bm_soxr_rsmp, SOXR_HQ, r);
        // These two recipes run at one ratio only and show up in the Google Benchmark output, not
        // in the ratio table.
        if (r == 3.0) {
            benchmark::RegisterBenchmark(rsmp_name(r, "soxr_mq").c_str(), bm_soxr_rsmp, SOXR_MQ, r);
            benchmark::RegisterBenchmark(rsmp_name(r, "soxr_lq").c_str(), bm_soxr_rsmp, SOXR_LQ, r);
        }
#endif
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchutil::TimesReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    print_tables(rep);
    // Computed afresh, so this line is printed even when a command-line filter leaves the
    // resampler cases out.
    const ToneFigures ours = dsp_tone(3.0);
    std::printf("\ndsph_rsmp ratio 3, tone at %.2f of the output rate: SNR %.1f dB, SINAD %.1f dB,"
                " delay %+.2f input samples\n",
                kToneOut, ours.snr_db, ours.sinad_db, ours.delay * 1.0);
#if defined(HAVE_SOXR)
    for (auto [label, recipe] : {std::pair<const char *, unsigned long>{"HQ", SOXR_HQ},
                                 {"MQ", SOXR_MQ},
                                 {"LQ", SOXR_LQ}}) {
        const ToneFigures s = soxr_tone(recipe, 3.0);
        std::printf("libsoxr %s, same tone: SNR %.1f dB, SINAD %.1f dB\n", label, s.snr_db,
                    s.sinad_db);
    }
#endif
    benchmark::Shutdown();
#if defined(HAVE_FFTW3)
    // FFTW's plans become invalid here. Each FftwOverlapSave was local to a case or to the loop
    // above, so its plans are already destroyed.
    fftw_cleanup();
#endif
    dsp_free_internal();
    return 0;
}
