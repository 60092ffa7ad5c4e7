// The link libraries' device list on the simulated bench: records in attach order, the active
// record, what a detach leaves, and a failed start.
#include <gtest/gtest.h>

#include "kit_test_util.h"
#include "usbkit.h"
#include "usbkit_devices.h"
#include "usbkit_models.h"
#include "usbkit_sim.h"

using namespace usbkit;
using namespace usbkit::sim;

namespace {

bool on_attach(DeviceHandle device, const DeviceInfo *info, void *user)
{
    auto *ctx = static_cast<DeviceContext *>(user);
    if (!ctx->add(device, *info))
        return false;
    ctx->signal_attach();
    return true;
}

void on_detach(DeviceHandle device, void *user)
{
    static_cast<DeviceContext *>(user)->remove(device);
}

class Devices : public kittest::SimBenchTest {
protected:
    void TearDown() override
    {
        ctx.close();
        SimBenchTest::TearDown();
    }

    DeviceContext ctx;
};

constexpr MatchEntry kAnyBoard[] = {{0x04B4, 0, 0, 0, 0, 0, 0, 0}};

TEST_F(Devices, ListKeepsAttachOrderAndDetachClearsTheActiveRecord)
{
    Bench &bench = Bench::instance();
    ASSERT_EQ(ctx.open(kAnyBoard, 1, on_attach, on_detach), kSuccess);
    EXPECT_EQ(ctx.wait_for_attach(20), kTimeout);
    EXPECT_FALSE(ctx.first());
    EXPECT_EQ(ctx.activate(), nullptr);

    const int board = bench.plug(std::make_shared<BoardModel>());
    ASSERT_EQ(ctx.wait_for_attach(2000), kSuccess);
    bench.plug(std::make_shared<Fx2Model>());
    ASSERT_TRUE(quiesce(1000));
    ASSERT_EQ(ctx.count(), 2);
    const std::optional<DeviceRecord> first = ctx.first();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->vendor_id, 0x04B4);
    EXPECT_EQ(first->product_id, 0x1004);
    ASSERT_NE(first->next, nullptr);

    DeviceHandle published = nullptr;
    EXPECT_EQ(ctx.activate([&](DeviceHandle h) { published = h; }), first->handle);
    EXPECT_EQ(published, first->handle);

    // The active board leaves: the FX2 behind it becomes the first and, on asking, the active.
    ASSERT_TRUE(bench.unplug(board));
    ASSERT_TRUE(quiesce(1000));
    ASSERT_EQ(ctx.count(), 1);
    const std::optional<DeviceRecord> rest = ctx.first();
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->product_id, 0x8613);
    EXPECT_EQ(rest->next, nullptr);
    EXPECT_EQ(ctx.activate(), rest->handle);

    ctx.close();
    ctx.close();  // a closed context stays closed
}

TEST_F(Devices, FailedStartReleasesAndLeavesTheContextReusable)
{
    EXPECT_EQ(ctx.open(nullptr, 1, on_attach, on_detach), kInvalidParameter);
    ctx.close();
    ASSERT_EQ(ctx.open(kAnyBoard, 1, on_attach, on_detach), kSuccess);
    Bench::instance().plug(std::make_shared<BoardModel>());
    EXPECT_EQ(ctx.wait_for_attach(2000), kSuccess);
    EXPECT_EQ(ctx.count(), 1);
}

}  // namespace
