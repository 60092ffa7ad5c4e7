// The kit contract on the simulated bench: attach/detach on the kit thread, matching, device
// information, handle lifetime, parameter checks, injected faults and backend selection.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <system_error>
#include <thread>

#include "backend.h"
#include "kit_test_util.h"
#include "usbkit.h"
#include "usbkit_models.h"
#include "usbkit_sim.h"

using namespace usbkit;
using namespace usbkit::sim;
using kittest::bulk_in;
using kittest::bulk_out;
using kittest::Callbacks;

namespace {

constexpr MatchEntry kBoardOnly[] = {{0x04B4, 0x1004, 0, 0, 0, 0, 0, 0}};

using Kit = kittest::SimDriverTest;

TEST_F(Kit, AttachRunsOnTheKitThreadForPresentAndLaterDevicesThatMatch)
{
    Bench &bench = Bench::instance();
    bench.plug(std::make_shared<BoardModel>());
    bench.plug(std::make_shared<Fx2Model>());  // 0x8613: not in the table
    ASSERT_EQ(start(kBoardOnly, 1), kSuccess);
    ASSERT_TRUE(cb.wait_attached(1));
    bench.plug(std::make_shared<BoardModel>());
    ASSERT_TRUE(cb.wait_attached(2));
    ASSERT_TRUE(quiesce(1000));

    auto seen = cb.attached();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[0].handle, seen[1].handle);
    for (const auto &s : seen) {
        EXPECT_NE(s.thread, std::this_thread::get_id());
        EXPECT_EQ(s.thread, seen[0].thread);  // one kit thread per driver
        EXPECT_EQ(s.vendor, 0x04B4);
        EXPECT_EQ(s.product, 0x1004);
        EXPECT_EQ(s.interface_count, 1u);
        EXPECT_EQ(s.interface_number, 0);
        EXPECT_EQ(s.alternate, 0);
        ASSERT_EQ(s.pipes.size(), 5u);
        EXPECT_EQ(s.pipes[1].number, 0x81u);
        EXPECT_EQ(s.pipes[1].type, kPipeBulk);
        EXPECT_EQ(s.pipes[1].direction, kDirectionIn);
        EXPECT_EQ(s.pipes[2].number, 0x02u);
        EXPECT_EQ(s.pipes[2].direction, kDirectionOut);
    }
}

TEST_F(Kit, MatchTableFieldsAndEmptyTable)
{
    Bench::instance().plug(std::make_shared<BoardModel>());
    struct Case {
        MatchEntry entry;
        bool attaches;
    } cases[] = {
        {{0x04B4, 0x1004, 0, 0, 0, 0, 0, 0}, true},
        {{0x04B4, 0, 0, 0, 0, 0, 0, 0}, true},          // any product of the vendor
        {{0x04B4, 0x1004, 0, 0, 0xFF, 0, 0, 0}, true},  // vendor-specific interface
        {{0x04B4, 0x1004, 0, 0, 0xFE, 0, 0, 0}, false},
        {{0x04B4, 0x1004, 9, 0, 0, 0, 0, 0}, false},  // device class differs
        {{0x1234, 0x1004, 0, 0, 0, 0, 0, 0}, false},
    };
    for (const auto &c : cases) {
        Callbacks local;
        EventTable ev = local.table();
        DriverHandle d = nullptr;
        ASSERT_EQ(WDU_Init(&d, &c.entry, 1, &ev, 0), kSuccess);
        ASSERT_TRUE(quiesce(1000));
        EXPECT_EQ(local.attached().size(), c.attaches ? 1u : 0u) << c.entry.product_id;
        WDU_Uninit(d);
    }
    ASSERT_EQ(start(nullptr, 0), kSuccess);
    ASSERT_TRUE(quiesce(1000));
    EXPECT_TRUE(cb.attached().empty());
}

