// Test helpers for the kit and the links over it: a callback recorder, fixtures for tests on the
// simulated bench (with or without a driver of their own) and the wait for the kit to settle.
#ifndef USBKIT_KIT_TEST_UTIL_H
#define USBKIT_KIT_TEST_UTIL_H

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "usbkit.h"
#include "usbkit_sim.h"

namespace kittest {

// What the attach callback saw of one device.
struct Seen {
    usbkit::DeviceHandle handle;
    uint16_t vendor, product;
    uint32_t interface_count;
    uint8_t interface_number, alternate;
    std::vector<usbkit::PipeInfo> pipes;  // of the first interface's active alternate setting
    std::thread::id thread;
};

class Callbacks {
public:
    bool accept = true;

    usbkit::EventTable table() { return usbkit::EventTable{on_attach, on_detach, nullptr, this}; }

    bool wait_attached(size_t n, int ms = 2000)
    {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, std::chrono::milliseconds(ms),
                            [&] { return attached_.size() >= n; });
    }
    bool wait_detached(size_t n, int ms = 2000)
    {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, std::chrono::milliseconds(ms),
                            [&] { return detached_.size() >= n; });
    }
    std::vector<Seen> attached()
    {
        std::lock_guard<std::mutex> lock(m_);
        return attached_;
    }
    std::vector<usbkit::DeviceHandle> detached()
    {
        std::lock_guard<std::mutex> lock(m_);
        return detached_;
    }

private:
    static bool on_attach(usbkit::DeviceHandle h, const usbkit::DeviceInfo *info, void *user)
    {
        auto *self = static_cast<Callbacks *>(user);
        Seen s{
            h,  info->descriptor.idVendor, info->descriptor.idProduct, info->interface_count, 0, 0,
            {}, std::this_thread::get_id()};
        if (info->interface_count > 0) {
            const usbkit::AlternateSetting *a = info->active_interfaces[0]->active;
            s.interface_number = a->descriptor.bInterfaceNumber;
            s.alternate = a->descriptor.bAlternateSetting;
            s.pipes.assign(a->pipes, a->pipes + a->descriptor.bNumEndpoints);
        }
        std::lock_guard<std::mutex> lock(self->m_);
        self->attached_.push_back(s);
        self->cv_.notify_all();
        return self->accept;
    }
    static void on_detach(usbkit::DeviceHandle h, void *user)
    {
        auto *self = static_cast<Callbacks *>(user);
        std::lock_guard<std::mutex> lock(self->m_);
        self->detached_.push_back(h);
        self->cv_.notify_all();
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Seen> attached_;
    std::vector<usbkit::DeviceHandle> detached_;
};

// The measurement board before and after its firmware runs.
constexpr usbkit::MatchEntry kBoardIds[] = {{0x04B4, 0x8613, 0, 0, 0, 0, 0, 0},
                                            {0x04B4, 0x1004, 0, 0, 0, 0, 0, 0}};

// Waits until the kit has delivered everything reported so far.
inline void settle(uint32_t timeout_ms = 2000) { ASSERT_TRUE(usbkit::quiesce(timeout_ms)); }

// A test on the simulated bench: the backend for its length, the bench empty at its start and
// emptied at its end.
class SimBenchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        usbkit::force_backend(usbkit::sim_backend());
        usbkit::sim::Bench::instance().reset();
    }
    void TearDown() override
    {
        usbkit::sim::Bench::instance().reset();
        usbkit::force_backend(nullptr);
    }
};

// A test on the simulated bench that starts a driver of its own, which the callback recorder
// cb serves; the driver stops before the bench is emptied.
class SimDriverTest : public SimBenchTest {
protected:
    void TearDown() override
    {
        WDU_Uninit(driver);
        SimBenchTest::TearDown();
    }
    usbkit::Status start(const usbkit::MatchEntry *table, uint32_t count)
    {
        return WDU_Init(&driver, table, count, &events, usbkit::kInitClaimInterfaces);
    }

    Callbacks cb;
    usbkit::EventTable events = cb.table();
    usbkit::DriverHandle driver = nullptr;
};

// Bulk helpers returning the status; *n receives the bytes moved.
inline usbkit::Status bulk_out(usbkit::DeviceHandle h, uint32_t pipe, std::vector<uint8_t> data,
                               uint32_t *n = nullptr)
{
    uint32_t moved = 0;
    usbkit::Status st = WDU_TransferBulk(h, pipe, 0, 0, data.data(),
                                         static_cast<uint32_t>(data.size()), &moved, 100);
    if (n)
        *n = moved;
    return st;
}

inline usbkit::Status bulk_in(usbkit::DeviceHandle h, uint32_t pipe, std::vector<uint8_t> &data)
{
    uint32_t moved = 0;
    usbkit::Status st = WDU_TransferBulk(h, pipe, 1, 0, data.data(),
                                         static_cast<uint32_t>(data.size()), &moved, 100);
    data.resize(moved);
    return st;
}

}  // namespace kittest

#endif
