// The libusb-1.0 backend: one libusb context and event thread per driver, hotplug reports
// handed to the kit thread, and transfers submitted asynchronously so that another thread can
// halt them.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <libusb.h>
#include <pthread.h>

#include "backend.h"

namespace usbkit {
namespace {

[[nodiscard]] Status map_error(int rc)
{
    switch (rc) {
    case LIBUSB_SUCCESS:
        return kSuccess;
    case LIBUSB_ERROR_TIMEOUT:
        return kTimeout;
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_NOT_FOUND:
        return kDeviceNotFound;
    case LIBUSB_ERROR_PIPE:
        return kStall;
    case LIBUSB_ERROR_OVERFLOW:
        return kDataOverrun;
    case LIBUSB_ERROR_NO_MEM:
        return kInsufficientResources;
    case LIBUSB_ERROR_INVALID_PARAM:
        return kInvalidParameter;
    case LIBUSB_ERROR_NOT_SUPPORTED:
        return kNotImplemented;
    case LIBUSB_ERROR_INTERRUPTED:
        return kCancelled;
    default:
        return kOperationFailed;  // IO, ACCESS, BUSY, OTHER
    }
}

[[nodiscard]] Status map_transfer_status(libusb_transfer_status s)
{
    switch (s) {
    case LIBUSB_TRANSFER_COMPLETED:
        return kSuccess;
    case LIBUSB_TRANSFER_TIMED_OUT:
        return kTimeout;
    case LIBUSB_TRANSFER_STALL:
        return kStall;
    case LIBUSB_TRANSFER_NO_DEVICE:
        return kDeviceNotFound;
    case LIBUSB_TRANSFER_OVERFLOW:
        return kDataOverrun;
    case LIBUSB_TRANSFER_CANCELLED:
        return kCancelled;
    default:
        return kOperationFailed;
    }
}

// A driver's libusb context and event thread. Open ports share it, so the events keep being
// handled until the last device is closed.
struct Context : std::enable_shared_from_this<Context> {
    libusb_context *ctx = nullptr;
    bool has_hotplug = false;
    libusb_hotplug_callback_handle hotplug = 0;
    std::thread events;
    std::atomic<bool> stop{false};

    std::mutex listener_m;  // guards driver: a report never runs after stop() cleared it
    DriverTag *driver = nullptr;

    Context() = default;
    Context(const Context &) = delete;
    Context &operator=(const Context &) = delete;
    ~Context()
    {
        stop = true;
        if (ctx)
            libusb_interrupt_event_handler(ctx);
        if (events.joinable())
            events.join();
        if (ctx)
            libusb_exit(ctx);
    }
};

struct StartState {
    std::shared_ptr<Context> context;
};

struct LibusbPort : Port {
    LibusbPort(Context *c, libusb_device *d) : context(c), dev(libusb_ref_device(d)) {}
    ~LibusbPort() override { libusb_unref_device(dev); }
    LibusbPort(const LibusbPort &) = delete;
    LibusbPort &operator=(const LibusbPort &) = delete;

    Context *context;
    libusb_device *dev;
    // Held from open until the port is destroyed, after its device reference: libusb_exit
    // must come after the last device is unreferenced, not only closed.
    std::shared_ptr<Context> keep;
    libusb_device_handle *handle = nullptr;
    std::vector<int> claimed;

