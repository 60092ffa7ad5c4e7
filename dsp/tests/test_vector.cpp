// The vector record: storage states, allocator hooks, copies, comparison and the caches.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "dsp.h"
#include "dsp_internal.h"
#include "test_util.h"

using dsptest::Vec;

TEST(Frame, VersionAndInit)
{
    EXPECT_EQ(dsp_version(), 205);
    EXPECT_EQ(dsp_lib_init(), 0);
    dsp_vector v;
    // A nonzero value is planted first, so that the last check proves dsp_init clears the field.
    v.type = 7;
    dsp_init(&v);
    EXPECT_EQ(v.delta, 1.0);
    EXPECT_EQ(v.data, nullptr);
    EXPECT_EQ(v.allocated, 0);
    EXPECT_EQ(v.points, 0);
    EXPECT_EQ(v.complex, 0);
    EXPECT_EQ(v.type, 0u);
}

// Capacity is counted in doubles and does not shrink with points. The block of 4 serves 2 real
// points and then 2 complex ones, and the pointer stays the same both times.
TEST(Frame, AllocKeepsBlockWhenCapacitySuffices)
{
    Vec v = Vec::real({1, 2, 3, 4});
    double *block = v->data;
    v->points = 2;
    ASSERT_EQ(dsp_alloc(v.get()), 0);
    EXPECT_EQ(v->data, block);
    EXPECT_EQ(v->allocated, 4);
    v->complex = 1;  // 2 complex points need 4 doubles: still enough
    ASSERT_EQ(dsp_alloc(v.get()), 0);
    EXPECT_EQ(v->data, block);
}

TEST(Frame, BorrowedStorageIsCopiedOutAndNeverFreed)
{
    double caller[3] = {1, 2, 3};
    dsp_vector v;
    dsp_init(&v);
    // The allocated field is still 0 from dsp_init, which is what marks this block as borrowed.
    v.data = caller;
    v.points = 3;
    v.points = 5;
    // The arguments 3 and 0 give the old count and the old real state, while the record already
    // asks for 5 points. The 3 old samples move to a new block of 5 doubles and the caller's array
    // stays as it was.
    ASSERT_EQ(dsp_realloc(&v, 3, 0), 0);
    EXPECT_NE(v.data, caller);
    EXPECT_EQ(v.allocated, 5);
    EXPECT_EQ(v.data[0], 1);
    EXPECT_EQ(v.data[2], 3);
    EXPECT_EQ(caller[0], 1);
    dsp_destroy(&v);

    dsp_init(&v);
    v.data = caller;
    v.points = 3;
    dsp_destroy(&v);  // a borrowed block is left alone
    EXPECT_EQ(v.data, nullptr);
    EXPECT_EQ(caller[2], 3);
}

// Appending a complex vector turns a real destination complex, with 0 as the imaginary part of its
// old samples. A real source is widened in the same way when the destination is complex, and two
// real vectors stay real.
TEST(Frame, AppendRealToComplexAndBack)
{
    Vec a = Vec::real({1, 2});
    Vec b = Vec::cplx({{3, 4}});
    // The other vector keeps the initial spacing of 1.0, so the later check shows that the
    // destination's spacing wins.
    a->delta = 0.5;
    ASSERT_EQ(dsp_append(a.get(), b.get()), 0);
    EXPECT_EQ(a->complex, 1);
    EXPECT_EQ(a.values(), (std::vector<double>{1, 0, 2, 0, 3, 4}));
    EXPECT_EQ(a->delta, 0.5);
    Vec r = Vec::real({7});
    ASSERT_EQ(dsp_append(a.get(), r.get()), 0);
    EXPECT_EQ(a.values(), (std::vector<double>{1, 0, 2, 0, 3, 4, 7, 0}));
    Vec c = Vec::real({1});
    ASSERT_EQ(dsp_append(c.get(), r.get()), 0);
    EXPECT_EQ(c.values(), (std::vector<double>{1, 7}));
}

