// usbkit_devices.h - the device list of a link library (tarvik, morvane): the driver it
// starts in qelInitLib and stops in qelCloseLib, the records its attach and detach callbacks
// keep, and the wait for the first attach.
//
// Internal like the rest of the kit: each link library holds its own DeviceContext in its own
// private copy of the kit.
#ifndef USBKIT_DEVICES_H
#define USBKIT_DEVICES_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "rf_platform.h"
#include "usbkit.h"

namespace usbkit {

// One attached device, in the order the devices attached.
struct DeviceRecord {
    DeviceRecord *next;
    DeviceHandle handle;
    uint16_t vendor_id;
    uint16_t product_id;
    uint8_t interface_number;   // of the active alternate setting of the first interface
    uint8_t alternate_setting;
};

// One per link library, from qelInitLib to qelCloseLib. The callbacks reach it through their
// user data; the list, the active record and the count change under the list mutex only.
class DeviceContext {
public:
    DeviceContext() = default;
    DeviceContext(const DeviceContext &) = delete;
    DeviceContext &operator=(const DeviceContext &) = delete;

    // Creates the attach event, the list mutex and the second event, and starts a driver for
    // the count entries of table with attach and detach as its callbacks and this context as
    // their user data. Everything is released again when it fails.
    //   kSuccess; kInsufficientResources; a WDU_Init status.
    Status open(const MatchEntry *table, uint32_t count, AttachCallback attach, DetachCallback detach);

    // Stops the driver first, so that no callback runs while the rest is released. A closed
    // context is left as it is.
    void close();

    // For the attach callback: records device at the end of the list, the first record
    // becoming the active one when none is. False when the record cannot be allocated.
    [[nodiscard]] bool add(DeviceHandle device, const DeviceInfo &info);
    // For the detach callback: forgets the record of device (and that it was active).
    void remove(DeviceHandle device);
    // Wakes wait_for_attach (an auto-reset event: one wake per signal).
    void signal_attach() { attach_event_->set(); }

    // Waits up to timeout_ms for signal_attach: kSuccess, kTimeout, or kInternalError when the
    // wait itself fails.
    [[nodiscard]] Status wait_for_attach(uint32_t timeout_ms);

    // A copy of the first record on the list, if any; the number of records.
    [[nodiscard]] std::optional<DeviceRecord> first();
    [[nodiscard]] int count();

    // Makes the first record the active one when none is, and returns the active device
    // (nullptr when none is attached). publish, when there is one, receives that device while
    // the list is still locked, so that a detach callback cannot run between the two.
    template <class Publish>
    DeviceHandle activate(Publish &&publish)
    {
        std::lock_guard<rf::Mutex> lock(*list_mutex_);
        if (!active_)
            active_ = list_;
        if (!active_)
            return nullptr;
        publish(active_->handle);
        return active_->handle;
    }
    DeviceHandle activate()
    {
        return activate([](DeviceHandle) {});
    }

private:
    std::unique_ptr<rf::Event> attach_event_;
    std::unique_ptr<rf::Mutex> list_mutex_;
    std::unique_ptr<rf::Event> second_event_;  // created set; nothing waits for it
    int count_ = 0;
    DeviceRecord *list_ = nullptr;
    DeviceRecord *active_ = nullptr;
    DriverHandle driver_ = nullptr;
};

// The guard every export body of the device libraries runs in: f's result, or fallback when an
// exception escapes f, which is swallowed without a word, so that nothing thrown leaves an
// export.
template <class F>
int guarded(int fallback, F &&f) noexcept
{
    try {
        return f();
    } catch (...) {
        return fallback;
    }
}

// qelInitLib's guard: the result of open, or, when it throws, failed after close has released
// what open left (anything close throws is dropped).
template <class Open, class Close>
int open_guarded(Open &&open, Close &&close, int failed) noexcept
{
    try {
        return open();
    } catch (...) {
        try {
            close();
        } catch (...) {
        }
        return failed;
    }
}

}  // namespace usbkit

#endif
