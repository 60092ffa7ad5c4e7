// Named objects, managed vectors, the trace collector and the allocation registry.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

#include "object.h"
#include "ostrel.h"
#include "test_util.h"

using ostrel::DspVector;
using ostrel::NamedObject;
using ostrel::ProgressVector;
namespace registry = ostrel::registry;
namespace viewmode = ostrel::viewmode;
namespace xunit = ostrel::xunit;
namespace yunit = ostrel::yunit;

namespace {

// The last argument, false, asks for a copy. The tests depend on it, as x is often a temporary
// that is gone after the caller's statement. The cast only satisfies the constructor, which takes
// a non-const pointer because it can also borrow.
DspVector real(const std::vector<double> &x)
{
    return DspVector(const_cast<double *>(x.data()), static_cast<int>(x.size()), false, false);
}

// Returns the stored doubles, two for each complex point, so 3 complex points give 6 values. An
// empty vector may have a null data pointer and takes the other branch.
std::vector<double> values(const DspVector &v)
{
    const long n = v.isComplex() ? 2L * v.points() : v.points();
    return n > 0 ? std::vector<double>(v.data(), v.data() + n) : std::vector<double>();
}

// Makes every sample allocation of the vectors fail while in scope.
struct FailingHeap {
    // The switch is a global on or off, not a count: when scopes are nested, the end of the inner
    // one turns allocation back on. The destructor also resets it when an ASSERT leaves the test
    // early.
    FailingHeap() { ostrel::heap::setFailing(true); }
    ~FailingHeap() { ostrel::heap::setFailing(false); }
};

}  // namespace

TEST(NamedObject, NameIsTruncatedAndReportsUseIt)
{
    NamedObject o("AVeryLongObjectNameIndeed");
    EXPECT_STREQ(o.name(), "AVeryLongObject");  // 15 characters and the NUL
    EXPECT_EQ(o.level(), 0);
    // The captured text fixes the layout exactly: report puts the current name in front, reportRaw
    // prints the text alone, and reportPair puts its second text on a line of its own, indented by
    // four spaces.
    testing::internal::CaptureStdout();
    o.setName("Chunk");
    o.report("ready");
    o.reportRaw("raw line");
    o.reportPair("pair", "detail");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Chunk ready\nraw line\nChunk pair\n    detail\n");
    ostrel::set_debug_level(3);
    EXPECT_EQ(ostrel::debug_level(), 3);
    ostrel::set_debug_level(0);
}

TEST(DspVector, ConstructionDefaultsAndSharing)
{
    // points() counts elements and allocated() counts doubles, so 4 complex points occupy 8.
    DspVector a(4, true);
    EXPECT_STREQ(a.name(), "DspVector");
    EXPECT_EQ(a.points(), 4);
    EXPECT_EQ(a.allocated(), 8);
    EXPECT_EQ(values(a), std::vector<double>(8, 0.0));
    const ostrel::VectorMeta &m = a.meta();
    EXPECT_EQ(m.xUnit, xunit::kOther);
    EXPECT_EQ(m.xStep, 1.0);
    EXPECT_EQ(m.yUnit, yunit::kUnspecified);
    EXPECT_EQ(m.aux[3], 51.0);
    EXPECT_GE(a.registryIndex(), 0);

    // Double 3 is the imaginary part of element 1. The changed sample, axis and view are there to
    // show what a shared handle and a copy take over.
    a.data()[3] = 7.0;
    a.setXAxis(xunit::kSpectrum, 2.0, 0.5);
    a.setView(1, 2, viewmode::kWhole);
    {
        DspVector shared(a, true);
        EXPECT_TRUE(shared.sharesStorageWith(a));
        EXPECT_EQ(shared.viewMode(),
                  viewmode::kComplex);  // the view travels and is consumed in the source
        EXPECT_FALSE(a.hasView());
        shared.data()[0] = 1.0;
        EXPECT_EQ(a.data()[0], 1.0);
    }
    EXPECT_EQ(a.data()[0], 1.0);  // the last handle, not the first, releases the storage
    // The shared handle has already taken the view from a, so this copy covers the whole vector,
    // along with the axis start of 2.0.
    DspVector copy(a, false);
    EXPECT_FALSE(copy.sharesStorageWith(a));
    EXPECT_EQ(values(copy), values(a));
    EXPECT_EQ(copy.meta().xStart, 2.0);
}