// A negative start moves to 0 without shortening the count: start -5 with count 2 gives samples 0
// and 1, not an empty window. A count that runs past the end is cut, so start 3 with count 5
// leaves 2 samples. A start past the end or a negative count gives an empty vector, which is still
// a success.
TEST(Frame, SubvectorClamping)
{
    struct Case {
        int start, count;
        std::vector<double> want;
    } cases[] = {
        {-5, 2, {0, 1}}, {0, 100, {0, 1, 2, 3, 4}}, {3, 5, {3, 4}}, {7, 2, {}},
        {2, -1, {}},     {1, 3, {1, 2, 3}},
    };
    for (const Case &c : cases) {
        // The input is rebuilt for each case because the in-place call at the end of the loop body
        // overwrites it.
        Vec in = Vec::real({0, 1, 2, 3, 4});
        in->delta = 0.25;
        Vec out;
        ASSERT_EQ(dspu_subvec(in.get(), out.get(), c.start, c.count), 0);
        EXPECT_EQ(out.values(), c.want) << c.start << "," << c.count;
        EXPECT_EQ(out->delta, 0.25);
        // In place: the same result, moved within the block.
        ASSERT_EQ(dspu_subvec(in.get(), in.get(), c.start, c.count), 0);
        EXPECT_EQ(in.values(), c.want) << "in place " << c.start << "," << c.count;
    }
}

TEST(Frame, CopyAtMost)
{
    Vec src = Vec::cplx({{1, 2}, {3, 4}});
    src->delta = 2;
    Vec dst;
    // A negative limit counts as 0, yet the complex state and the spacing are still taken from the
    // source.
    ASSERT_EQ(dsp_copy_at_most(dst.get(), src.get(), -3), 0);
    EXPECT_EQ(dst->points, 0);
    EXPECT_EQ(dst->complex, 1);
    EXPECT_EQ(dst->delta, 2);
    // The limit counts points, so 1 complex point brings 2 doubles.
    ASSERT_EQ(dsp_copy_at_most(dst.get(), src.get(), 1), 0);
    EXPECT_EQ(dst.values(), (std::vector<double>{1, 2}));
    ASSERT_EQ(dsp_copy(dst.get(), src.get()), 0);
    EXPECT_EQ(dst.values(), src.values());
    dst->type = 9;
    ASSERT_EQ(dsp_copy(dst.get(), dst.get()), 0);  // self copy is harmless
    EXPECT_EQ(dst.values(), src.values());
    EXPECT_EQ(dst->type, 9u);  // type is never copied
}

TEST(Frame, RtocAndScale)
{
    Vec v = Vec::real({1, 2});
    ASSERT_EQ(dspi_rtoc(v.get()), 0);
    EXPECT_EQ(v.values(), (std::vector<double>{1, 0, 2, 0}));
    // A vector that is already complex must come through unchanged; widening it twice would spread
    // the samples again.
    ASSERT_EQ(dspi_rtoc(v.get()), 0);
    EXPECT_EQ(v.values(), (std::vector<double>{1, 0, 2, 0}));
    // 17 doubles: the lead-in and one block of 16.
    std::vector<double> x(17), want(17);
    for (int i = 0; i < 17; ++i) {
        x[i] = i + 1;
        // Halves of small integers are exact in binary, so the results can be compared without a
        // tolerance.
        want[i] = -0.5 * (i + 1);
    }
    Vec s = Vec::real(x);
    EXPECT_EQ(dspi_scale(s.get(), -0.5), 0);
    EXPECT_EQ(s.values(), want);
}

