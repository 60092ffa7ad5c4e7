// Helpers for the filter and resampler tests: reproducible signals, block-by-block runs with
// one state, and comparisons of whole outputs.
#ifndef DSP_BLOCK_UTIL_H
#define DSP_BLOCK_UTIL_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dsp.h"
#include "test_util.h"

namespace dsptest {

// n normal samples (complex: independent parts) from a fixed seed.
inline Vec noise(int n, bool complex, unsigned seed)
{
    std::mt19937 gen(seed);
    std::normal_distribution<double> normal;
    if (complex) {
        std::vector<std::complex<double>> z(n);
        for (auto &s : z)
            s = {normal(gen), normal(gen)};
        return Vec::cplx(z);
    }
    std::vector<double> x(n);
    for (auto &s : x)
        s = normal(gen);
    return Vec::real(x);
}

// One call of a filter on one block: (in, out, state) -> return code.
using BlockFn = std::function<int(const dsp_vector *, dsp_vector *, dsp_vector *)>;

// Runs fn over x in consecutive blocks whose sizes cycle through `sizes`, with one state,
// and returns the concatenated outputs (empty Vec and a test failure on an error).
inline Vec in_blocks(const Vec &x, const std::vector<int> &sizes, const BlockFn &fn)
{
    Vec all, block, out, state;
    all->complex = x->complex;
    int start = 0;
    for (size_t b = 0; start < x->points; ++b) {
        const int size = sizes[b % sizes.size()];
        if (dspu_subvec(x.get(), block.get(), start, size) != 0 ||
            fn(block.get(), out.get(), state.get()) != 0) {
            ADD_FAILURE() << "block at " << start << " of size " << size << " failed";
            return Vec();
        }
        if (dsp_append(all.get(), out.get()) != 0) {
            ADD_FAILURE() << "append failed";
            return Vec();
        }
        all->delta = out->delta;
        start += size;
    }
    return all;
}

// Largest |a - b| over all doubles; infinity when the shapes differ.
inline double max_abs_diff(const Vec &a, const Vec &b)
{
    if (a->points != b->points || a->complex != b->complex)
        return INFINITY;
    const std::vector<double> x = a.values(), y = b.values();
    double worst = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
        worst = std::max(worst, std::fabs(x[i] - y[i]));
    return worst;
}

inline double max_abs(const Vec &a)
{
    double m = 0.0;
    for (double x : a.values())
        m = std::max(m, std::fabs(x));
    return m;
}

// The block patterns every stateful filter is run with.
inline const std::vector<std::vector<int>> &block_patterns()
{
    static const std::vector<std::vector<int>> p = {
        {1}, {10}, {100}, {4096}, {10, 1, 100, 3, 4096, 0, 37, 250}};
    return p;
}

inline std::string pattern_name(const std::vector<int> &sizes)
{
    std::string s;
    for (int n : sizes)
        s += (s.empty() ? "" : ",") + std::to_string(n);
    return "blocks{" + s + "}";
}

}  // namespace dsptest

#endif
