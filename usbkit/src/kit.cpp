// The kit core: drivers and their kit threads, the handle registry, matching, the device
// information handed to attach callbacks, parameter checks and backend selection.
#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <pthread.h>

#include "backend.h"
#include "sim_internal.h"
#include "usbkit.h"

namespace usbkit {

namespace {

using Clock = std::chrono::steady_clock;
// Marks an absent endpoint in Device::pipe_type, so no pipe type stored there may have this value.
constexpr uint8_t kNoPipe = 0xFF;

// A device taken by a driver. Its DeviceInfo points into the vectors below, which never
// change after build_info().
struct Device {
    const BackendOps *ops = nullptr;
    std::shared_ptr<Port> port;
    bool opened = false;
    uintptr_t token = 0;
    DeviceLayout layout;
    std::vector<std::vector<AlternateSetting>> alternates;
    std::vector<Interface> interfaces;
    std::vector<const Interface *> interface_ptrs;
    DeviceInfo info{};
    std::array<uint8_t, 256> pipe_type{};  // by endpoint address; kNoPipe when absent

    Device() = default;
    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;
    // Runs when the last share is dropped, which may be the one a running transfer holds in
    // on_device(), so the device is not closed under that transfer. A device whose open() failed
    // gets no close(). The port member is destroyed after this body, so it is still valid here.
    ~Device()
    {
        if (opened)
            ops->close(*port);
    }
};

// Builds the public DeviceInfo as pointers into the device's own vectors. Each level is filled
// completely before the next one takes addresses in it, since a later push_back could move the
// elements: first alternates, then interfaces, then interface_ptrs. Must run once, after
// describe() has filled the layout.
void build_info(Device &d)
{
    d.pipe_type.fill(kNoPipe);
    d.alternates.resize(d.layout.interfaces.size());
    for (size_t i = 0; i < d.layout.interfaces.size(); ++i) {
        const auto &li = d.layout.interfaces[i];
        auto &alts = d.alternates[i];
        for (const auto &la : li.alternates) {
            AlternateSetting a{};
            a.descriptor = la.descriptor;
            // The endpoint count comes from the pipes really listed, whatever the descriptor said,
            // so that it always agrees with the length of the pipes array.
            a.descriptor.bNumEndpoints = static_cast<uint8_t>(la.pipes.size());
            a.pipes = la.pipes.empty() ? nullptr : la.pipes.data();
            alts.push_back(a);
        }
    }
    for (size_t i = 0; i < d.layout.interfaces.size(); ++i) {
        const auto &alts = d.alternates[i];
        uint32_t active = d.layout.interfaces[i].active;
        Interface itf{};
        itf.alternate_settings = alts.empty() ? nullptr : alts.data();
        itf.alternate_count = static_cast<uint32_t>(alts.size());
        // An active index outside the list gives a null active setting, and the interface then
        // adds no pipes to the table below.
        itf.active = active < alts.size() ? &alts[active] : nullptr;
        d.interfaces.push_back(itf);
        // Only pipes of the active alternate settings are entered, so a transfer to an endpoint of
        // another setting is refused with kInvalidPipe. The index is the full address with its
        // direction bit: 0x81 and 0x01 are separate entries.
        if (itf.active)
            for (const auto &p : d.layout.interfaces[i].alternates[active].pipes)
                d.pipe_type[p.number & 0xFF] = static_cast<uint8_t>(p.type);
    }
    for (const auto &itf : d.interfaces)
        d.interface_ptrs.push_back(&itf);
    d.info.descriptor = d.layout.descriptor;
    d.info.pipe0 =
        PipeInfo{0, d.layout.descriptor.bMaxPacketSize0, kPipeControl, kDirectionInOut, 0};
    d.info.configuration_value = d.layout.configuration_value;
    d.info.interface_count = static_cast<uint32_t>(d.interface_ptrs.size());
    d.info.active_interfaces = d.interface_ptrs.empty() ? nullptr : d.interface_ptrs.data();
}

// Zero in the table is a wildcard, so an entry cannot ask for a field that is exactly zero.
bool field_matches(uint32_t want, uint32_t have) { return want == 0 || want == have; }

// The entries are alternatives and one match is enough; an empty table takes no device. Within an
// entry the device fields must all agree, and then the three interface fields must agree together
// in a single alternate setting, active or not. Class from one setting and protocol from another
// do not add up to a match.
bool matches(const std::vector<MatchEntry> &table, const DeviceLayout &l)
{
    for (const auto &m : table) {
        const auto &dd = l.descriptor;
        if (!field_matches(m.vendor_id, dd.idVendor) ||
            !field_matches(m.product_id, dd.idProduct) ||
            !field_matches(m.device_class, dd.bDeviceClass) ||
            !field_matches(m.device_subclass, dd.bDeviceSubClass))
            continue;
        // Without interface criteria the device fields decide alone, which also accepts a layout
        // that lists no interfaces.
        if (m.interface_class == 0 && m.interface_subclass == 0 && m.interface_protocol == 0)
            return true;
        for (const auto &itf : l.interfaces)
            for (const auto &alt : itf.alternates)
                if (field_matches(m.interface_class, alt.descriptor.bInterfaceClass) &&
                    field_matches(m.interface_subclass, alt.descriptor.bInterfaceSubClass) &&
                    field_matches(m.interface_protocol, alt.descriptor.bInterfaceProtocol))
                    return true;
    }
    return false;
}

}  // namespace

// One started driver. m guards the queue, seq and the three flags, which backend threads, the kit
// thread and callers share. The ops, table, events and options are set before the thread starts
// and are then read without the lock.
struct DriverTag {
    struct Pending {
        Clock::time_point due;
        // Order of posting, used to break ties between events due at the same instant.
        uint64_t seq;
        bool arrival;
        uintptr_t key;
        std::shared_ptr<Port> port;
    };

