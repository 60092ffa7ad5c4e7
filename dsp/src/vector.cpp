// The vector record: storage rules, allocator hooks, copies, comparison, the cache registry
// behind dsp_free_internal, tolerant rounding and the shared random source.
#include "dsp_internal.h"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

dsp_alloc_hook g_alloc_hook = nullptr;
dsp_realloc_hook g_realloc_hook = nullptr;
dsp_free_hook g_free_hook = nullptr;

dsp::CacheRelease g_cache_release[static_cast<int>(dsp::CacheSlot::Count)] = {};

// Byte size of n doubles, or 0 when it does not fit a size_t.
size_t bytes_for(long long n)
{
    if (n <= 0 || static_cast<unsigned long long>(n) > SIZE_MAX / sizeof(double))
        return 0;
    return static_cast<size_t>(n) * sizeof(double);
}

// Frees v's block through the free hook when v owns it; a borrowed block is left alone.
void free_owned(dsp_vector *v)
{
    if (v->allocated > 0) {
        if (g_free_hook)
            g_free_hook(v);
        else
            std::free(v->data);
    }
}

// More doubles than the record can count: treated as exhausted storage, the owned block
// released (a borrowed one is left alone).
[[nodiscard]] int fail_oversized(dsp_vector *v)
{
    free_owned(v);
    v->data = nullptr;
    v->allocated = 0;
    return -1;
}

bool same_block(const dsp_vector *a, const dsp_vector *b)
{
    return a->data != nullptr && a->data == b->data;
}

}  // namespace

namespace dsp {

int tolerant_ceil(double x)
{
    if (x > 2147483647.0)
        return INT_MAX;
    if (!(x >= 0.0))
        return 0;
    double r = x > 0.5 ? std::ceil(x * 0.9999999999999956) : std::ceil(x - 4.440892098500626e-15);
    return static_cast<int>(r);
}

int tolerant_floor(double x)
{
    if (x > 2147483647.0)
        return INT_MAX;
    if (!(x >= 0.0))
        return 0;
    double r = x > 0.5 ? std::floor(x * 1.0000000000000044) : std::floor(x + 4.440892098500626e-15);
    // x just below INT_MAX can round up past it.
    return r > 2147483647.0 ? INT_MAX : static_cast<int>(r);
}

bool tolerant_equal(double a, double b)
{
    if (a == b)
        return true;
    const double tiny = 4.450147717014403e-307;
    if (std::fabs(a) > tiny) {
        double q = b / a;
        return q >= 0.9999999999999956 && q <= 1.0000000000000044;
    }
    return !(std::fabs(b) > tiny);
}

int prepare_result_sized(const dsp_vector *a, const dsp_vector *b, dsp_vector *r, int points,
                         bool complex)
{
    // The block r shares is described by the operand that owns the samples: its points and
    // kind (read before r, which may be that operand, changes) say how much must survive.
    // With r's new points a result longer than the operand (interleaving) would copy past the
    // end of a borrowed block.
    const dsp_vector *src = same_block(r, a) ? a : (same_block(r, b) ? b : nullptr);
    const int old_points = src ? src->points : 0;
    const int old_complex = src ? src->complex : 0;
    const double delta = (a->delta + b->delta) * 0.5;
    r->delta = delta;
    r->complex = complex ? 1 : 0;
    r->points = points;
    return src ? dsp_realloc(r, old_points, old_complex) : dsp_alloc(r);
}

int prepare_result(const dsp_vector *a, const dsp_vector *b, dsp_vector *r, bool a_complex,
                   bool b_complex)
{
    if (a->points != b->points)
        return -1;
    return prepare_result_sized(a, b, r, a->points, a_complex || b_complex);
}

void register_cache(CacheSlot slot, CacheRelease release)
{
    g_cache_release[static_cast<int>(slot)] = release;
}

unsigned tick_count()
{
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<unsigned>(ms);
}

// A linear congruential generator giving 15-bit values, seeded once from the tick count. Kept
// inside the library so that the application's own use of rand() neither disturbs nor is
// disturbed by it.
namespace {
bool g_seeded = false;
unsigned g_rand_state = 0;
}  // namespace

int rand15()
{
    if (!g_seeded) {
        g_rand_state = tick_count();
        g_seeded = true;
    }
    g_rand_state = g_rand_state * 214013u + 2531011u;
    return static_cast<int>((g_rand_state >> 16) & 0x7fffu);
}

void seed_rand15(unsigned seed)
{
    g_rand_state = seed;
    g_seeded = true;
}

unsigned rand31()
{
    unsigned r1 = static_cast<unsigned>(rand15());
    unsigned r2 = static_cast<unsigned>(rand15());
    unsigned r3 = static_cast<unsigned>(rand15());
    return ((r1 & 0x7fffu) << 16) | ((r2 & 1u) << 15) | (r3 & 0x7fffu);
}

}  // namespace dsp