TEST(DspVector, ResizeReleasesOnlyWhenForced)
{
    DspVector v(16, false);
    double *block = v.data();
    // Shrinking, even to zero points, keeps the block, so a later resize within its capacity needs
    // no allocation. The third argument is what forces the release.
    v.resize(4, false);
    EXPECT_EQ(v.data(), block);
    v.resize(0, true);
    EXPECT_EQ(v.data(), block);
    EXPECT_EQ(v.points(), 0);
    EXPECT_TRUE(v.isComplex());
    const int entry = v.registryIndex();
    v.resize(0, true, true);
    EXPECT_EQ(v.data(), nullptr);
    EXPECT_EQ(v.allocated(), 0);
    EXPECT_EQ(v.registryIndex(), entry);  // the storage keeps its entry
    // A negative count is taken as zero. The next resize starts without capacity and obtains
    // exactly 3 * 2 = 6 doubles.
    v.resize(-3, false);
    EXPECT_EQ(v.points(), 0);
    v.resize(3, true);
    EXPECT_EQ(v.allocated(), 6);
    EXPECT_EQ(v.points(), 3);
}

TEST(DspVector, ReserveKeepsContentsOnlyWhenAsked)
{
    DspVector v = real({1, 2, 3});
    // Capacity grows to 10 while the count stays 3, so reserve never changes how many points the
    // vector has. Here the third argument carries the values over.
    v.reserve(10, false, true);
    EXPECT_EQ(v.allocated(), 10);
    EXPECT_EQ(v.points(), 3);
    EXPECT_EQ(values(v), (std::vector<double>{1, 2, 3}));
    v.reserve(4, false, false);  // capacity suffices: nothing happens
    EXPECT_EQ(v.allocated(), 10);
    // Growth without keeping the contents still leaves 3 points, now read from zeroed storage.
    v.reserve(20, false, false);
    EXPECT_EQ(values(v), (std::vector<double>{0, 0, 0}));
}

TEST(DspVector, ElementBoundsFollowAllocated)
{
    DspVector v(4, false);
    v.resize(2, false);
    EXPECT_NE(v.element(3), nullptr);  // beyond points but inside the block
    EXPECT_EQ(v.element(4), nullptr);
    EXPECT_EQ(v.element(-1), nullptr);
    // Indices count from the view's offset: element(1) is double 2 + 1 = 3, and element(2) would
    // be double 4, past the block. The view survives these calls, as without its offset element(2)
    // would lie inside the block.
    v.setView(2, 2, viewmode::kReal);
    EXPECT_EQ(v.element(1), v.data() + 3);
    EXPECT_EQ(v.element(2), nullptr);
}

TEST(DspVector, ViewsAreConsumedByTheFirstRead)
{
    DspVector v = real({1, 2, 3, 4, 5});
    // length() reads the view without using it up, while mean() consumes it. Both means are 3, (2
    // + 3 + 4) / 3 and 15 / 5, so the checks of hasView() and length() are what tell the two cases
    // apart.
    v.setView(1, 3, viewmode::kWhole);
    EXPECT_EQ(v.length(), 3);
    EXPECT_DOUBLE_EQ(v.mean(), 3.0);  // elements 1 ... 3
    EXPECT_FALSE(v.hasView());
    EXPECT_EQ(v.length(), 5);
    EXPECT_DOUBLE_EQ(v.mean(), 3.0);    // the whole vector
    v.setView(-1, 3, viewmode::kReal);  // a negative offset zeroes offset and length
    EXPECT_EQ(v.length(), 0);
    // The empty view is consumed by a scale over no elements. If it were ignored, the whole vector
    // would come back multiplied by 10.
    v.scale(10.0);
    EXPECT_EQ(values(v), (std::vector<double>{1, 2, 3, 4, 5}));
}