// Samples are compared in order and the first difference beyond the tolerance gives the sign. A
// real sample counts as complex with imaginary part 0, so 1e-9 against a tolerance of 1e-6 is
// equal, while 1e-3 makes the real vector the smaller one.
TEST(Frame, CompareIsLexicographic)
{
    struct Case {
        Vec a, b;
        double tol;
        int want;
    };
    // Vec can be moved but not copied, and an initializer list would copy its elements, so the
    // cases are pushed one by one.
    std::vector<Case> cases;
    cases.push_back({Vec::real({1, 2}), Vec::real({1, 2}), 0, 0});
    cases.push_back({Vec::real({1, 9}), Vec::real({2, 0}), 0, -1});  // earlier sample wins
    cases.push_back({Vec::real({1, 2}), Vec::cplx({{1, 1e-9}, {2, -1e-9}}), 1e-6, 0});
    cases.push_back({Vec::real({1, 2}), Vec::cplx({{1, 1e-3}, {2, 0}}), 1e-6, -1});
    cases.push_back({Vec::real({1.0000001}), Vec::real({1}), 1e-3, 0});
    for (auto &c : cases) {
        // No comparison yields 42, so the check also proves that the result was written.
        int r = 42;
        ASSERT_EQ(dsp_cmp(c.a.get(), c.b.get(), c.tol, &r), 0);
        EXPECT_EQ(r, c.want);
    }
    // The spacing decides first, whatever the samples.
    Vec a = Vec::real({0}), b = Vec::real({5});
    // The spacings 2 and 1 differ by more than the tolerance of 0.5, so the answer is 1 although
    // sample 0 is below sample 5.
    a->delta = 2;
    int r = 0;
    ASSERT_EQ(dsp_cmp(a.get(), b.get(), 0.5, &r), 0);
    EXPECT_EQ(r, 1);
    Vec c = Vec::real({1, 2, 3});
    r = 42;
    // One point against three is an error even though the spacings differ as well, and the result
    // variable is left alone.
    EXPECT_EQ(dsp_cmp(a.get(), c.get(), 0, &r), -1);
    EXPECT_EQ(r, 42);
}

TEST(Frame, FailingHooksLeaveAnEmptyDestroyableVector)
{
    // Declared before the vectors, so that they are destroyed while the failing hooks are still
    // installed.
    dsptest::FailingAllocator fail;
    Vec v;
    v->points = 10;
    EXPECT_EQ(dsp_alloc(v.get()), -1);
    EXPECT_EQ(v->data, nullptr);
    EXPECT_EQ(v->allocated, 0);
    v->points = 20;
    EXPECT_EQ(dsp_realloc(v.get(), 10, 0), -1);
    EXPECT_EQ(v->allocated, 0);
    Vec c = Vec::real({1, 2});  // allocation fails here too
    EXPECT_EQ(c->allocated, 0);
    EXPECT_EQ(dsp_destroy(v.get()), 0);
}

TEST(Frame, HooksAreCalledAndChained)
{
    // The inner block below ends the vector's life before the counters are read; otherwise its
    // free would not be counted yet.
    dsptest::CountingAllocator count;
    {
        Vec v = Vec::real({1, 2, 3});
        // Six points exceed the capacity of 3 doubles, so the reallocation hook has to run, and it
        // must keep the old samples.
        v->points = 6;
        ASSERT_EQ(dsp_realloc(v.get(), 3, 0), 0);
        EXPECT_EQ(v->data[2], 3);
    }
    EXPECT_EQ(count.allocs, 1);
    EXPECT_EQ(count.reallocs, 1);
    EXPECT_EQ(count.frees, 1);
    dsp_alloc_hook prev = nullptr;
    // A null hook can be passed just to learn the current one. It is put back at once, so the
    // counter's destructor finds its own hook in place.
    dsp_lib_alloc(nullptr, &prev);
    EXPECT_NE(prev, nullptr);
    dsp_lib_alloc(prev, nullptr);
}

namespace {
// Index 0 belongs to release_a, 1 to release_b and 2 to release_c. The shared sequence number
// records who ran first, and nothing resets these between calls.
int g_release_calls[3];
int g_release_order[3];
int g_release_seq;
int release_a()
{
    g_release_order[0] = ++g_release_seq;
    ++g_release_calls[0];
    return 0;
}
int release_b()
{
    g_release_order[1] = ++g_release_seq;
    ++g_release_calls[1];
    // The nonzero result is what makes dsp_free_internal stop and report failure.
    return -1;
}
int release_c()
{
    g_release_order[2] = ++g_release_seq;
    ++g_release_calls[2];
    return 0;
}
}  // namespace

