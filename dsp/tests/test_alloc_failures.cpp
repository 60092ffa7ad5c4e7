// Allocation failures in every family that keeps library-owned vectors. Each scenario is a
// short run of exports; it is repeated with the k-th allocation failing, for every k it makes
// from cold caches, and then once more with the allocator healthy: that run must succeed and
// give the result of an undisturbed one, whatever state the failure left the caches in.
// Only exports are used, so the sweep holds whatever the internals become.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "dsp.h"
#include "test_util.h"

using dsptest::Vec;

namespace {

// Allocator hooks that behave as the C heap except for the fail_at-th call (1-based), which
// leaves the vector without storage; calls counts every alloc and realloc.
class FailAt {
public:
    explicit FailAt(int fail_at) : fail_at_(fail_at)
    {
        self_ = this;
        dsp_lib_alloc(&on_alloc, &a_);
        dsp_lib_realloc(&on_realloc, &r_);
        dsp_lib_free(&on_free, &f_);
    }
    ~FailAt()
    {
        dsp_lib_alloc(a_, nullptr);
        dsp_lib_realloc(r_, nullptr);
        dsp_lib_free(f_, nullptr);
        self_ = nullptr;
    }
    FailAt(const FailAt &) = delete;
    FailAt &operator=(const FailAt &) = delete;

    int calls = 0;
    bool failed = false;
    // While set, allocations are neither counted nor failed (a scenario's inputs).
    static inline bool paused = false;

private:
    static size_t bytes(const dsp_vector *v)
    {
        size_t n = v->points > 0 ? static_cast<size_t>(v->points) : 0;
        return (v->complex ? 2 * n : n) * sizeof(double);
    }
    static bool fail_now()
    {
        if (paused)
            return false;
        if (++self_->calls != self_->fail_at_)
            return false;
        self_->failed = true;
        return true;
    }
    static void on_alloc(dsp_vector *v)
    {
        if (v->allocated > 0)
            std::free(v->data);
        v->data = fail_now() ? nullptr : static_cast<double *>(std::malloc(bytes(v)));
    }
    static void on_realloc(dsp_vector *v, int, int)
    {
        if (fail_now()) {
            std::free(v->data);
            v->data = nullptr;
            return;
        }
        v->data = static_cast<double *>(std::realloc(v->data, bytes(v)));
    }
    static void on_free(dsp_vector *v) { std::free(v->data); }

    int fail_at_;
    static inline FailAt *self_ = nullptr;
    dsp_alloc_hook a_ = nullptr;
    dsp_realloc_hook r_ = nullptr;
    dsp_free_hook f_ = nullptr;
};

// A scenario appends the doubles of its results to out and returns true when every call
// returned 0. Its vectors are its own, created and destroyed inside.
using Scenario = std::function<bool(std::vector<double> &out)>;

void take(std::vector<double> &out, const Vec &v)
{
    // Storage lost in a failed call, or a count the scenario set for a call that did not run
    // (out->points on entry of dsph_rsmp) beyond the storage.
    const long long need = static_cast<long long>(v->points) * (v->complex ? 2 : 1);
    if (v->data == nullptr || need > v->allocated) {
        out.push_back(v->points);
        return;
    }
    const std::vector<double> x = v.values();
    out.insert(out.end(), x.begin(), x.end());
    out.push_back(v->delta);
}

// An input of a scenario, made outside the injected failures.
Vec ramp(int n, bool cplx, double scale = 1.0)
{
    FailAt::paused = true;
    struct Resume {
        ~Resume() { FailAt::paused = false; }
    } resume;
    std::vector<std::complex<double>> z(n);
    for (int i = 0; i < n; ++i)
        z[i] = {(std::sin(0.37 * i) + 0.01 * i) * scale, cplx ? std::cos(0.11 * i) * scale : 0.0};
    if (cplx)
        return Vec::cplx(z);
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = z[i].real();
    return Vec::real(x);
}

// Runs scenario from cold caches once for reference, then with each of its allocations failing
// in turn; after each failure the scenario must run cleanly again and match the reference.
void sweep(const Scenario &scenario)
{
    dsp_free_internal();
    std::vector<double> want;
    int total = 0;
    {
        FailAt count(0);
        ASSERT_TRUE(scenario(want)) << "the scenario fails without an injected failure";
        total = count.calls;
    }
    ASSERT_GT(total, 0);
    double scale = 0.0;
    for (double x : want)
        scale = std::fmax(scale, std::fabs(x));
    for (int k = 1; k <= total; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(total) +
                     " failed");
        dsp_free_internal();
        {
            FailAt fail(k);
            std::vector<double> ignored;
            EXPECT_FALSE(scenario(ignored));
            EXPECT_TRUE(fail.failed);
        }
        std::vector<double> got;
        ASSERT_TRUE(scenario(got));
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_NEAR(got[i], want[i], 1e-12 * scale) << "double " << i;
    }
    dsp_free_internal();
}

