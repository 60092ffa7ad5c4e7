// The libusb backend for real, under umockdev's in-process testbed: enumeration and hotplug
// attach handed to the kit thread, control and bulk transfers, stall and pipe reset, time-out,
// halt from another thread, unplug while open, re-enumeration 8613 -> 1004, and a driver
// stopped while a transfer is in flight.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <libusb.h>

#include "kit_test_util.h"
#include "umockdev_bench.h"
#include "usbkit.h"
#include "usbkit_models.h"
#include "usbkit_sim.h"

using namespace usbkit;
using namespace usbkit::sim;
using kittest::bulk_in;
using kittest::bulk_out;
using kittest::Callbacks;

namespace {

using kittest::kBoardIds;

class Libusb : public ::testing::Test {
protected:
    void SetUp() override { force_backend(libusb_backend()); }
    void TearDown() override
    {
        WDU_Uninit(driver);
        force_backend(nullptr);
    }
    Status start() { return WDU_Init(&driver, kBoardIds, 2, &events, kInitClaimInterfaces); }

    umockbench::Bench bench;  // before any libusb context
    Callbacks cb;
    EventTable events = cb.table();
    DriverHandle driver = nullptr;
};

class Unrelated : public BoardModel {
public:
    DeviceLayout layout() const override
    {
        DeviceLayout l = BoardModel::layout();
        l.descriptor.idVendor = 0x1234;
        return l;
    }
};

TEST_F(Libusb, EnumerationAndHotplugAttachOnTheKitThread)
{
    bench.add(std::make_shared<BoardModel>());
    bench.add(std::make_shared<Unrelated>());
    ASSERT_EQ(start(), kSuccess);
    ASSERT_TRUE(cb.wait_attached(1));
    bench.add(std::make_shared<Fx2Model>());  // plugged in later: libusb's hotplug event
    ASSERT_TRUE(cb.wait_attached(2));
    ASSERT_TRUE(quiesce(2000));
    auto seen = cb.attached();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].product, 0x1004);
    EXPECT_EQ(seen[1].product, 0x8613);
    for (const auto &s : seen) {
        EXPECT_NE(s.thread, std::this_thread::get_id());
        EXPECT_EQ(s.thread, seen[0].thread);
    }
    ASSERT_EQ(seen[0].pipes.size(), 5u);
    EXPECT_EQ(seen[0].pipes[4].number, 0x86u);
    EXPECT_EQ(seen[0].pipes[4].type, kPipeBulk);
    EXPECT_EQ(seen[0].pipes[4].direction, kDirectionIn);
    EXPECT_EQ(seen[0].pipes[4].max_packet_size, 512u);
}

TEST_F(Libusb, TransfersStallTimeoutHaltAndUnplug)
{
    auto board = std::make_shared<BoardModel>();
    auto fx2 = std::make_shared<Fx2Model>();
    std::string board_path = bench.add(board);
    bench.add(fx2);
    ASSERT_EQ(start(), kSuccess);
    ASSERT_TRUE(cb.wait_attached(2));
    DeviceHandle b = nullptr, f = nullptr;
    for (const auto &s : cb.attached())
        (s.product == 0x1004 ? b : f) = s.handle;

    // Control out and in on the default pipe.
    uint8_t code[3] = {0x02, 0x00, 0x40};
    const uint8_t write[8] = {0x40, 0xA0, 0x00, 0x01, 0, 0, 3, 0};
    uint32_t n = 0;
    EXPECT_EQ(WDU_TransferDefaultPipe(f, 0, 0, code, 3, &n, write, 1000), kSuccess);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(fx2->memory(0x0100, 3), (std::vector<uint8_t>{0x02, 0x00, 0x40}));
    uint8_t back[3] = {};
    const uint8_t read[8] = {0xC0, 0xA0, 0x00, 0x01, 0, 0, 3, 0};
    EXPECT_EQ(WDU_TransferDefaultPipe(f, 1, 0, back, 3, &n, read, 1000), kSuccess);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 3), (std::vector<uint8_t>{0x02, 0x00, 0x40}));
    const uint8_t unknown[8] = {0x40, 0xA3, 0x00, 0x20, 0, 0, 1, 0};
    EXPECT_EQ(WDU_TransferDefaultPipe(f, 0, 0, code, 1, &n, unknown, 1000), kStall);

    // Bulk: a register written and read back.
    EXPECT_EQ(bulk_out(b, 0x02, {0x10, 0, 0, 0, 0x44, 0x33, 0x22, 0x11}), kSuccess);
    EXPECT_EQ(bulk_out(b, 0x02, {0x10, 0, 0, 0}), kSuccess);
    std::vector<uint8_t> v(4);
    EXPECT_EQ(bulk_in(b, 0x84, v), kSuccess);
    EXPECT_EQ(v, (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}));

    // Stall until the pipe is reset.
    board->stall(0x86);
    std::vector<uint8_t> d(16);
    EXPECT_EQ(bulk_in(b, 0x86, d), kStall);
    EXPECT_EQ(WDU_ResetPipe(b, 0x86), kSuccess);
    EXPECT_EQ(board->cleared_halts(), std::vector<uint8_t>{0x86});
    d.resize(16);
    EXPECT_EQ(bulk_in(b, 0x86, d), kSuccess);
    EXPECT_EQ(d.size(), 16u);

    // No reply pending: libusb's time-out.
    d.resize(4);
    EXPECT_EQ(bulk_in(b, 0x84, d), kTimeout);

    // A read without time-out, halted from another thread.
    std::thread halter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(WDU_HaltTransfer(b, 0x84), kSuccess);
    });
    uint8_t one[4];
    EXPECT_EQ(WDU_TransferBulk(b, 0x84, 1, 0, one, 4, &n, 0), kCancelled);
    halter.join();

    // Unplugged while open: the detach callback, then no device.
    bench.remove(board_path);
    ASSERT_TRUE(cb.wait_detached(1));
    EXPECT_EQ(cb.detached()[0], b);
    EXPECT_EQ(bulk_out(b, 0x02, {0x10, 0, 0, 0}), kDeviceNotFound);
}