using dsp::need_doubles;

extern "C" {

int dsp_lib_init(void)
{
    return dsp::guarded([&]() -> int { return 0; });
}

int dsp_version(void)
{
    return dsp::guarded([&]() -> int { return 205; });
}

int dsp_init(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        v->delta = 1.0;
        v->data = nullptr;
        v->allocated = 0;
        v->points = 0;
        v->complex = 0;
        v->type = 0;
        return 0;
    });
}

int dsp_is_complex(const dsp_vector *v)
{
    return dsp::guarded([&]() -> int { return v->complex; });
}

int dsp_set_complex(dsp_vector *v, int c)
{
    return dsp::guarded([&]() -> int {
        v->complex = c;
        return 0;
    });
}

int dsp_destroy(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        free_owned(v);
        return dsp_init(v);
    });
}

int dsp_alloc(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        const long long need = need_doubles(v);
        // An empty vector needs no storage, whatever a borrowed record's count says.
        if (need <= v->allocated || need == 0)
            return 0;
        const size_t bytes = bytes_for(need);
        if (bytes == 0 || need > INT_MAX)
            return fail_oversized(v);
        if (g_alloc_hook) {
            g_alloc_hook(v);
        } else {
            if (v->allocated > 0)
                std::free(v->data);
            v->data = static_cast<double *>(std::malloc(bytes));
        }
        if (v->data == nullptr) {
            v->allocated = 0;
            return -1;
        }
        v->allocated = static_cast<int>(need);
        return 0;
    });
}

int dsp_realloc(dsp_vector *v, int old_points, int old_complex)
{
    return dsp::guarded([&]() -> int {
        const long long need = need_doubles(v);
        if (need <= v->allocated || need == 0)
            return 0;
        double *borrowed = nullptr;
        if (v->allocated <= 0 && v->data != nullptr) {
            borrowed = v->data;
            v->data = nullptr;
        }
        const size_t bytes = bytes_for(need);
        if (bytes == 0 || need > INT_MAX)
            return fail_oversized(v);
        if (g_realloc_hook) {
            g_realloc_hook(v, old_points, old_complex);
        } else {
            void *grown = std::realloc(v->data, bytes);
            if (grown == nullptr && v->data != nullptr)
                std::free(v->data);  // the samples are lost either way; do not leak the block
            v->data = static_cast<double *>(grown);
        }
        if (v->data == nullptr) {
            v->allocated = 0;
            return -1;
        }
        if (borrowed != nullptr) {
            long long old = old_points > 0 ? old_points : 0;
            if (old_complex)
                old *= 2;
            long long n = old < need ? old : need;
            if (n > 0)
                std::memcpy(v->data, borrowed, static_cast<size_t>(n) * sizeof(double));
        }
        v->allocated = static_cast<int>(need);
        return 0;
    });
}

int dspi_rtoc(dsp_vector *v)
{
    return dsp::guarded([&]() -> int {
        if (v->complex)
            return 0;
        const int n = dsp::points_of(v);
        v->complex = 1;
        if (dsp_realloc(v, v->points, 0) != 0)
            return -1;
        double *d = v->data;
        for (int i = n - 1; i >= 0; --i) {
            d[2 * i] = d[i];
            d[2 * i + 1] = 0.0;
        }
        return 0;
    });
}

int dspi_scale(dsp_vector *v, double s)
{
    return dsp::guarded([&]() -> int {
        const long long count = need_doubles(v);
        double *d = v->data;
        long long i = 0;
        for (long long lead = count % 16; i < lead; ++i)
            d[i] *= s;
        for (; i < count; i += 16)
            for (int k = 0; k < 16; ++k)
                d[i + k] *= s;
        return 0;
    });
}