    const BackendOps *ops = nullptr;
    void *backend_state = nullptr;
    std::vector<MatchEntry> table;
    EventTable events{};
    uint32_t options = 0;

    std::mutex m;
    std::condition_variable cv;       // new work or stop
    std::condition_variable idle_cv;  // queue drained
    std::vector<Pending> queue;
    uint64_t seq = 0;
    bool accepting = true;
    bool stopping = false;
    // True while an event is being handled. The event has already left the queue by then, so
    // quiesce() needs this flag as well as an empty queue.
    bool busy = false;
    std::thread thread;

    // Used by the kit thread only (and by WDU_Uninit after it ended).
    std::map<uintptr_t, std::shared_ptr<Device>> devices;
};

namespace {

// Handle tokens and the running drivers. Never destroyed: kit threads of drivers that the
// program did not stop may still use it during exit.
struct Registry {
    std::mutex m;
    std::unordered_map<uintptr_t, std::shared_ptr<Device>> devices;
    uintptr_t next_token = 0x5B00;
    std::set<DriverTag *> drivers;
};

Registry &registry()
{
    static Registry *r = new Registry;
    return *r;
}

uintptr_t register_device(const std::shared_ptr<Device> &dev)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.m);
    uintptr_t token = r.next_token;
    // Tokens count upwards (0x5B00, 0x5B10, 0x5B20) and are not handed out again after a device
    // goes, so a stale handle finds nothing instead of another device.
    r.next_token += 0x10;
    r.devices.emplace(token, dev);
    return token;
}

void unregister_device(uintptr_t token)
{
    std::shared_ptr<Device> last;  // released outside the lock: closing may take time
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.m);
    auto it = r.devices.find(token);
    if (it != r.devices.end()) {
        last = std::move(it->second);
        r.devices.erase(it);
    }
}

// Returns a share of the device, not a bare pointer: the caller keeps it alive even if the kit
// thread unregisters it a moment later.
std::shared_ptr<Device> find_device(DeviceHandle h)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.m);
    auto it = r.devices.find(reinterpret_cast<uintptr_t>(h));
    return it == r.devices.end() ? nullptr : it->second;
}

// Handles are opaque tokens, never dereferenced.
DeviceHandle handle_of(const Device &d)
{
    return reinterpret_cast<DeviceHandle>(d.token);  // NOLINT(performance-no-int-to-ptr)
}

