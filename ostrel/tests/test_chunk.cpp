// Acquisition chunks: reservations, deposits, time axes and the recycler.
#include <gtest/gtest.h>

#include <vector>

#include "chunk.h"

using namespace ostrel;

// A limit of 1000 must give record A room for 4000 doubles and record B for at least 2000, while
// both start with no points and a step number of -1.
TEST(AcqChunk, ReservesAndNamesItsRecords)
{
    AcqChunk c("AcqChunkA", 1000);
    EXPECT_STREQ(c.name(), "AcqChunkA");
    EXPECT_EQ(c.stepNumber, -1);
    EXPECT_EQ(c.recordA.points(), 0);
    EXPECT_EQ(c.recordB.points(), 0);
    EXPECT_GE(c.recordA.allocated(), 4 * 1000);  // 2 x maxRecord complex samples
    EXPECT_GE(c.recordB.allocated(), 2 * 1000);
    EXPECT_STREQ(registry::name(c.recordA.registryIndex()), "AcqChunkA A");
    EXPECT_STREQ(registry::name(c.recordB.registryIndex()), "AcqChunkA B");

    // A limit of 0 reserves nothing, so the deposit below has to obtain storage itself. The zeroed
    // info leaves hasB clear, which goes with the null record B.
    AcqChunk unlimited("AcqChunkB", 0);
    EXPECT_EQ(unlimited.recordA.allocated(), 0);
    std::vector<double> iq(2 * 8, 0.5);
    AcqInfo info{};
    unlimited.deposit(iq.data(), &info, nullptr, 8);
    EXPECT_STREQ(registry::name(unlimited.recordA.registryIndex()), "AcqChunkB A");
}

TEST(AcqChunk, DepositCopiesRecordsAndInfo)
{
    AcqChunk c("AcqChunkA", 64);
    std::vector<double> a(2 * 50), b(2 * 50);
    for (size_t i = 0; i < a.size(); ++i) {
        // Opposite signs make a record copied to the wrong side show up from index 1 on.
        a[i] = static_cast<double>(i);
        b[i] = -static_cast<double>(i);
    }
    AcqInfo info{3, 1, 0, 1, 0, 99, 125e3, -125e3};
    // The count is taken just before the deposit. 50 complex samples need 100 doubles, which fit
    // in the 256 reserved for a limit of 64.
    const long calls = heap::calls();
    c.deposit(a.data(), &info, b.data(), 50);
    EXPECT_EQ(heap::calls(), calls) << "within the reservation";
    ASSERT_EQ(c.recordA.points(), 50);
    EXPECT_TRUE(c.recordA.isComplex());
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(c.recordA.data()[i], a[i]);
    EXPECT_EQ(c.recordB.points(), 0) << "info word 4 clear: record B as it was";
    EXPECT_EQ(c.info.band, 3);
    EXPECT_EQ(c.info.unused, 99);
    EXPECT_EQ(c.info.ifOffsetB, -125e3);

    info.hasB = 1;
    // The second deposit is shorter, so record A must drop from 50 points to 40 rather than keep
    // its old tail.
    c.deposit(a.data(), &info, b.data(), 40);
    ASSERT_EQ(c.recordB.points(), 40);
    EXPECT_TRUE(c.recordB.isComplex());
    for (int i = 0; i < 80; ++i)
        ASSERT_EQ(c.recordB.data()[i], b[i]);
    EXPECT_EQ(c.recordA.points(), 40);

    c.setTimeAxis(2.5e6);
    for (const DspVector *r : {&c.recordA, &c.recordB}) {
        EXPECT_EQ(r->meta().xUnit, xunit::kTime);
        EXPECT_EQ(r->meta().xStart, 0.0);
        EXPECT_EQ(r->xStep(), 1.0 / 2.5e6);
        EXPECT_EQ(r->meta().yUnit, yunit::kUnspecified);
        EXPECT_EQ(r->meta().yScale, 1.0);
        EXPECT_EQ(r->meta().valuesPerSample, 2);
    }
    // The axis call takes valuesPerSample from the stored info: a field of 0 gives 1, where the
    // deposited info gave 2.
    c.info.valuesPerSample = 0;
    c.setTimeAxis(1e6);
    EXPECT_EQ(c.recordA.meta().valuesPerSample, 1);
}

TEST(AcqChunkRecycler, TakeAndRelease)
{
    AcqChunkRecycler r(16);
    EXPECT_STREQ(r.name(), "AcqChunkRecycle");  // 16 characters with the NUL
    AcqChunk *a = r.take();
    AcqChunk *b = r.take();
    EXPECT_EQ(a, &r.chunkA());
    EXPECT_EQ(b, &r.chunkB());
    EXPECT_EQ(r.take(), nullptr);

    r.release(b);
    EXPECT_EQ(r.take(), b) << "B comes back although A is in use";
    AcqChunk foreign("AcqChunkA", 0);
    // Neither a chunk from elsewhere nor null may free a slot, so the next take still finds both
    // in use.
    r.release(&foreign);
    r.release(nullptr);
    EXPECT_EQ(r.take(), nullptr);

    r.release(a);
    // A repeated release frees A just once: one take succeeds, and the next returns null because B
    // is still out.
    r.release(a);
    EXPECT_EQ(r.take(), a);
    EXPECT_EQ(r.take(), nullptr);
    // Both chunks are out at this point, so this reclaims them without a release, and A is handed
    // out first again.
    r.makeAllFree();
    EXPECT_TRUE(r.isFree(a));
    EXPECT_TRUE(r.isFree(b));
    EXPECT_EQ(r.take(), a);
}