TEST(AllocationFailures, Filters)
{
    sweep([](std::vector<double> &out) {
        bool ok = true;
        // Direct form and both FFT paths, each with a state; then in place (the work vector).
        for (int taps : {5, 64}) {
            for (bool cplx : {false, true}) {
                Vec in = ramp(300, cplx), y, state;
                Vec coef = ramp(taps, false, 0.1);
                ok = ok && dspd_fir(in.get(), y.get(), coef.get(), state.get()) == 0;
                ok = ok && dspd_fir(in.get(), in.get(), coef.get(), state.get()) == 0;
                take(out, y);
                take(out, in);
                take(out, state);
            }
        }
        // A symmetric filter longer than the direct limit (the full-response vector).
        Vec in = ramp(200, false), y, half = ramp(40, false, 0.05);
        ok = ok && dspd_sfir(in.get(), y.get(), half.get(), 1, 0, nullptr) == 0;
        take(out, y);
        // The recursive filter on its shared state, real then complex, and in place. The state
        // carries memory from call to call: a run of zeros first brings it to nothing
        // (0.5^200) whatever an earlier, failed run left in it, so that runs compare.
        Vec hr = ramp(50, false), hc = ramp(50, true), zr = ramp(400, false, 0.0), yr, yc, flush;
        Vec zc = ramp(400, true, 0.0);
        ok = ok && dspd_hwfilt(zr.get(), flush.get(), 0, nullptr) == 0;
        ok = ok && dspd_hwfilt(hr.get(), yr.get(), 0, nullptr) == 0;
        ok = ok && dspd_hwfilt(zc.get(), flush.get(), 0, nullptr) == 0;
        ok = ok && dspd_hwfilt(hc.get(), yc.get(), 0, nullptr) == 0;
        ok = ok && dspd_hwfilt(zr.get(), flush.get(), 0, nullptr) == 0;
        ok = ok && dspi_hwfilt(hr.get(), 0) == 0;
        take(out, yr);
        take(out, yc);
        take(out, hr);
        // Decimation and the polyphase resampler (its cached phase table).
        Vec d, ds, r, rs;
        ok = ok && dspd_deci(in.get(), d.get(), 3, ds.get()) == 0;
        r->points = 500;
        ok = ok && dspd_rsmp2(in.get(), r.get(), 1, 2, 0.45, rs.get()) == 0;
        take(out, d);
        take(out, r);
        take(out, rs);
        return ok;
    });
}

TEST(AllocationFailures, Resamplers)
{
    sweep([](std::vector<double> &out) {
        bool ok = true;
        for (double ratio : {3.0, 0.7}) {
            dsph_rsmp_coef coef;
            dsph_rsmp_state state;
            dsph_rsmp_coef_init(&coef);
            dsph_rsmp_state_init(&state);
            ok = ok && dsph_rsmp_coef_alloc(&coef, 0) == 0;
            ok = ok && dsph_rsmp_coef_setup(&coef, ratio, 0, 0) == 0;
            ok = ok && dsph_rsmp_state_alloc(&coef, &state, 0) == 0;
            ok = ok && dsph_rsmp_state_reset(&coef, &state) == 0;
            Vec in = ramp(400, false), y, work;
            for (int block = 0; block < 2; ++block) {
                y->points = 700;
                ok = ok && dsph_rsmp(in.get(), y.get(), work.get(), &coef, &state) == 0;
                take(out, y);
            }
            y->points = 700;
            ok = ok && dsph_rsmp(in.get(), y.get(), nullptr, &coef, nullptr) == 0;
            take(out, y);
            dsph_rsmp_state_destroy(&state);
            dsph_rsmp_coef_destroy(&coef);
        }
        return ok;
    });
}