TEST_F(Kit, DetachEndsTheHandleAndStaleHandlesAreRecognised)
{
    Bench &bench = Bench::instance();
    auto board = std::make_shared<BoardModel>();
    int id = bench.plug(board);
    ASSERT_EQ(start(kBoardOnly, 1), kSuccess);
    ASSERT_TRUE(cb.wait_attached(1));
    DeviceHandle h = cb.attached()[0].handle;
    EXPECT_EQ(bulk_out(h, 0x02, {1, 0, 0, 0, 2, 0, 0, 0}), kSuccess);

    ASSERT_TRUE(bench.unplug(id));
    ASSERT_TRUE(cb.wait_detached(1));
    EXPECT_EQ(cb.detached()[0], h);
    EXPECT_EQ(bulk_out(h, 0x02, {1, 0, 0, 0}), kDeviceNotFound);
    EXPECT_EQ(WDU_ResetPipe(h, 0x02), kDeviceNotFound);
    EXPECT_EQ(WDU_HaltTransfer(h, 0x02), kDeviceNotFound);

    // The same model plugged again is a new device with a new handle.
    bench.plug(board);
    ASSERT_TRUE(cb.wait_attached(2));
    EXPECT_NE(cb.attached()[1].handle, h);
    EXPECT_EQ(bulk_out(h, 0x02, {1, 0, 0, 0}), kDeviceNotFound);
}

TEST_F(Kit, RefusedDeviceIsClosedAndNeverDetached)
{
    Bench &bench = Bench::instance();
    int id = bench.plug(std::make_shared<BoardModel>());
    cb.accept = false;
    ASSERT_EQ(start(kBoardOnly, 1), kSuccess);
    ASSERT_TRUE(cb.wait_attached(1));
    ASSERT_TRUE(quiesce(1000));
    DeviceHandle h = cb.attached()[0].handle;
    EXPECT_EQ(bulk_out(h, 0x02, {1, 0, 0, 0}), kDeviceNotFound);
    bench.unplug(id);
    ASSERT_TRUE(quiesce(1000));
    EXPECT_TRUE(cb.detached().empty());
}

TEST_F(Kit, UninitStopsCallbacksAndInvalidatesHandles)
{
    Bench &bench = Bench::instance();
    int id = bench.plug(std::make_shared<BoardModel>());
    ASSERT_EQ(start(kBoardOnly, 1), kSuccess);
    ASSERT_TRUE(cb.wait_attached(1));
    DeviceHandle h = cb.attached()[0].handle;
    WDU_Uninit(driver);
    driver = nullptr;
    EXPECT_EQ(bulk_out(h, 0x02, {1, 0, 0, 0}), kDeviceNotFound);
    bench.unplug(id);
    bench.plug(std::make_shared<BoardModel>());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(cb.detached().empty());
    EXPECT_EQ(cb.attached().size(), 1u);
    WDU_Uninit(nullptr);  // ignored
}