TEST(DspVector, AssignCopiesThroughViews)
{
    std::vector<double> z = {1, -1, 2, -2, 3, -3, 4, -4};
    DspVector c(z.data(), 4, true, false);
    c.setXAxis(xunit::kTime, 10.0, 0.5);

    DspVector self = real({1, 2});
    self.assign(self);
    EXPECT_EQ(values(self), (std::vector<double>{1, 2}));

    DspVector d;  // a source view of complex elements: a complex copy with shifted start
    // The copy begins at element 1, so its axis starts at 10 + 1 * 0.5 = 10.5.
    c.setView(1, 2, viewmode::kWhole);
    d.assign(c);
    EXPECT_TRUE(d.isComplex());
    EXPECT_EQ(values(d), (std::vector<double>{2, -2, 3, -3}));
    EXPECT_DOUBLE_EQ(d.meta().xStart, 10.5);
    EXPECT_EQ(d.meta().xUnit, xunit::kTime);

    DspVector r;  // a source view of real elements counts as real
    // A kReal view counts plain doubles, not complex elements: offset 2 and length 3 pick 2, -2, 3
    // out of the interleaved data.
    c.setView(2, 3, viewmode::kReal);
    r.assign(c);
    EXPECT_FALSE(r.isComplex());
    EXPECT_EQ(values(r), (std::vector<double>{2, -2, 3}));

    DspVector parts(3, true);  // a real source into the imaginary parts of a view
    DspVector src = real({7, 8, 9, 10});
    // Three imaginary parts are open for writing, at doubles 1, 3 and 5, so the fourth source
    // value is dropped.
    parts.setView(0, 3, viewmode::kImagParts);
    parts.assign(src);
    EXPECT_EQ(values(parts), (std::vector<double>{0, 7, 0, 8, 0, 9}));

    // The real parts 1 and 2 of elements 0 and 1 go to elements 1 and 2, which are doubles 2 and
    // 4. The imaginary parts written before stay as they were.
    c.setView(0, 2, viewmode::kRealParts);  // real parts into real parts, every other double
    parts.setView(1, 2, viewmode::kRealParts);
    parts.assign(c);
    EXPECT_EQ(values(parts), (std::vector<double>{0, 7, 1, 8, 2, 9}));

    c.setView(0, 2, viewmode::kComplex);  // a complex view into a real view: nothing
    src.setView(0, 2, viewmode::kReal);
    src.assign(c);
    EXPECT_EQ(values(src), (std::vector<double>{7, 8, 9, 10}));
}

TEST(DspVector, ArithmeticOnTheCommonPrefix)
{
    DspVector a = real({1, 2, 3, 4});
    DspVector b = real({10, 20});
    // Operands of different length combine over the shorter one, and the rest of the target keeps
    // its values: 1 + 10, 2 + 20, then 3 and 4 unchanged.
    a.add(b);
    EXPECT_EQ(values(a), (std::vector<double>{11, 22, 3, 4}));
    a.subtract(b);
    EXPECT_EQ(values(a), (std::vector<double>{1, 2, 3, 4}));
    ASSERT_EQ(a.multiply(b), 0);
    EXPECT_EQ(values(a), (std::vector<double>{10, 40, 3, 4}));
    ASSERT_EQ(a.divide(b), 0);
    EXPECT_EQ(values(a), (std::vector<double>{1, 2, 3, 4}));
    a.setView(2, 2, viewmode::kReal);
    a.addScalar(1.0);
    // The view has to be set again, since addScalar consumed the first one. Without it the
    // subtraction would reach elements 0 and 1 too.
    a.setView(2, 2, viewmode::kReal);
    a.subtractScalar(0.5);
    EXPECT_EQ(values(a), (std::vector<double>{1, 2, 3.5, 4.5}));
    // A divisor of zero is ignored just like a divisor of one, so no infinities enter the vector.
    for (double x : {1.0, 0.0}) {
        a.divideScalar(x);
        EXPECT_EQ(values(a), (std::vector<double>{1, 2, 3.5, 4.5}));
    }
    a.divideScalar(2.0);
    EXPECT_EQ(values(a), (std::vector<double>{0.5, 1, 1.75, 2.25}));
}