TEST(Frame, FreeInternalRunsInOrderAndStopsAtFailure)
{
    using dsp::CacheSlot;
    // The slots are registered in the reverse of the order they must run in, so running them in
    // order of registration would fail the test.
    dsp::register_cache(CacheSlot::Twiddles, release_c);
    dsp::register_cache(CacheSlot::Chirp, release_b);
    dsp::register_cache(CacheSlot::FirSpectra, release_a);
    EXPECT_EQ(dsp_free_internal(), -1);
    EXPECT_EQ(g_release_order[0], 1);
    EXPECT_EQ(g_release_order[1], 2);
    EXPECT_EQ(g_release_calls[2], 0);  // stopped at the failing step
    // With the failing step replaced, the second pass gets through to release_c, whose count goes
    // from 0 to 1.
    dsp::register_cache(CacheSlot::Chirp, release_a);
    EXPECT_EQ(dsp_free_internal(), 0);
    EXPECT_EQ(g_release_calls[2], 1);
    // The registrations outlive this test, so each slot is cleared for the tests that follow.
    dsp::register_cache(CacheSlot::Twiddles, nullptr);
    dsp::register_cache(CacheSlot::Chirp, nullptr);
    dsp::register_cache(CacheSlot::FirSpectra, nullptr);
}

TEST(Frame, TolerantRounding)
{
    // The first two values lie one rounding step above and below 3. A plain ceil would give 4 for
    // the first and a plain floor 2 for the second, but both must give 3. Negative input gives 0
    // and 1e300 saturates at the largest int.
    struct Case {
        double x;
        int ceil, floor;
    } cases[] = {
        {3.0000000000000004, 3, 3},
        {2.9999999999999996, 3, 3},
        {0.0, 0, 0},
        {-1.0, 0, 0},
        {2.5, 3, 2},
        {0.3, 1, 0},
        {1e300, 2147483647, 2147483647},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(dsp::tolerant_ceil(c.x), c.ceil) << c.x;
        EXPECT_EQ(dsp::tolerant_floor(c.x), c.floor) << c.x;
    }
    EXPECT_EQ(dsp::tolerant_ceil(std::nan("")), 0);
    // The relative tolerance lies between 4e-15 and 1e-14. A denormal such as 1e-310 counts as
    // equal to zero, but not to 1e-300, which is a normal number.
    EXPECT_TRUE(dsp::tolerant_equal(1.0, 1.0 + 4e-15));
    EXPECT_FALSE(dsp::tolerant_equal(1.0, 1.0 + 1e-14));
    EXPECT_TRUE(dsp::tolerant_equal(1e-310, 0.0));
    EXPECT_FALSE(dsp::tolerant_equal(1e-310, 1e-300));
}

TEST(Frame, RandomSourceIs15Bit)
{
    // 2^20 draws: each end of the range is missed with a probability of about e^-32 (with
    // 1e5 draws it was about 5%, whatever the seed).
    int lo = 32767, hi = 0;
    for (int i = 0; i < (1 << 20); ++i) {
        // With 2^20 draws over 32768 values, each value is expected 32 times. The start values of
        // lo and hi are the opposite ends, so both ends must really be drawn.
        int r = dsp::rand15();
        lo = std::min(lo, r);
        hi = std::max(hi, r);
    }
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 32767);
    EXPECT_LE(dsp::rand31(), 0x7fffffffu);
}

TEST(Frame, EmptyNeedsNoStorage)
{
    // A borrowed record with a negative count needs nothing for zero points: no block is
    // obtained (which would be lost, as allocated stays <= 0) and nothing fails.
    double caller[2] = {1, 2};
    // The unary plus turns each lambda into a plain function pointer, which gives both the one
    // type the list needs.
    for (auto grow : {+[](dsp_vector *v) { return dsp_alloc(v); },
                      +[](dsp_vector *v) { return dsp_realloc(v, 0, 0); }}) {
        dsp_vector v;
        dsp_init(&v);
        v.data = caller;
        v.allocated = -1;
        EXPECT_EQ(grow(&v), 0);
        EXPECT_EQ(v.data, caller);
        EXPECT_EQ(v.allocated, -1);
        // The count is still -1, so the array on the stack must not be freed here.
        dsp_destroy(&v);
    }
}
