// usbkit_sim.h - the simulated bench: a process-wide bus of C++ device models behind the
// kit's simulated backend, with a transfer log and injectable faults.
//
// Drivers started on the simulated backend see every plugged model as a device: plugging
// reports an arrival, unplugging a departure, on the drivers' kit threads as with real
// hardware. Transfers reach the model's control() and bulk() on the calling thread, one at a
// time per device, and complete at once (a time-out is returned, not waited for).
//
// Presets ("sim:<name>" in RF_USB_BACKEND) plug devices when the first driver starts:
//   board   the measurement board with its firmware running (0x04B4:0x1004)
//   fx2     the measurement board's FX2 without firmware (0x04B4:0x8613); after a firmware
//           download it re-enumerates as the board
//   sensor  the USBTMC power sensor (0x1209:0x1001)
#ifndef USBKIT_SIM_H
#define USBKIT_SIM_H

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "usbkit.h"

namespace usbkit::sim {

// A control request's setup packet, decoded.
struct Setup {
    uint8_t request_type;
    uint8_t request;
    uint16_t value;
    uint16_t index;
    uint16_t length;

    static Setup decode(const uint8_t *packet);
    std::array<uint8_t, 8> encode() const;
    bool in() const { return (request_type & 0x80) != 0; }
};

// What a model may ask of the bus it is plugged into, from inside control() or bulk().
class Bus {
public:
    // The device leaves the bus now and successor is plugged in after delay (a device that
    // re-enumerates with another identity).
    virtual void replace(std::shared_ptr<class DeviceModel> successor,
                         std::chrono::milliseconds delay) = 0;

protected:
    ~Bus() = default;
};

// A simulated device. The bench serialises the calls for one device; models also lock their
// own state so that tests may inspect it from any thread.
class DeviceModel {
public:
    virtual ~DeviceModel() = default;
    // Descriptors and endpoints; constant for the model's life.
    virtual DeviceLayout layout() const = 0;
    // A control transfer: data holds setup.length bytes (sent for out, to fill for in).
    // *done receives the bytes moved. Returns a kit status.
    virtual Status control(Bus &bus, const Setup &setup, uint8_t *data, uint32_t *done) = 0;
    // A bulk or interrupt transfer on endpoint of length bytes.
    virtual Status bulk(Bus &bus, uint8_t endpoint, uint8_t *data, uint32_t length,
                        uint32_t *done) = 0;
    // A pipe reset (clear halt) on endpoint.
    virtual Status clear_halt(uint8_t endpoint);
};

// A fault the bench injects into matching transfers before the model sees them.
enum class FaultKind {
    Timeout,  // kTimeout, nothing moved
    Stall,    // kStall, nothing moved
    Fail,     // the given status, nothing moved
    Short,    // the model moves at most `length` bytes; success
    Unplug,   // the device leaves the bus; kDeviceNotFound
};

constexpr int kAnyDevice = -1;
constexpr int kAnyPipe = -1;

struct Fault {
    FaultKind kind = FaultKind::Timeout;
    int device = kAnyDevice;  // a bench id
    int pipe = kAnyPipe;      // endpoint address; 0 the default pipe
    unsigned skip = 0;        // matching transfers let through first
    unsigned count = 1;       // transfers affected; 0 for every later one
    uint32_t length = 0;      // Short: bytes let through
    Status status = kOperationFailed;  // Fail
};

// One operation the bench saw, in order.
struct Record {
    enum class Op { Control, Bulk, Halt, ResetPipe };
    int device;
    uint16_t vendor_id;
    uint16_t product_id;
    Op op;
    uint8_t pipe;
    bool in;
    std::array<uint8_t, 8> setup;  // Control only
    uint32_t requested;            // length asked for
    std::vector<uint8_t> data;     // bytes moved (sent, or received for in)
    Status status;
};

class Bench {
public:
    static Bench &instance();

    // Plugs model into the bus; drivers see it after delay. Returns its id (> 0).
    int plug(std::shared_ptr<DeviceModel> model,
             std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    // Takes a device off the bus; false when it was not plugged.
    bool unplug(int id);
    // Unplugs everything and clears faults and the log.
    void reset();
    std::vector<int> plugged() const;
    std::shared_ptr<DeviceModel> model(int id) const;

    void add_fault(const Fault &fault);
    void clear_faults();

    // The log keeps the last log_capacity() transfers; older ones are dropped and counted, so
    // that a bench running for days stays bounded. The capacity comes from RF_SIM_LOG (a
    // count of transfers, default kDefaultLogCapacity; 0 keeps none) and is restored by
    // reset(); the models keep as many entries of their own histories.
    static constexpr size_t kDefaultLogCapacity = 1024;
    std::vector<Record> log() const;
    void clear_log();  // also zeroes the dropped count
    void set_log_capacity(size_t transfers);
    size_t log_capacity() const;
    uint64_t log_dropped() const;  // transfers dropped since the last clear

    // Implementation, for the simulated backend.
    struct Impl;
    Impl &impl() { return *impl_; }

private:
    Bench();
    Impl *impl_;
};

// A history a model keeps for inspection: its last Bench::log_capacity() entries.
template <class T>
class History {
public:
    void push(T item)
    {
        const size_t cap = Bench::instance().log_capacity();
        while (!items_.empty() && items_.size() >= cap)
            items_.pop_front();
        if (cap > 0)
            items_.push_back(std::move(item));
    }
    std::vector<T> items() const { return std::vector<T>(items_.begin(), items_.end()); }

private:
    std::deque<T> items_;
};

// Models of usbkit_models.h plugged under a preset name; false for an unknown name.
[[nodiscard]] bool plug_preset(const std::string &name);

}  // namespace usbkit::sim

#endif