TEST_F(Libusb, FirmwareStartReenumeratesAsTheBoard)
{
    auto fx2 = std::make_shared<Fx2Model>();
    bench.add(fx2);
    ASSERT_EQ(start(), kSuccess);
    ASSERT_TRUE(cb.wait_attached(1));
    DeviceHandle f = cb.attached()[0].handle;
    uint8_t byte = 0x75, zero = 0;
    uint32_t n = 0;
    const uint8_t ram[8] = {0x40, 0xA0, 0x00, 0x00, 0, 0, 1, 0};
    const uint8_t cpucs[8] = {0x40, 0xA0, 0x00, 0xE6, 0, 0, 1, 0};
    EXPECT_EQ(WDU_TransferDefaultPipe(f, 0, 0, &byte, 1, &n, ram, 1000), kSuccess);
    EXPECT_EQ(WDU_TransferDefaultPipe(f, 0, 0, &zero, 1, &n, cpucs, 1000), kSuccess);
    ASSERT_TRUE(cb.wait_detached(1));
    ASSERT_TRUE(cb.wait_attached(2));
    auto seen = cb.attached();
    EXPECT_EQ(seen[1].product, 0x1004);
    EXPECT_EQ(bulk_out(seen[1].handle, 0x02, {1, 0, 0, 0, 2, 0, 0, 0}), kSuccess);
}

// libusb's warnings, collected from every context while the object lives.
class LibusbWarnings {
public:
    LibusbWarnings()
    {
        setenv("LIBUSB_DEBUG", "2", 1);  // read by each libusb_init
        libusb_set_log_cb(nullptr, collect, LIBUSB_LOG_CB_GLOBAL);
    }
    ~LibusbWarnings()
    {
        libusb_set_log_cb(nullptr, nullptr, LIBUSB_LOG_CB_GLOBAL);
        unsetenv("LIBUSB_DEBUG");
    }
    static std::string text()
    {
        std::lock_guard<std::mutex> lock(m());
        return log();
    }

private:
    static void LIBUSB_CALL collect(libusb_context *, enum libusb_log_level, const char *line)
    {
        std::lock_guard<std::mutex> lock(m());
        log() += line;
    }
    static std::mutex &m()
    {
        static std::mutex mutex;
        return mutex;
    }
    static std::string &log()
    {
        static std::string s;
        return s;
    }
};

TEST_F(Libusb, UninitDuringATransferClosesTheDeviceBeforeTheContext)
{
    LibusbWarnings warnings;
    bench.add(std::make_shared<BoardModel>());
    ASSERT_EQ(start(), kSuccess);
    ASSERT_TRUE(cb.wait_attached(1));
    DeviceHandle b = cb.attached()[0].handle;
    Status st = kSuccess;
    std::thread reader([&] {
        uint8_t v[4];
        uint32_t n = 0;
        st = WDU_TransferBulk(b, 0x84, 1, 0, v, 4, &n, 600);  // no request: times out
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    WDU_Uninit(driver);  // the read still holds the device
    driver = nullptr;
    reader.join();
    EXPECT_EQ(st, kTimeout);
    // The context ends with the device: libusb_exit finds no device still referenced.
    EXPECT_EQ(LibusbWarnings::text().find("still referenced"), std::string::npos)
        << LibusbWarnings::text();
}

}  // namespace