int dspu_subvec(const dsp_vector *in, dsp_vector *out, int start, int count)
{
    return dsp::guarded([&]() -> int {
        const int n = dsp::points_of(in);
        if (start < 0)
            start = 0;
        if (start > n)
            start = n;
        if (count < 0)
            count = 0;
        if (count > n - start)
            count = n - start;
        const double *src = in->data;  // read before out (which may be in) changes
        const int width = in->complex ? 2 : 1;
        const bool shared = same_block(in, out);
        out->points = count;
        out->complex = in->complex ? 1 : 0;
        out->delta = in->delta;
        if (shared && need_doubles(out) <= out->allocated) {
            // out is in (or owns in's block): the range is moved down within the block.
            if (start != 0 && count > 0)
                std::memmove(out->data, src + static_cast<size_t>(start) * width,
                             static_cast<size_t>(count) * width * sizeof(double));
            return 0;
        }
        // A borrowed source block stays valid while out obtains storage of its own.
        if (dsp_alloc(out) != 0)
            return -1;
        if (count > 0)
            std::memcpy(out->data, src + static_cast<size_t>(start) * width,
                        static_cast<size_t>(count) * width * sizeof(double));
        return 0;
    });
}

int dsp_copy(dsp_vector *dst, const dsp_vector *src)
{
    return dsp::guarded([&]() -> int { return dspu_subvec(src, dst, 0, src->points); });
}

int dsp_copy_at_most(dsp_vector *dst, const dsp_vector *src, int n)
{
    return dsp::guarded([&]() -> int { return dspu_subvec(src, dst, 0, n); });
}

int dsp_append(dsp_vector *dst, const dsp_vector *src)
{
    return dsp::guarded([&]() -> int {
        if (src->complex && !dst->complex && dspi_rtoc(dst) != 0)
            return -1;
        const int k = dsp::points_of(dst);
        const int m = dsp::points_of(src);
        if (m > INT_MAX - k)
            return -1;
        dst->points = k + m;
        if (dsp_realloc(dst, k, dst->complex) != 0)
            return -1;
        double *d = dst->data;
        const double *s = src->data;
        if (m == 0)
            return 0;
        if (dst->complex && src->complex) {
            std::memcpy(d + 2 * static_cast<size_t>(k), s,
                        2 * static_cast<size_t>(m) * sizeof(double));
        } else if (dst->complex) {
            for (int i = 0; i < m; ++i) {
                d[2 * (static_cast<size_t>(k) + i)] = s[i];
                d[2 * (static_cast<size_t>(k) + i) + 1] = 0.0;
            }
        } else {
            std::memcpy(d + k, s, static_cast<size_t>(m) * sizeof(double));
        }
        return 0;
    });
}

int dsp_cmp(const dsp_vector *a, const dsp_vector *b, double tol, int *result)
{
    return dsp::guarded([&]() -> int {
        if (a->points != b->points)
            return -1;
        auto decide = [tol](double d) { return d > tol ? 1 : (d < -tol ? -1 : 0); };
        int r = decide(a->delta - b->delta);
        const int n = dsp::points_of(a);
        const bool ac = a->complex != 0, bc = b->complex != 0;
        for (int i = 0; r == 0 && i < n; ++i) {
            double are = ac ? a->data[2 * i] : a->data[i];
            double bre = bc ? b->data[2 * i] : b->data[i];
            r = decide(are - bre);
            if (r == 0 && (ac || bc)) {
                double aim = ac ? a->data[2 * i + 1] : 0.0;
                double bim = bc ? b->data[2 * i + 1] : 0.0;
                r = decide(aim - bim);
            }
        }
        *result = r;
        return 0;
    });
}

int dsp_free_internal(void)
{
    return dsp::guarded([&]() -> int {
        for (dsp::CacheRelease release : g_cache_release)
            if (release && release() != 0)
                return -1;
        return 0;
    });
}

int dsp_lib_alloc(dsp_alloc_hook hook, dsp_alloc_hook *previous)
{
    return dsp::guarded([&]() -> int {
        if (previous)
            *previous = g_alloc_hook;
        g_alloc_hook = hook;
        return 0;
    });
}

int dsp_lib_realloc(dsp_realloc_hook hook, dsp_realloc_hook *previous)
{
    return dsp::guarded([&]() -> int {
        if (previous)
            *previous = g_realloc_hook;
        g_realloc_hook = hook;
        return 0;
    });
}

int dsp_lib_free(dsp_free_hook hook, dsp_free_hook *previous)
{
    return dsp::guarded([&]() -> int {
        if (previous)
            *previous = g_free_hook;
        g_free_hook = hook;
        return 0;
    });
}

}  // extern "C"