TEST_F(Kit, ParameterChecks)
{
    Bench::instance().plug(std::make_shared<BoardModel>());
    ASSERT_EQ(start(kBoardOnly, 1), kSuccess);
    ASSERT_TRUE(cb.wait_attached(1));
    DeviceHandle h = cb.attached()[0].handle;
    uint8_t buf[8] = {};
    uint32_t n = 99;
    const uint8_t setup_out2[8] = {0x40, 0xA0, 0, 0, 0, 0, 2, 0};
    const uint8_t setup_in2[8] = {0xC0, 0xA0, 0, 0, 0, 0, 2, 0};
    struct Case {
        const char *what;
        Status got, want;
    } cases[] = {
        {"null handle", WDU_TransferBulk(nullptr, 0x02, 0, 0, buf, 4, &n, 10), kInvalidHandle},
        {"unknown pipe", WDU_TransferBulk(h, 0x88, 1, 0, buf, 4, &n, 10), kInvalidPipe},
        {"default pipe as bulk", WDU_TransferBulk(h, 0, 0, 0, buf, 4, &n, 10), kInvalidPipe},
        {"read flag on out pipe", WDU_TransferBulk(h, 0x02, 1, 0, buf, 4, &n, 10),
         kReadWriteConflict},
        {"write flag on in pipe", WDU_TransferBulk(h, 0x84, 0, 0, buf, 4, &n, 10),
         kReadWriteConflict},
        {"options", WDU_TransferBulk(h, 0x02, 0, 1, buf, 4, &n, 10), kInvalidParameter},
        {"null buffer", WDU_TransferBulk(h, 0x02, 0, 0, nullptr, 4, &n, 10), kInvalidParameter},
        {"no setup", WDU_TransferDefaultPipe(h, 0, 0, buf, 2, &n, nullptr, 10), kInvalidParameter},
        {"wLength differs", WDU_TransferDefaultPipe(h, 0, 0, buf, 3, &n, setup_out2, 10),
         kInvalidParameter},
        {"direction differs", WDU_TransferDefaultPipe(h, 0, 0, buf, 2, &n, setup_in2, 10),
         kReadWriteConflict},
        {"halt unknown pipe", WDU_HaltTransfer(h, 0x07), kInvalidPipe},
        {"reset unknown pipe", WDU_ResetPipe(h, 0x300), kInvalidPipe},
        {"reset default pipe", WDU_ResetPipe(h, 0), kSuccess},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
    EXPECT_EQ(n, 0u);
    // Nothing that failed the checks reached the device.
    EXPECT_TRUE(Bench::instance().log().empty());

    DriverHandle d = nullptr;
    EventTable no_detach{events.attach, nullptr, nullptr, nullptr};
    EXPECT_EQ(WDU_Init(&d, kBoardOnly, 1, &no_detach, 0), kInvalidParameter);
    EXPECT_EQ(WDU_Init(&d, nullptr, 1, &events, 0), kInvalidParameter);
    EXPECT_EQ(WDU_Init(nullptr, kBoardOnly, 1, &events, 0), kInvalidParameter);
    EXPECT_EQ(d, nullptr);
}

TEST_F(Kit, InjectedFaults)
{
    Bench &bench = Bench::instance();
    int id = bench.plug(std::make_shared<BoardModel>());
    ASSERT_EQ(start(kBoardOnly, 1), kSuccess);
    ASSERT_TRUE(cb.wait_attached(1));
    DeviceHandle h = cb.attached()[0].handle;

    struct Case {
        Fault fault;
        Status want;
        uint32_t moved;
    } cases[] = {
        {{FaultKind::Timeout, id, 0x86}, kTimeout, 0},
        {{FaultKind::Stall, kAnyDevice, 0x86}, kStall, 0},
        {{FaultKind::Fail, id, kAnyPipe, 0, 1, 0, 0xC0000011}, 0xC0000011, 0},
        {{FaultKind::Short, id, 0x86, 0, 1, 6}, kSuccess, 6},
    };
    for (const auto &c : cases) {
        bench.add_fault(c.fault);
        std::vector<uint8_t> data(16);
        EXPECT_EQ(bulk_in(h, 0x86, data), c.want);
        EXPECT_EQ(data.size(), c.moved);
        std::vector<uint8_t> again(16);
        EXPECT_EQ(bulk_in(h, 0x86, again), kSuccess);  // each fault hits once
        EXPECT_EQ(again.size(), 16u);
        bench.clear_faults();
    }

    // skip lets transfers through first; count 0 keeps failing.
    bench.add_fault({FaultKind::Timeout, id, 0x86, 2, 0});
    std::vector<Status> got;
    for (int i = 0; i < 5; ++i) {
        std::vector<uint8_t> d(4);
        got.push_back(bulk_in(h, 0x86, d));
    }
    EXPECT_EQ(got, (std::vector<Status>{kSuccess, kSuccess, kTimeout, kTimeout, kTimeout}));
    bench.clear_faults();

    // Unplug in the middle of a sequence: the device leaves the bus at its third transfer.
    bench.add_fault({FaultKind::Unplug, id, kAnyPipe, 2});
    std::vector<Status> seq;
    for (int i = 0; i < 4; ++i)
        seq.push_back(bulk_out(h, 0x02, {0x10, 0, 0, 0, static_cast<uint8_t>(i), 0, 0, 0}));
    EXPECT_EQ(seq, (std::vector<Status>{kSuccess, kSuccess, kDeviceNotFound, kDeviceNotFound}));
    ASSERT_TRUE(cb.wait_detached(1));
    EXPECT_TRUE(bench.plugged().empty());
}

TEST_F(Kit, StallHoldsUntilThePipeIsReset)
{
    Bench &bench = Bench::instance();
    auto board = std::make_shared<BoardModel>();
    bench.plug(board);
    ASSERT_EQ(start(kBoardOnly, 1), kSuccess);
    ASSERT_TRUE(cb.wait_attached(1));
    DeviceHandle h = cb.attached()[0].handle;
    board->stall(0x86);
    std::vector<uint8_t> d(4);
    EXPECT_EQ(bulk_in(h, 0x86, d), kStall);
    EXPECT_EQ(WDU_HaltTransfer(h, 0x86), kSuccess);
    EXPECT_EQ(WDU_ResetPipe(h, 0x86), kSuccess);
    d.resize(4);
    EXPECT_EQ(bulk_in(h, 0x86, d), kSuccess);
    EXPECT_EQ(board->cleared_halts(), std::vector<uint8_t>{0x86});
    auto log = bench.log();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1].op, Record::Op::Halt);
    EXPECT_EQ(log[2].op, Record::Op::ResetPipe);
}