TEST(AllocationFailures, Transforms)
{
    sweep([](std::vector<double> &out) {
        bool ok = true;
        Vec c = ramp(256, true), r = ramp(128, false), a = ramp(100, true), b = ramp(99, false);
        Vec d = ramp(64, false), h = ramp(50, false);
        ok = ok && dspi_fft(c.get(), 0) == 0 && dspi_fft(c.get(), 1) == 0;
        ok = ok && dspi_rfft(r.get()) == 0;
        take(out, r);
        ok = ok && dspi_irfft(r.get()) == 0;
        ok = ok && dspi_dft(a.get(), 0) == 0;
        ok = ok && dspi_rdft(b.get()) == 0 && dspi_orecon(b.get(), 1) == 0;
        ok = ok && dspi_dct(d.get(), DSP_DCT_SCALED) == 0;
        ok = ok && dspi_hilbert(h.get()) == 0;
        for (const Vec *v : {&c, &r, &a, &b, &d, &h})
            take(out, *v);
        return ok;
    });
}

TEST(AllocationFailures, Windows)
{
    sweep([](std::vector<double> &out) {
        bool ok = true;
        for (int id : {2, 9, 14, 20}) {
            Vec w = ramp(101, false);
            ok = ok && dspi_window(w.get(), id, DSP_WNORM_RMS) == 0;
            double scale = 0.0, enbw = 0.0;
            ok = ok && dsp_window_scale(&scale, id, DSP_WNORM_MEAN, 101) == 0;
            ok = ok && dsp_window_enbw(&enbw, id, 101) == 0;
            take(out, w);
            out.push_back(scale);
            out.push_back(enbw);
        }
        Vec k = ramp(64, false);
        ok = ok && dspi_window_kaiser(k.get(), 7.5, DSP_WNORM_PEAK) == 0;
        take(out, k);
        return ok;
    });
}

TEST(AllocationFailures, Spectra)
{
    sweep([](std::vector<double> &out) {
        bool ok = true;
        Vec r = ramp(200, false), c = ramp(150, true), sr, sc, sd, back;
        ok = ok && dsph_fft(r.get(), sr.get(), 256, 1.0, 2, 0) == 0;
        ok = ok && dsph_fft(c.get(), sc.get(), 0, 0.8, 9, 0) == 0;
        ok = ok && dsph_dft(r.get(), sd.get(), 14, 0) == 0;
        ok = ok && dsph_fft(sr.get(), back.get(), 0, 1.0, 0, DSPH_INVERSE) == 0;
        for (const Vec *v : {&sr, &sc, &sd, &back})
            take(out, *v);
        std::vector<double> raw(2 * 60, 0.25), spectrum(2 * 60, 0.0);
        ok = ok && cf_dsph_fft(raw.data(), spectrum.data(), 60, 1, 1.0, 3, 0) == 0;
        out.insert(out.end(), spectrum.begin(), spectrum.end());
        return ok;
    });
}

TEST(AllocationFailures, Files)
{
    std::FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    Vec z = ramp(77, true), x = ramp(33, false);
    ASSERT_EQ(dspf_fwrite(z.get(), f), 0);
    ASSERT_EQ(dspf_fwrite2(x.get(), f, DSPF_TEXT), 0);
    sweep([f](std::vector<double> &out) {
        std::rewind(f);
        Vec a, b;
        const bool ok = dspf_fread(a.get(), f) == 1 && dspf_fread(b.get(), f) == 1;
        take(out, a);
        take(out, b);
        return ok;
    });
    std::fclose(f);
}

}  // namespace