    std::mutex m;
    std::vector<std::pair<uint8_t, libusb_transfer *>> inflight;
};

LibusbPort &port_of(Port &p) { return static_cast<LibusbPort &>(p); }

void event_loop(Context *c)
{
    pthread_setname_np(pthread_self(), "usbkit-libusb");
    while (!c->stop) {
        timeval tv{0, 100000};
        libusb_handle_events_timeout_completed(c->ctx, &tv, nullptr);
    }
}

// Runs on libusb's event thread, or on the registering thread for the devices present at
// start. Synchronous transfers are not allowed here, so the report goes to the kit thread.
int LIBUSB_CALL hotplug_cb(libusb_context *, libusb_device *dev, libusb_hotplug_event event,
                           void *user)
{
    auto *c = static_cast<Context *>(user);
    try {
        std::lock_guard<std::mutex> lock(c->listener_m);
        if (!c->driver)
            return 0;
        auto key = reinterpret_cast<uintptr_t>(dev);
        if (event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED)
            report_arrival(c->driver, key, std::make_shared<LibusbPort>(c, dev));
        else
            report_departure(c->driver, key);
    } catch (...) {
        // Out of memory: the device is not reported.
    }
    return 0;
}

Status lu_start(DriverTag *driver, void **state)
{
    // Allocated first: nothing may throw once devices are reported.
    auto s = std::make_unique<StartState>();
    auto c = std::make_shared<Context>();
    c->driver = driver;
    int rc = libusb_init(&c->ctx);
    if (rc != LIBUSB_SUCCESS) {
        c->ctx = nullptr;
        return map_error(rc);
    }
    c->events = std::thread(event_loop, c.get());
    if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
        rc = libusb_hotplug_register_callback(
            c->ctx, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT,
            LIBUSB_HOTPLUG_ENUMERATE, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
            LIBUSB_HOTPLUG_MATCH_ANY, hotplug_cb, c.get(), &c->hotplug);
        if (rc != LIBUSB_SUCCESS)
            return map_error(rc);
        c->has_hotplug = true;
    } else {
        // Without hotplug support the devices present at start are all there will be.
        libusb_device **list = nullptr;
        ssize_t n = libusb_get_device_list(c->ctx, &list);
        if (n < 0)
            return map_error(static_cast<int>(n));
        for (ssize_t i = 0; i < n; ++i)
            hotplug_cb(c->ctx, list[i], LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, c.get());
        libusb_free_device_list(list, 1);
    }
    s->context = std::move(c);
    *state = s.release();
    return kSuccess;
}

void lu_stop(void *state)
{
    auto *s = static_cast<StartState *>(state);
    Context &c = *s->context;
    {
        std::lock_guard<std::mutex> lock(c.listener_m);
        c.driver = nullptr;
    }
    if (c.has_hotplug)
        libusb_hotplug_deregister_callback(c.ctx, c.hotplug);
    delete s;
}

Status lu_describe(Port &p, DeviceLayout &layout)
{
    LibusbPort &port = port_of(p);
    libusb_device_descriptor dd{};
    int rc = libusb_get_device_descriptor(port.dev, &dd);
    if (rc != LIBUSB_SUCCESS)
        return map_error(rc);
    layout.descriptor = DeviceDescriptor{
        dd.bLength,         dd.bDescriptorType,   dd.bcdUSB,          dd.bDeviceClass,
        dd.bDeviceSubClass, dd.bDeviceProtocol,   dd.bMaxPacketSize0, dd.idVendor,
        dd.idProduct,       dd.bcdDevice,         dd.iManufacturer,   dd.iProduct,
        dd.iSerialNumber,   dd.bNumConfigurations};
    libusb_config_descriptor *cfg = nullptr;
    rc = libusb_get_active_config_descriptor(port.dev, &cfg);
    if (rc == LIBUSB_ERROR_NOT_FOUND && dd.bNumConfigurations > 0)
        rc = libusb_get_config_descriptor(port.dev, 0, &cfg);  // not configured yet: open sets it
    if (rc != LIBUSB_SUCCESS)
        return map_error(rc);
    layout.configuration_value = cfg->bConfigurationValue;
    layout.interfaces.clear();
    for (int i = 0; i < cfg->bNumInterfaces; ++i) {
        const libusb_interface &itf = cfg->interface[i];
        DeviceLayout::Interface li;
        for (int a = 0; a < itf.num_altsetting; ++a) {
            const libusb_interface_descriptor &id = itf.altsetting[a];
            DeviceLayout::Alternate la;
            la.descriptor = InterfaceDescriptor{
                id.bLength,       id.bDescriptorType, id.bInterfaceNumber,   id.bAlternateSetting,
                id.bNumEndpoints, id.bInterfaceClass, id.bInterfaceSubClass, id.bInterfaceProtocol,
                id.iInterface};
            for (int e = 0; e < id.bNumEndpoints; ++e) {
                const libusb_endpoint_descriptor &ed = id.endpoint[e];
                la.pipes.push_back(PipeInfo{
                    ed.bEndpointAddress, ed.wMaxPacketSize,
                    static_cast<uint32_t>(ed.bmAttributes & 3u),
                    (ed.bEndpointAddress & 0x80) ? kDirectionIn : kDirectionOut, ed.bInterval});
            }
            li.alternates.push_back(std::move(la));
        }
        layout.interfaces.push_back(std::move(li));
    }
    libusb_free_config_descriptor(cfg);
    return kSuccess;
}

void release(LibusbPort &port)
{
    for (int itf : port.claimed)
        libusb_release_interface(port.handle, itf);
    port.claimed.clear();
    libusb_close(port.handle);
    port.handle = nullptr;
}

Status lu_open(Port &p, uint32_t options)
{
    LibusbPort &port = port_of(p);
    int rc = libusb_open(port.dev, &port.handle);
    if (rc != LIBUSB_SUCCESS) {
        port.handle = nullptr;
        return map_error(rc);
    }
    port.keep = port.context->shared_from_this();
    libusb_config_descriptor *cfg = nullptr;
    int current = 0;
    if (libusb_get_configuration(port.handle, &current) == LIBUSB_SUCCESS && current == 0 &&
        libusb_get_config_descriptor(port.dev, 0, &cfg) == LIBUSB_SUCCESS) {
        rc = libusb_set_configuration(port.handle, cfg->bConfigurationValue);
        libusb_free_config_descriptor(cfg);
        if (rc != LIBUSB_SUCCESS) {
            release(port);
            return map_error(rc);
        }
    }
    if (options & kInitClaimInterfaces) {
        libusb_set_auto_detach_kernel_driver(port.handle, 1);
        if (libusb_get_active_config_descriptor(port.dev, &cfg) == LIBUSB_SUCCESS) {
            for (int i = 0; i < cfg->bNumInterfaces && rc == LIBUSB_SUCCESS; ++i) {
                int number = cfg->interface[i].altsetting[0].bInterfaceNumber;
                rc = libusb_claim_interface(port.handle, number);
                if (rc == LIBUSB_SUCCESS)
                    port.claimed.push_back(number);
            }
            libusb_free_config_descriptor(cfg);
        }
        if (rc != LIBUSB_SUCCESS) {
            release(port);
            return map_error(rc);
        }
    }
    return kSuccess;
}

void lu_close(Port &p)
{
    LibusbPort &port = port_of(p);
    if (port.handle)
        release(port);
}

struct Waiter {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
};

void LIBUSB_CALL transfer_done(libusb_transfer *t)
{
    auto *w = static_cast<Waiter *>(t->user_data);
    std::lock_guard<std::mutex> lock(w->m);
    w->done = true;
    w->cv.notify_one();
}

Status lu_transfer(Port &p, TransferRequest &r)
{
    LibusbPort &port = port_of(p);
    r.transferred = 0;
    if (r.length > static_cast<uint32_t>(INT32_MAX) - 8)
        return kInvalidParameter;
    std::unique_ptr<libusb_transfer, void (*)(libusb_transfer *)> t(libusb_alloc_transfer(0),
                                                                    libusb_free_transfer);
    if (!t)
        return kInsufficientResources;
    Waiter w;
    std::vector<uint8_t> control;
    int length = static_cast<int>(r.length);
    if (r.type == kPipeControl) {
        control.resize(LIBUSB_CONTROL_SETUP_SIZE + r.length);
        std::memcpy(control.data(), r.setup, LIBUSB_CONTROL_SETUP_SIZE);
        if (!r.in && r.length)
            std::memcpy(control.data() + LIBUSB_CONTROL_SETUP_SIZE, r.data, r.length);
        libusb_fill_control_transfer(t.get(), port.handle, control.data(), transfer_done, &w,
                                     r.timeout_ms);
    } else if (r.type == kPipeInterrupt) {
        libusb_fill_interrupt_transfer(t.get(), port.handle, r.pipe, r.data, length, transfer_done,
                                       &w, r.timeout_ms);
    } else {
        libusb_fill_bulk_transfer(t.get(), port.handle, r.pipe, r.data, length, transfer_done, &w,
                                  r.timeout_ms);
    }
    {
        std::lock_guard<std::mutex> lock(port.m);
        port.inflight.emplace_back(r.pipe, t.get());
    }
    auto forget = [&] {
        std::lock_guard<std::mutex> lock(port.m);
        auto &v = port.inflight;
        v.erase(std::remove(v.begin(), v.end(), std::make_pair(r.pipe, t.get())), v.end());
    };
    int rc = libusb_submit_transfer(t.get());
    if (rc != LIBUSB_SUCCESS) {
        forget();
        return map_error(rc);
    }
    {
        std::unique_lock<std::mutex> lock(w.m);
        w.cv.wait(lock, [&] { return w.done; });
    }
    forget();
    Status st = map_transfer_status(t->status);
    r.transferred = static_cast<uint32_t>(std::max(t->actual_length, 0));
    if (r.type == kPipeControl && r.in)
        std::memcpy(r.data, control.data() + LIBUSB_CONTROL_SETUP_SIZE,
                    std::min(r.transferred, r.length));
    return st;
}

Status lu_halt(Port &p, uint8_t pipe)
{
    LibusbPort &port = port_of(p);
    std::lock_guard<std::mutex> lock(port.m);
    for (const auto &f : port.inflight)
        if (f.first == pipe)
            libusb_cancel_transfer(f.second);
    return kSuccess;
}

Status lu_reset_pipe(Port &p, uint8_t pipe)
{
    return map_error(libusb_clear_halt(port_of(p).handle, pipe));
}

const BackendOps kLibusbOps = {
    "libusb", lu_start,    lu_stop, lu_describe,   lu_open,
    lu_close, lu_transfer, lu_halt, lu_reset_pipe,
};

}  // namespace

const BackendOps *libusb_backend() { return &kLibusbOps; }

}  // namespace usbkit