// A backend whose start throws, as its allocations and its thread creation may.
Status start_out_of_memory(DriverTag *, void **) { throw std::bad_alloc(); }
Status start_without_thread(DriverTag *, void **)
{
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

TEST_F(Kit, StartThatThrowsGivesAStatusAndLeavesNoDriver)
{
    struct Case {
        Status (*start)(DriverTag *, void **);
        Status want;
    } cases[] = {{start_out_of_memory, kInsufficientResources},
                 {start_without_thread, kInternalError}};
    for (const auto &c : cases) {
        BackendOps ops = *sim_backend();
        ops.start = c.start;
        force_backend(&ops);
        DriverHandle d = nullptr;
        EXPECT_EQ(WDU_Init(&d, kBoardOnly, 1, &events, 0), c.want);
        EXPECT_EQ(d, nullptr);
        EXPECT_TRUE(quiesce(100));  // no half-started driver is left to wait for
    }
    force_backend(sim_backend());
}

TEST_F(Kit, BackendSelectionFromTheEnvironment)
{
    force_backend(nullptr);
    struct Case {
        const char *value;
        const char *backend;
    } cases[] = {{"", "libusb"},
                 {"libusb", "libusb"},
                 {"sim", "sim"},
                 {"sim:board", "sim"},
                 {"usb3", nullptr}};
    for (const auto &c : cases) {
        setenv("RF_USB_BACKEND", c.value, 1);
        const char *name = selected_backend_name();
        if (c.backend)
            EXPECT_STREQ(name, c.backend) << c.value;
        else
            EXPECT_EQ(name, nullptr) << c.value;
    }
    setenv("RF_USB_BACKEND", "usb3", 1);
    EXPECT_EQ(start(kBoardOnly, 1), kInvalidParameter);
    setenv("RF_USB_BACKEND", "sim:nosuch", 1);
    EXPECT_EQ(start(kBoardOnly, 1), kInvalidParameter);

    // A preset plugs its devices once per process, however many drivers start.
    setenv("RF_USB_BACKEND", "sim:board", 1);
    ASSERT_EQ(start(kBoardOnly, 1), kSuccess);
    ASSERT_TRUE(cb.wait_attached(1));
    Callbacks second;
    EventTable ev = second.table();
    DriverHandle d2 = nullptr;
    ASSERT_EQ(WDU_Init(&d2, kBoardOnly, 1, &ev, 0), kSuccess);
    ASSERT_TRUE(quiesce(1000));
    EXPECT_EQ(second.attached().size(), 1u);
    EXPECT_EQ(Bench::instance().plugged().size(), 1u);
    WDU_Uninit(d2);
    unsetenv("RF_USB_BACKEND");
}

TEST_F(Kit, TransfersRaceArrivalsAndDepartures)
{
    Bench &bench = Bench::instance();
    ASSERT_EQ(start(kBoardOnly, 1), kSuccess);
    std::atomic<bool> stop{false};
    std::atomic<int> unexpected{0};
    std::thread user([&] {
        while (!stop) {
            auto seen = cb.attached();
            if (seen.empty())
                continue;
            std::vector<uint8_t> d(8);
            Status st = bulk_in(seen.back().handle, 0x86, d);
            if (st != kSuccess && st != kDeviceNotFound)
                ++unexpected;
        }
    });
    for (int i = 0; i < 50; ++i) {
        int id = bench.plug(std::make_shared<BoardModel>());
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        bench.unplug(id);
    }
    ASSERT_TRUE(quiesce(2000));
    stop = true;
    user.join();
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_EQ(cb.attached().size(), cb.detached().size());
}

}  // namespace
