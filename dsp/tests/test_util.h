// Test helpers: an owning vector wrapper and allocator hooks that fail or count.
#ifndef DSP_TEST_UTIL_H
#define DSP_TEST_UTIL_H

#include <complex>
#include <cstdlib>
#include <initializer_list>
#include <utility>
#include <vector>

#include "dsp.h"

namespace dsptest {

// A dsp_vector destroyed at scope end.
class Vec {
public:
    // The record starts out empty and owns nothing, so the destructor is valid even if no
    // allocation follows.
    Vec() { dsp_init(&v_); }
    ~Vec() { dsp_destroy(&v_); }
    // The whole record is taken over and the source is initialised again, so that just one of the
    // two objects still refers to the block when both are destroyed.
    Vec(Vec &&o) noexcept : v_(o.v_) { dsp_init(&o.v_); }
    Vec &operator=(Vec &&o) noexcept
    {
        // After the swap the source holds this object's former block and releases it in its own
        // destructor, so nothing is destroyed here.
        std::swap(v_, o.v_);
        return *this;
    }
    Vec(const Vec &) = delete;
    Vec &operator=(const Vec &) = delete;

    static Vec real(const std::vector<double> &x)
    {
        Vec r;
        r.v_.points = static_cast<int>(x.size());
        // If the allocation fails, the samples are skipped and the vector is still returned with
        // points set, so a test that provokes failure must look at allocated before it reads any
        // sample.
        if (dsp_alloc(&r.v_) == 0)
            for (size_t i = 0; i < x.size(); ++i)
                r.v_.data[i] = x[i];
        return r;
    }
    static Vec cplx(const std::vector<std::complex<double>> &z)
    {
        Vec r;
        r.v_.points = static_cast<int>(z.size());
        r.v_.complex = 1;
        if (dsp_alloc(&r.v_) == 0)
            for (size_t i = 0; i < z.size(); ++i) {
                // Complex points are interleaved: point 1 has its real part in data[2] and its
                // imaginary part in data[3].
                r.v_.data[2 * i] = z[i].real();
                r.v_.data[2 * i + 1] = z[i].imag();
            }
        return r;
    }

    dsp_vector *get() { return &v_; }
    const dsp_vector *get() const { return &v_; }
    dsp_vector *operator->() { return &v_; }
    const dsp_vector *operator->() const { return &v_; }

    // All doubles of the vector (2 per complex point).
    std::vector<double> values() const
    {
        // A negative count reads as empty. For a positive count data must hold that many points,
        // because the copy below does not test it for null.
        size_t n = v_.points > 0 ? static_cast<size_t>(v_.points) : 0;
        if (v_.complex)
            n *= 2;
        return std::vector<double>(v_.data, v_.data + n);
    }
    // The index counts points, not doubles, and is not checked. A real vector yields an imaginary
    // part of 0.
    std::complex<double> at(int i) const
    {
        return v_.complex ? std::complex<double>(v_.data[2 * i], v_.data[2 * i + 1])
                          : std::complex<double>(v_.data[i], 0.0);
    }

private:
    dsp_vector v_;
};

// Allocator hooks that make every allocation fail while in scope.
class FailingAllocator {
public:
    FailingAllocator()
    {
        // The second argument receives the hook that was installed before, which the destructor
        // puts back. Nested scopes must therefore end in reverse order.
        dsp_lib_alloc(&fail_alloc, &a_);
        dsp_lib_realloc(&fail_realloc, &r_);
    }
    ~FailingAllocator()
    {
        dsp_lib_alloc(a_, nullptr);
        dsp_lib_realloc(r_, nullptr);
    }
    FailingAllocator(const FailingAllocator &) = delete;
    FailingAllocator &operator=(const FailingAllocator &) = delete;

private:
    static void fail_alloc(dsp_vector *v)
    {
        // A positive allocated marks a block the vector owns; a borrowed one stays with its owner.
        if (v->allocated > 0)
            std::free(v->data);
        // A null data after the hook is what the tests expect dsp_alloc and dsp_realloc to report
        // as -1.
        v->data = nullptr;
    }
    static void fail_realloc(dsp_vector *v, int, int)
    {
        if (v->allocated > 0)
            std::free(v->data);
        v->data = nullptr;
    }
    dsp_alloc_hook a_ = nullptr;
    dsp_realloc_hook r_ = nullptr;
};

// Allocator hooks that count calls and otherwise behave as the C heap.
class CountingAllocator {
public:
    CountingAllocator()
    {
        // The hooks receive no context argument and find the counters through self_, so it is set
        // before they are installed and cleared after they are removed. Only one instance may be
        // in use at a time.
        self_ = this;
        dsp_lib_alloc(&on_alloc, &a_);
        dsp_lib_realloc(&on_realloc, &r_);
        dsp_lib_free(&on_free, &f_);
    }
    ~CountingAllocator()
    {
        dsp_lib_alloc(a_, nullptr);
        dsp_lib_realloc(r_, nullptr);
        dsp_lib_free(f_, nullptr);
        self_ = nullptr;
    }
    CountingAllocator(const CountingAllocator &) = delete;
    CountingAllocator &operator=(const CountingAllocator &) = delete;

    int allocs = 0, reallocs = 0, frees = 0;
    int calls() const { return allocs + reallocs; }

private:
    static size_t bytes(const dsp_vector *v)
    {
        // The size comes from the record's current fields: 3 real points take 3 doubles, 3 complex
        // points take 6.
        size_t n = v->points > 0 ? static_cast<size_t>(v->points) : 0;
        return (v->complex ? 2 * n : n) * sizeof(double);
    }
    static void on_alloc(dsp_vector *v)
    {
        ++self_->allocs;
        if (v->allocated > 0)
            std::free(v->data);
        v->data = static_cast<double *>(std::malloc(bytes(v)));
    }
    static void on_realloc(dsp_vector *v, int, int)
    {
        ++self_->reallocs;
        // The two integers are ignored, since points already holds the new count. The data pointer
        // must be null or come from the C heap, as std::realloc requires.
        v->data = static_cast<double *>(std::realloc(v->data, bytes(v)));
    }
    static void on_free(dsp_vector *v)
    {
        ++self_->frees;
        std::free(v->data);
    }
    static inline CountingAllocator *self_ = nullptr;
    dsp_alloc_hook a_ = nullptr;
    dsp_realloc_hook r_ = nullptr;
    dsp_free_hook f_ = nullptr;
};

}  // namespace dsptest

#endif