TEST(DspVector, ComplexArithmeticAndKinds)
{
    std::vector<double> zs = {1, 2, 3, -1};
    DspVector z(zs.data(), 2, true, false);
    DspVector w = real({2, 0.5, 9});
    DspVector r = real({1, 2});
    // Here 1 and 2 become 1 + 0j and 2 + 0j before the product, giving 1 * (1 + 2j) = 1 + 2j and 2
    // * (3 - j) = 6 - 2j.
    ASSERT_EQ(r.multiply(z), 0);  // a real vector without a view becomes complex first
    EXPECT_TRUE(r.isComplex());
    EXPECT_EQ(values(r), (std::vector<double>{1, 2, 6, -2}));
    ASSERT_EQ(z.multiply(w), 0);  // complex times real scales both parts
    EXPECT_EQ(values(z), (std::vector<double>{2, 4, 1.5, -0.5}));
    // Both operands are the same storage, so each element's two parts must be read before either
    // is overwritten.
    ASSERT_EQ(z.multiply(z), 0);  // (2 + 4j)^2 = -12 + 16j, (1.5 - 0.5j)^2 = 2 - 1.5j
    EXPECT_EQ(values(z), (std::vector<double>{-12, 16, 2, -1.5}));
    z.conjugate();
    EXPECT_EQ(values(z), (std::vector<double>{-12, -16, 2, 1.5}));

    DspVector q(zs.data(), 2, true, false);
    DspVector d(zs.data(), 2, true, false);
    ASSERT_EQ(q.divide(d), 0);
    EXPECT_EQ(values(q), (std::vector<double>{1, 0, 1, 0}));

    DspVector m(zs.data(), 2, true, false);
    m.magnitude();
    EXPECT_FALSE(m.isComplex());
    EXPECT_DOUBLE_EQ(m.data()[0], std::sqrt(5.0));
    EXPECT_DOUBLE_EQ(m.data()[1], std::sqrt(10.0));

    DspVector p(zs.data(), 2, true, false);
    // The scale follows the values: power() squares it from 3 to 9, and squareRoot() brings it
    // back to 3.
    p.setYAxis(yunit::kDecibels, 0.0, 3.0);
    p.power();
    EXPECT_EQ(values(p), (std::vector<double>{5, 10}));
    EXPECT_EQ(p.meta().yScale, 9.0);
    p.squareRoot();
    EXPECT_DOUBLE_EQ(p.data()[1], std::sqrt(10.0));
    EXPECT_EQ(p.meta().yScale, 3.0);

    DspVector rp(zs.data(), 2, true, false);
    rp.realPart();
    EXPECT_EQ(values(rp), (std::vector<double>{1, 3}));
    ASSERT_EQ(rp.toComplex(), 0);
    EXPECT_EQ(values(rp), (std::vector<double>{1, 0, 3, 0}));
}

TEST(DspVector, MixRotatesByTheFrequency)
{
    DspVector v = real({1, 1, 1, 1, 1});
    // Element n is multiplied by exp(2 pi j * 0.25 * n), a quarter turn per element, so ones
    // become 1, j, -1, -j, 1. The result needs complex storage, which the real vector has to grow
    // into.
    ASSERT_EQ(v.mix(0.25), 0);
    const std::vector<double> want = {1, 0, 0, 1, -1, 0, 0, -1, 1, 0};
    ASSERT_TRUE(v.isComplex());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(v.data()[i], want[i], 1e-15) << i;
}

TEST(DspVector, DecibelsAndBack)
{
    DspVector v = real({0.0, 1.0, 100.0});
    // The last argument keeps the logarithm finite: the zero sample becomes 10 * log10(1e-17) =
    // -170. The call returns 20, the converted value of 100.
    EXPECT_DOUBLE_EQ(v.toDecibels(10, 10, 0, 1e-17), 20.0);
    EXPECT_NEAR(v.data()[0], -170.0, 1e-12);
    EXPECT_EQ(v.data()[1], 0.0);
    // The inverse raises the second argument to value / factor, here 10^(20 / 10) = 100. With
    // factor 0 taken as 1, the case below is 3^2 = 9.
    v.fromDecibels(10, 10);
    EXPECT_NEAR(v.data()[2], 100.0, 1e-12);
    DspVector e;
    EXPECT_EQ(e.toDecibels(10, 10, 0, 1e-17), -DBL_MAX);
    DspVector n = real({2.0});
    n.fromDecibels(0.0, 3.0);  // factor 0 counts as 1
    EXPECT_DOUBLE_EQ(n.data()[0], 9.0);
}