// Takes a new device in stages: describe, match, open, register, attach. Leaving early drops the
// local share, and the Device destructor then closes the port if it was opened. Only an accepted
// device enters the driver's map, so a refused one gets no detach callback later.
void handle_arrival(DriverTag *d, DriverTag::Pending &ev)
{
    // A second report under a key that is already attached is ignored.
    if (d->devices.count(ev.key))
        return;
    auto dev = std::make_shared<Device>();
    dev->ops = d->ops;
    dev->port = std::move(ev.port);
    if (d->ops->describe(*dev->port, dev->layout) != kSuccess || !matches(d->table, dev->layout))
        return;
    if (d->ops->open(*dev->port, d->options) != kSuccess)
        return;
    dev->opened = true;
    build_info(*dev);
    // The token must be registered before attach is called, so that the callback can already run
    // transfers on its handle.
    dev->token = register_device(dev);
    if (!d->events.attach(handle_of(*dev), &dev->info, d->events.user_data)) {
        unregister_device(dev->token);
        return;
    }
    d->devices.emplace(ev.key, std::move(dev));
}

void handle_departure(DriverTag *d, uintptr_t key)
{
    auto it = d->devices.find(key);
    if (it == d->devices.end())
        return;
    std::shared_ptr<Device> dev = std::move(it->second);
    d->devices.erase(it);
    // The handle is still registered during detach, so calls made with it reach the backend; it
    // goes stale only afterwards. The local share keeps the device alive in between.
    d->events.detach(handle_of(*dev), d->events.user_data);
    unregister_device(dev->token);
}

// Handles one event at a time, so a driver's attach and detach callbacks never overlap. Once
// stopping is set the loop ends, and events still queued are left for WDU_Uninit.
void kit_thread(DriverTag *d)
{
    pthread_setname_np(pthread_self(), "usbkit");
    std::unique_lock<std::mutex> lock(d->m);
    for (;;) {
        if (d->stopping)
            break;
        if (d->queue.empty()) {
            d->idle_cv.notify_all();
            d->cv.wait(lock);
            continue;
        }
        // Picks the earliest due event rather than the first posted. An arrival delayed by 500 ms
        // does not hold up a departure posted 100 ms later with no delay.
        auto next =
            std::min_element(d->queue.begin(), d->queue.end(), [](const auto &a, const auto &b) {
                return a.due != b.due ? a.due < b.due : a.seq < b.seq;
            });
        if (next->due > Clock::now()) {
            // post() also wakes this wait, and the loop then chooses again, since the new event
            // may be due sooner.
            d->cv.wait_until(lock, next->due);
            continue;
        }
        DriverTag::Pending ev = std::move(*next);
        d->queue.erase(next);
        d->busy = true;
        // Callbacks and backend calls run without the lock, so that other threads can go on
        // posting reports meanwhile.
        lock.unlock();
        try {
            if (ev.arrival)
                handle_arrival(d, ev);
            else
                handle_departure(d, ev.key);
        } catch (...) {
            // An arrival that cannot be served (no memory) is dropped; the kit thread goes on.
        }
        // Drops the port of an ignored arrival while the lock is free, since destroying it may
        // close the device, and before busy is cleared, so that quiesce() does not return ahead of
        // it.
        ev.port.reset();
        lock.lock();
        d->busy = false;
    }
}

void post(DriverTag *d, bool arrival, uintptr_t key, std::shared_ptr<Port> port,
          std::chrono::milliseconds delay)
{
    {
        std::lock_guard<std::mutex> lock(d->m);
        if (!d->accepting)
            return;  // port, if any, is dropped on return, outside the lock
        d->queue.push_back({Clock::now() + delay, d->seq++, arrival, key, std::move(port)});
    }
    d->cv.notify_all();
}

std::atomic<const BackendOps *> g_forced{nullptr};

// The backend named by RF_USB_BACKEND (and the preset after "sim:"), or nullptr.
const BackendOps *environment_backend(std::string *preset)
{
    const char *env = std::getenv("RF_USB_BACKEND");
    if (!env || !*env || std::strcmp(env, "libusb") == 0)
        return libusb_backend();
    if (std::strcmp(env, "sim") == 0)
        return sim_backend();
    if (std::strncmp(env, "sim:", 4) == 0) {
        if (preset)
            *preset = env + 4;
        return sim_backend();
    }
    return nullptr;
}

template <class F>
[[nodiscard]] Status guarded(F &&f) noexcept
{
    try {
        return f();
    } catch (const std::bad_alloc &) {
        return kInsufficientResources;
    } catch (...) {
        return kInternalError;
    }
}

