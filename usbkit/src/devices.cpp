// The device list of a link library: driver start and stop, and the records of its callbacks.
#include <new>

#include "usbkit_devices.h"

namespace usbkit {

// Creates the events and the mutex before WDU_Init, because the kit thread may run the attach
// callback, with this context as user data, before WDU_Init returns and so before driver_ is set.
// Each failure shown here goes through close(), which leaves the members empty again.
Status DeviceContext::open(const MatchEntry *table, uint32_t count, AttachCallback attach,
                           DetachCallback detach)
{
    try {
        attach_event_ = std::make_unique<rf::Event>(rf::Event::Reset::Auto);
        list_mutex_ = std::make_unique<rf::Mutex>();
        second_event_ = std::make_unique<rf::Event>(rf::Event::Reset::Manual);
    } catch (const std::bad_alloc &) {
        close();
        return kInsufficientResources;
    }
    second_event_->set();

    const EventTable events{attach, detach, nullptr, this};
    const Status st = WDU_Init(&driver_, table, count, &events, kInitClaimInterfaces);
    if (st != kSuccess)
        close();
    return st;
}

// Also serves a half-finished open(), where driver_ is still null. WDU_Uninit comes first because
// it joins the kit thread: after that no callback can touch the list or the mutex that are freed
// below.
void DeviceContext::close()
{
    if (driver_) {
        WDU_Uninit(driver_);
        driver_ = nullptr;
    }
    while (list_) {
        DeviceRecord *next = list_->next;
        delete list_;
        list_ = next;
    }
    active_ = nullptr;
    count_ = 0;
    attach_event_.reset();
    list_mutex_.reset();
    second_event_.reset();
}

bool DeviceContext::add(DeviceHandle device, const DeviceInfo &info)
{
    auto *rec = new (std::nothrow) DeviceRecord{};
    if (!rec)
        return false;
    rec->handle = device;
    rec->vendor_id = info.descriptor.idVendor;
    rec->product_id = info.descriptor.idProduct;
    if (info.interface_count > 0 && info.active_interfaces[0] &&
        info.active_interfaces[0]->active) {
        const InterfaceDescriptor &d = info.active_interfaces[0]->active->descriptor;
        rec->interface_number = d.bInterfaceNumber;
        rec->alternate_setting = d.bAlternateSetting;
    }
    std::lock_guard<rf::Mutex> lock(*list_mutex_);
    DeviceRecord **tail = &list_;
    while (*tail)
        tail = &(*tail)->next;
    *tail = rec;
    ++count_;
    // Records are appended, so list_ is the oldest. With A and B listed, removing the active A
    // leaves active_ null; adding C then makes B active, not C.
    if (!active_)
        active_ = list_;
    return true;
}

void DeviceContext::remove(DeviceHandle device)
{
    std::lock_guard<rf::Mutex> lock(*list_mutex_);
    // p points at the link that leads to the record, so the head is unlinked like any other. An
    // unknown handle changes nothing.
    for (DeviceRecord **p = &list_; *p; p = &(*p)->next) {
        DeviceRecord *rec = *p;
        if (rec->handle != device)
            continue;
        if (active_ == rec)
            active_ = nullptr;
        *p = rec->next;
        delete rec;
        --count_;
        break;
    }
}

Status DeviceContext::wait_for_attach(uint32_t timeout_ms)
{
    switch (attach_event_->wait(timeout_ms)) {
    case rf::WaitResult::Signalled:
        return kSuccess;
    case rf::WaitResult::TimedOut:
        return kTimeout;
    case rf::WaitResult::Failed:
        break;
    }
    return kInternalError;
}

// Returns a copy, since remove() may delete the record once the lock is released; do not follow
// the copy's next pointer.
std::optional<DeviceRecord> DeviceContext::first()
{
    std::lock_guard<rf::Mutex> lock(*list_mutex_);
    if (!list_)
        return std::nullopt;
    return *list_;
}

int DeviceContext::count()
{
    std::lock_guard<rf::Mutex> lock(*list_mutex_);
    return count_;
}

}  // namespace usbkit