TEST(DspVector, Statistics)
{
    DspVector v = real({3, -7, 5, 5, -7});
    int at = -2;
    EXPECT_EQ(v.maxAt(&at), 5.0);
    EXPECT_EQ(at, 2);  // the first on ties
    EXPECT_EQ(v.minAt(&at), -7.0);
    EXPECT_EQ(at, 1);
    EXPECT_EQ(v.maxAbsAt(&at), 7.0);
    EXPECT_EQ(at, 1);
    double lo = 0, hi = 0;
    v.minMax(&lo, &hi);
    EXPECT_EQ(lo, -7.0);
    EXPECT_EQ(hi, 5.0);
    std::vector<double> zs = {3, 4, -1, 0};
    DspVector z(zs.data(), 2, true, false);
    // A complex vector is compared by magnitude, |3 + 4j| = 5, and the index counts elements. The
    // mean instead runs over the plain doubles, (3 + 4 - 1 + 0) / 4 = 1.5.
    EXPECT_EQ(z.maxAbsAt(&at), 5.0);
    EXPECT_EQ(at, 0);
    EXPECT_DOUBLE_EQ(z.mean(), 1.5);  // all four doubles
    DspVector e;
    EXPECT_EQ(e.mean(), 0.0);
}

TEST(DspVector, SwapHalvesTogglesTheAxis)
{
    DspVector v = real({0, 1, 2, 3, 4, 5});
    v.setXAxis(xunit::kSpectrum, 0.0, 2.0);
    // The axis start moves down by half the length, 3 steps of 2.0, to -6. The second swap moves
    // it back up, so two swaps restore both the data and the axis.
    ASSERT_EQ(v.swapHalves(), 0);
    EXPECT_EQ(values(v), (std::vector<double>{3, 4, 5, 0, 1, 2}));
    EXPECT_EQ(v.meta().xStart, -6.0);
    ASSERT_EQ(v.swapHalves(), 0);
    EXPECT_EQ(values(v), (std::vector<double>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(v.meta().xStart, 0.0);
    std::vector<double> zs = {0, 10, 1, 11, 2, 12, 3, 13, 4, 14};
    DspVector z(zs.data(), 5, true, false);
    ASSERT_EQ(z.swapHalves(), 0);  // element i moves to (i + 2) mod 5, as pairs
    EXPECT_EQ(values(z), (std::vector<double>{3, 13, 4, 14, 0, 10, 1, 11, 2, 12}));
}

TEST(DspVector, ZeroPadCentredAndAtTheEnd)
{
    DspVector v = real({1, 2});
    ASSERT_EQ(v.zeroPad(5, 0), 0);  // d = 3: one zero in front, two behind
    EXPECT_EQ(values(v), (std::vector<double>{0, 1, 2, 0, 0}));
    ASSERT_EQ(v.zeroPad(4, 0), 0);  // not longer: nothing
    EXPECT_EQ(v.points(), 5);
    std::vector<double> zs = {1, 2};
    DspVector z(zs.data(), 1, true, false);
    // Padding counts elements, so a complex vector gets whole zero pairs: one in front and one
    // behind for a growth from 1 to 3.
    ASSERT_EQ(z.zeroPad(3, 0), 0);
    EXPECT_EQ(values(z), (std::vector<double>{0, 0, 1, 2, 0, 0}));
    // Mode 2 puts all the new zeros behind the data.
    ASSERT_EQ(z.zeroPad(4, 2), 0);
    EXPECT_EQ(values(z), (std::vector<double>{0, 0, 1, 2, 0, 0, 0, 0}));
    EXPECT_EQ(z.zeroPad(9, 1), 0);  // other modes do nothing
    EXPECT_EQ(z.points(), 4);
}

// The caller's array is used in place, never freed, never grown: operations that need more
// room copy it out first, also when the growth happens inside a dsp call.
TEST(DspVector, BorrowedArraysAreNeverFreedOrGrown)
{
    std::vector<double> caller = {1, 2, 3};
    const std::vector<double> original = caller;
    {
        DspVector v(caller.data(), 3, false, true);
        EXPECT_TRUE(v.isBorrowed());
        EXPECT_EQ(v.allocated(), 3);
        EXPECT_EQ(v.registryIndex(), -1);  // no memory obtained, no entry
        v.scale(2.0);                      // in place
        EXPECT_EQ(caller, (std::vector<double>{2, 4, 6}));
        ASSERT_EQ(v.toComplex(), 0);  // dspi_rtoc must grow: the block is copied out
        EXPECT_FALSE(v.isBorrowed());
        EXPECT_NE(v.data(), caller.data());
        EXPECT_EQ(values(v), (std::vector<double>{2, 0, 4, 0, 6, 0}));
        EXPECT_GE(v.registryIndex(), 0);
    }
    // The scaling reached the caller's array, the later complex expansion did not, and destroying
    // the vector left the array alone.
    EXPECT_EQ(caller, (std::vector<double>{2, 4, 6}));
    caller = original;
    {
        DspVector v(caller.data(), 3, false, true);
        ASSERT_EQ(v.zeroPad(5, 0), 0);
        EXPECT_EQ(values(v), (std::vector<double>{0, 1, 2, 3, 0}));
        DspVector w(caller.data(), 3, false, true);
        ASSERT_EQ(w.zeroPad(6, 2), 0);
        EXPECT_EQ(values(w), (std::vector<double>{1, 2, 3, 0, 0, 0}));
        DspVector x(caller.data(), 3, false, true);
        x.resize(2, false);  // fits: stays on the caller's array
        EXPECT_EQ(x.data(), caller.data());
        x.resize(8, false);  // does not fit: new storage, the array is left alone
        EXPECT_NE(x.data(), caller.data());
        // The storage released here is the vector's own, as the resize to 8 has already left the
        // caller's array.
        x.resize(0, false, true);
    }
    EXPECT_EQ(caller, original);
    DspVector none(nullptr, 3, true, true);  // nothing to borrow: storage of its own, zeros
    EXPECT_FALSE(none.isBorrowed());
    EXPECT_EQ(values(none), std::vector<double>(6, 0.0));
}

TEST(DspVector, AllocationFailuresLeaveEmptyVectors)
{
    // The failure count is global and cumulative, so it is compared with its starting value.
    const int before = registry::failures();
    {
        FailingHeap fail;
        DspVector v(100, true);
        EXPECT_EQ(v.points(), 0);
        EXPECT_EQ(v.data(), nullptr);
        EXPECT_EQ(v.length(), 0);
        v.scale(2.0);  // operations on the empty vector are harmless
        EXPECT_EQ(v.mean(), 0.0);
    }
    EXPECT_EQ(registry::failures(), before + 1);
    // The vector is built before the heap starts failing. A failed growth drops the old contents
    // as well, leaving zero points and zero capacity, not the former three values.
    DspVector grow = real({1, 2, 3});
    {
        FailingHeap fail;
        grow.resize(10, false);
    }
    EXPECT_EQ(grow.points(), 0);
    EXPECT_EQ(grow.allocated(), 0);
    EXPECT_EQ(registry::failures(), before + 2);

    DspVector r = real({1, 2, 3});
    {
        // This failure hits the allocator of the dsp routines, not the vectors' heap. It must
        // still leave an empty vector and be counted once.
        dsptest::FailingAllocator fail;  // the growth inside dspi_rtoc fails
        EXPECT_EQ(r.toComplex(), -1);
    }
    EXPECT_EQ(r.points(), 0);
    EXPECT_EQ(r.data(), nullptr);
    EXPECT_EQ(registry::failures(), before + 3);
    // takeFailures() returns the count and resets it to zero, which is why it follows the relative
    // checks.
    EXPECT_EQ(registry::takeFailures(), before + 3);
    EXPECT_EQ(registry::failures(), 0);
}

TEST(Registry, EntriesAreReusedAndTheTableIsFinite)
{
    const int live = registry::live();
    // The vectors are held by pointer so that a single one can be destroyed later and give up its
    // entry while the others keep theirs.
    std::vector<std::unique_ptr<DspVector>> held;
    for (int i = live; i < registry::kEntries; ++i)
        held.push_back(std::make_unique<DspVector>(1, false));
    EXPECT_EQ(registry::live(), registry::kEntries);
    EXPECT_EQ(registry::highWater(), registry::kEntries);

    DspVector extra(1, false);  // the 201st storage stays unregistered
    EXPECT_EQ(extra.registryIndex(), -1);
    EXPECT_EQ(extra.setRegistryName("Extra"), -1);

    // Names are cut to 12 characters, so the 13 given lose their last letter. Destroying the
    // vector must clear both the name and the stored pointer, or the table would refer to released
    // storage.
    const int freed = held[5]->registryIndex();
    EXPECT_EQ(held[5]->setRegistryName("ThirteenChars"), freed);
    EXPECT_STREQ(registry::name(freed), "ThirteenChar");
    held[5].reset();
    EXPECT_STREQ(registry::name(freed), "");
    EXPECT_EQ(registry::store(freed), nullptr);
    // The freed entry goes to the next storage created. The extra vector, made while the table was
    // full, does not move into it.
    DspVector next(1, false);
    EXPECT_EQ(next.registryIndex(), freed);
    EXPECT_EQ(registry::highWater(), registry::kEntries);  // a high-water mark
}

TEST(Registry, DumpCountsRegisteredKilobytes)
{
    // The dump adds up every registered storage, so the expected totals hold only if earlier tests
    // left nothing alive.
    ASSERT_EQ(registry::live(), 0);
    EXPECT_EQ(dumpDspVectorAllocInfo(), 0);
    // 1024 doubles of 8 bytes are 8192 bytes, or 8 KB.
    DspVector v(1024, false);
    EXPECT_EQ(dumpDspVectorAllocInfo(), 8);
    DspVector c(64, true);  // 128 doubles: 1 KB more
    EXPECT_EQ(dumpDspVectorAllocInfo(), 9);
    std::vector<double> big(100000);
    DspVector b(big.data(), 100000, false, true);  // borrowed storage is not the registry's
    EXPECT_EQ(dumpDspVectorAllocInfo(), 9);
    // 512 more bytes bring the sum to 9.5 KB, reported as 10.
    DspVector h(64, false);  // 0.5 KB rounds up
    EXPECT_EQ(dumpDspVectorAllocInfo(), 10);
}

TEST(ProgressVector, AppendLimitsAndReadNew)
{
    ProgressVector p(8, false);
    EXPECT_STREQ(p.name(), "ProgressVector");
    EXPECT_EQ(p.filled(), 0);
    // Values outside the limits are stored as 0, and the limits themselves are kept: 600 and -501
    // become 0, while -500 and 500 stay.
    p.setLimits(-500.0, 500.0);
    DspVector a = real({1.0, 600.0, -501.0});
    DspVector b = real({-500.0, 500.0});
    EXPECT_EQ(p.append(a), 1);
    EXPECT_EQ(p.append(b), 1);
    EXPECT_EQ(p.filled(), 5);
    EXPECT_EQ(p.pending(), 5);
    std::vector<float> out(8, -1.0f);
    EXPECT_EQ(p.readNew(out.data()), 5);
    EXPECT_EQ(out, (std::vector<float>{1, 0, 0, -500, 500, -1, -1, -1}));
    EXPECT_EQ(p.readNew(out.data()), 0);
    EXPECT_EQ(p.pending(), 0);

    // Five of the eight places are taken, so 7, 8 and 9 are stored and 10 is dropped. The result 0
    // reports the incomplete append.
    DspVector c = real({7, 8, 9, 10});
    EXPECT_EQ(p.append(c), 0);  // only three fit
    EXPECT_EQ(p.filled(), 8);
    // New values land at their own positions in the trace, not at the start of the buffer: these
    // three go to out[5] ... out[7]. The caller's buffer must therefore hold the whole trace.
    EXPECT_EQ(p.readNew(out.data()), 3);
    EXPECT_EQ(out[7], 9.0f);
    EXPECT_EQ(p.append(c), 0);  // full
    EXPECT_EQ(p.filled(), 8);

    p.reset();
    EXPECT_EQ(p.filled(), 0);
    EXPECT_EQ(p.readIndex(), 0);
    p.setLimits(0.0, 0.0);  // without limits only values below the lower one are cleared
    // With both limits 0 the large value passes, -1 lies below the lower limit and becomes 0, and
    // a NaN is stored as 0 as well.
    DspVector d = real({1e9, -1.0, NAN});
    EXPECT_EQ(p.append(d), 1);
    EXPECT_EQ(p.readNew(out.data()), 3);
    EXPECT_EQ(out[0], 1e9f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[2], 0.0f);
}