// The common part of the device operations: kInvalidHandle for a null handle, kDeviceNotFound
// for a stale one, else f(device), guarded.
template <class F>
[[nodiscard]] Status on_device(DeviceHandle handle, F &&f) noexcept
{
    if (!handle)
        return kInvalidHandle;
    return guarded([&]() -> Status {
        // This share lasts until f returns, so a departure during a blocking transfer cannot
        // destroy the device or its port.
        auto dev = find_device(handle);
        if (!dev)
            return kDeviceNotFound;
        return f(*dev);
    });
}

// Runs r on dev's port; *transferred (when given) receives the bytes moved.
[[nodiscard]] Status run_transfer(Device &dev, TransferRequest &r, uint32_t *transferred)
{
    // The count is passed on for failures too: a transfer that times out after 64 of 512 bytes
    // returns kTimeout with 64 in *transferred.
    Status st = dev.ops->transfer(*dev.port, r);
    if (transferred)
        *transferred = r.transferred;
    return st;
}

}  // namespace

void report_arrival(DriverTag *driver, uintptr_t key, std::shared_ptr<Port> port,
                    std::chrono::milliseconds delay)
{
    post(driver, true, key, std::move(port), delay);
}

void report_departure(DriverTag *driver, uintptr_t key)
{
    post(driver, false, key, nullptr, std::chrono::milliseconds(0));
}

void force_backend(const BackendOps *backend) { g_forced.store(backend); }

const char *selected_backend_name()
{
    const BackendOps *ops = g_forced.load();
    if (!ops)
        ops = environment_backend(nullptr);
    return ops ? ops->name : nullptr;
}

// Waits until the queue of each driver running at the time of the call is empty and no event is in
// progress. Delayed arrivals count as queued, so one that is due after the deadline makes this
// return false.
bool quiesce(uint32_t timeout_ms)
{
    // One deadline for all drivers together: with 1000 ms and three drivers the whole wait is
    // still about 1000 ms, not 3000.
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    std::vector<DriverTag *> drivers;
    {
        Registry &r = registry();
        std::lock_guard<std::mutex> lock(r.m);
        drivers.assign(r.drivers.begin(), r.drivers.end());
    }
    for (DriverTag *d : drivers) {
        std::unique_lock<std::mutex> lock(d->m);
        if (!d->idle_cv.wait_until(lock, deadline, [d] { return d->queue.empty() && !d->busy; }))
            return false;
    }
    return true;
}

}  // namespace usbkit

using namespace usbkit;

Status WDU_Init(DriverHandle *driver, const MatchEntry *match_table, uint32_t match_count,
                const EventTable *events, uint32_t options)
{
    if (driver)
        *driver = nullptr;
    if (!driver || !events || !events->attach || !events->detach || (match_count && !match_table))
        return kInvalidParameter;
    return guarded([&]() -> Status {
        std::string preset;
        // A forced backend takes precedence over the environment, and preset then stays empty, so
        // no simulated devices are plugged from the variable.
        const BackendOps *ops = g_forced.load();
        if (!ops)
            ops = environment_backend(&preset);
        if (!ops)
            return kInvalidParameter;
        if (!preset.empty() && !sim::apply_preset(preset))
            return kInvalidParameter;

        auto d = std::make_unique<DriverTag>();
        d->ops = ops;
        d->table.assign(match_table, match_table + match_count);
        d->events = *events;
        d->options = options;
        d->thread = std::thread(kit_thread, d.get());
        // From here on the kit thread runs: every way out of a failed start stops it.
        DriverTag *started = d.release();
        Status st = kSuccess;
        try {
            {
                Registry &r = registry();
                std::lock_guard<std::mutex> lock(r.m);
                r.drivers.insert(started);
            }
            // The backend may report devices from within start, so attach callbacks can run before
            // *driver is set for the caller.
            st = ops->start(started, &started->backend_state);
        } catch (...) {
            WDU_Uninit(started);
            throw;
        }
        if (st != kSuccess) {
            WDU_Uninit(started);
            return st;
        }
        *driver = started;
        return kSuccess;
    });
}

// The order matters. The kit thread is joined first, so the queue and the device map have no other
// user; devices are released next, and the backend is stopped after them, as BackendOps asks.
// Until stop returns, late reports still reach post() and are dropped there, so the driver is
// deleted last. Must not be called from an attach or detach callback, since it would join its own
// thread. Devices still attached get no detach callback.
void WDU_Uninit(DriverHandle driver)
{
    if (!driver)
        return;
    DriverTag *d = driver;
    {
        std::lock_guard<std::mutex> lock(d->m);
        d->accepting = false;
        d->stopping = true;
    }
    d->cv.notify_all();
    if (d->thread.joinable())
        d->thread.join();
    d->queue.clear();
    for (auto &entry : d->devices)
        unregister_device(entry.second->token);
    d->devices.clear();
    // Null when start failed without leaving a state, or was never reached; there is then nothing
    // to stop.
    if (d->backend_state)
        d->ops->stop(d->backend_state);
    {
        Registry &r = registry();
        std::lock_guard<std::mutex> lock(r.m);
        r.drivers.erase(d);
    }
    d->idle_cv.notify_all();
    delete d;
}

Status WDU_TransferBulk(DeviceHandle device, uint32_t pipe, uint32_t read, uint32_t options,
                        void *buffer, uint32_t length, uint32_t *transferred, uint32_t timeout_ms)
{
    if (transferred)
        *transferred = 0;
    return on_device(device, [&](Device &dev) -> Status {
        if (options != 0 || (!buffer && length))
            return kInvalidParameter;
        // The range test must come before the lookup, as pipe_type has 256 entries. Pipe 0 belongs
        // to WDU_TransferDefaultPipe.
        if (pipe == 0 || pipe > 0xFF || dev.pipe_type[pipe] == kNoPipe)
            return kInvalidPipe;
        uint32_t type = dev.pipe_type[pipe];
        if (type != kPipeBulk && type != kPipeInterrupt)
            return kNotImplemented;
        // Bit 7 of the address gives the direction: 0x81 is an in endpoint, so read must be
        // nonzero, and 0x01 is an out endpoint.
        bool in = (pipe & 0x80) != 0;
        if ((read != 0) != in)
            return kReadWriteConflict;
        TransferRequest r;
        r.pipe = static_cast<uint8_t>(pipe);
        r.type = type;
        r.in = in;
        r.data = static_cast<uint8_t *>(buffer);
        r.length = length;
        r.timeout_ms = timeout_ms;
        return run_transfer(dev, r, transferred);
    });
}

Status WDU_TransferDefaultPipe(DeviceHandle device, uint32_t read, uint32_t options, void *buffer,
                               uint32_t length, uint32_t *transferred, const uint8_t *setup_packet,
                               uint32_t timeout_ms)
{
    if (transferred)
        *transferred = 0;
    return on_device(device, [&](Device &dev) -> Status {
        if (options != 0 || !setup_packet || (!buffer && length))
            return kInvalidParameter;
        // wLength is little-endian: bytes 0x40, 0x01 give 0x0140, or 320. It must equal length,
        // because the backend relies on the two agreeing.
        uint32_t w_length = setup_packet[6] | (setup_packet[7] << 8);
        if (w_length != length)
            return kInvalidParameter;
        bool in = (setup_packet[0] & 0x80) != 0;
        if ((read != 0) != in)
            return kReadWriteConflict;
        TransferRequest r;
        r.pipe = 0;
        r.type = kPipeControl;
        r.in = in;
        r.setup = setup_packet;
        r.data = static_cast<uint8_t *>(buffer);
        r.length = length;
        r.timeout_ms = timeout_ms;
        return run_transfer(dev, r, transferred);
    });
}

Status WDU_HaltTransfer(DeviceHandle device, uint32_t pipe)
{
    return on_device(device, [&](Device &dev) -> Status {
        // Pipe 0 is let through explicitly because build_info() enters only the endpoints of
        // interfaces.
        if (pipe > 0xFF || (pipe != 0 && dev.pipe_type[pipe] == kNoPipe))
            return kInvalidPipe;
        return dev.ops->halt(*dev.port, static_cast<uint8_t>(pipe));
    });
}

Status WDU_ResetPipe(DeviceHandle device, uint32_t pipe)
{
    return on_device(device, [&](Device &dev) -> Status {
        // Answered here without reaching the backend, but only after on_device() has checked the
        // handle, so a stale one still gives kDeviceNotFound.
        if (pipe == 0)
            return kSuccess;
        if (pipe > 0xFF || dev.pipe_type[pipe] == kNoPipe)
            return kInvalidPipe;
        return dev.ops->reset_pipe(*dev.port, static_cast<uint8_t>(pipe));
    });
}
