// usbkit.h - the USB driver kit under the instrument link libraries (tarvik, morvane).
//
// A driver, started with WDU_Init, watches the bus for devices that match its table. Every
// matching device present at start, and every one plugged in later, is offered to the
// driver's attach callback; a device the callback takes is later reported to the detach
// callback when it leaves the bus. Transfers run on the caller's thread and return when they
// complete, fail or time out.
//
// Contract
//  - Callbacks of a driver run on that driver's own kit thread, one at a time, in the order
//    the bus reported the devices; never on the thread that called WDU_Init. A callback may
//    run transfers on the device it is given.
//  - A device handle is valid from the entry of its attach callback until the return of its
//    detach callback (or WDU_Uninit). Handles are tokens that are never reused within a
//    process: every operation on a stale or unknown handle returns kDeviceNotFound, on a null
//    handle kInvalidHandle.
//  - Transfers may run on any thread, concurrently with the callbacks and with each other.
//    WDU_HaltTransfer, from another thread, ends the transfers in progress on a pipe with
//    kCancelled.
//  - WDU_Uninit must not be called from a callback. When it returns no callback of that driver
//    is running or will run, every handle it delivered is invalid and the devices are closed.
//    No detach callback is made for the devices that were attached at that moment.
//  - Statuses are 32-bit codes: 0 success, the others listed below. The caller's thread is
//    never left with an exception.
//
// Backends (the kit's table of operations, backend.h), chosen when WDU_Init runs:
//  - libusb-1.0: real devices; hotplug arrivals and departures are taken from libusb's event
//    thread and handed to the kit thread, so the callbacks can run synchronous transfers.
//  - the simulated bench (usbkit_sim.h): device models in C++, for tests and for running the
//    application without hardware.
// The environment variable RF_USB_BACKEND selects one: unset, empty or "libusb" for libusb;
// "sim" for the bench as the program populated it; "sim:<preset>" for the bench with the
// preset's devices plugged in first (presets: see usbkit_sim.h). Any other value makes
// WDU_Init fail with kInvalidParameter. force_backend() overrides the variable.
//
// Internal to the libraries that link it (a static archive with hidden symbols): each shared
// object that links the kit has a private copy, so two of them load side by side.
#ifndef USBKIT_H
#define USBKIT_H

#include <cstdint>
#include <vector>

namespace usbkit {

using Status = uint32_t;

// Statuses produced by the kit.
constexpr Status kSuccess = 0x00000000;
constexpr Status kInvalidHandle = 0x20000001;
constexpr Status kInvalidPipe = 0x20000002;           // no such endpoint on the device
constexpr Status kReadWriteConflict = 0x20000003;     // read flag against the pipe's direction
constexpr Status kInsufficientResources = 0x20000005;
constexpr Status kInternalError = 0x20000007;
constexpr Status kNotImplemented = 0x2000000A;
constexpr Status kDeviceNotFound = 0x2000000F;        // the device left the bus
constexpr Status kTimeout = 0x20000015;
constexpr Status kCancelled = 0x20000016;             // ended by WDU_HaltTransfer
constexpr Status kInvalidParameter = 0x2000001B;
constexpr Status kOperationFailed = 0x20000020;       // an I/O error without a closer code
constexpr Status kStall = 0xC0000004;                 // the endpoint answered with a stall
constexpr Status kDataOverrun = 0xC0000008;           // the device sent more than was asked

// One entry of a match table (10 bytes). A zero field matches anything; the class fields
// are compared with the device descriptor (device_*) and with any interface of the active
// configuration (interface_*).
struct MatchEntry {
    uint16_t vendor_id;
    uint16_t product_id;
    uint8_t device_class;
    uint8_t device_subclass;
    uint8_t interface_class;
    uint8_t interface_subclass;
    uint8_t interface_protocol;
    uint8_t reserved;
};
static_assert(sizeof(MatchEntry) == 10, "a match entry is 10 bytes");

// USB descriptors as the device reports them (field names of the USB standard).
struct DeviceDescriptor {
    uint8_t bLength;
    uint8_t bDescriptorType;
    uint16_t bcdUSB;
    uint8_t bDeviceClass;
    uint8_t bDeviceSubClass;
    uint8_t bDeviceProtocol;
    uint8_t bMaxPacketSize0;
    uint16_t idVendor;
    uint16_t idProduct;
    uint16_t bcdDevice;
    uint8_t iManufacturer;
    uint8_t iProduct;
    uint8_t iSerialNumber;
    uint8_t bNumConfigurations;
};

struct InterfaceDescriptor {
    uint8_t bLength;
    uint8_t bDescriptorType;
    uint8_t bInterfaceNumber;
    uint8_t bAlternateSetting;
    uint8_t bNumEndpoints;
    uint8_t bInterfaceClass;
    uint8_t bInterfaceSubClass;
    uint8_t bInterfaceProtocol;
    uint8_t iInterface;
};

// Pipe types (the transfer type bits of an endpoint) and directions.
constexpr uint32_t kPipeControl = 0;
constexpr uint32_t kPipeIsochronous = 1;
constexpr uint32_t kPipeBulk = 2;
constexpr uint32_t kPipeInterrupt = 3;
constexpr uint32_t kDirectionIn = 1;
constexpr uint32_t kDirectionOut = 2;
constexpr uint32_t kDirectionInOut = 3;  // the default pipe

struct PipeInfo {
    uint32_t number;           // endpoint address (bit 7 set for in), 0 for the default pipe
    uint32_t max_packet_size;  // bytes
    uint32_t type;             // kPipe...
    uint32_t direction;        // kDirection...
    uint32_t interval;         // polling interval of interrupt and isochronous pipes
};

struct AlternateSetting {
    InterfaceDescriptor descriptor;
    const PipeInfo *pipes;  // descriptor.bNumEndpoints entries
};

struct Interface {
    const AlternateSetting *alternate_settings;  // in descriptor order
    uint32_t alternate_count;
    const AlternateSetting *active;  // the alternate setting in use (the first after attach)
};

// What the attach callback learns of a device. Valid for as long as the device handle.
struct DeviceInfo {
    DeviceDescriptor descriptor;
    PipeInfo pipe0;
    uint8_t configuration_value;  // the active configuration
    uint32_t interface_count;
    const Interface *const *active_interfaces;  // interface_count entries, by interface number
};

// Callbacks. attach returns true to take the device, false to refuse it (the kit closes a
// refused device and reports nothing more of it). power_change is accepted but never called.
struct DeviceTag;
using DeviceHandle = DeviceTag *;
using AttachCallback = bool (*)(DeviceHandle device, const DeviceInfo *info, void *user_data);
using DetachCallback = void (*)(DeviceHandle device, void *user_data);
using PowerChangeCallback = bool (*)(DeviceHandle device, uint32_t power_state, void *user_data);

struct EventTable {
    AttachCallback attach;
    DetachCallback detach;
    PowerChangeCallback power_change;
    void *user_data;  // passed to every callback
};

struct DriverTag;
using DriverHandle = DriverTag *;

// WDU_Init options.
constexpr uint32_t kInitClaimInterfaces = 1;  // claim every interface of a device it opens

// What a backend knows of a device: its descriptors and the interfaces of the active
// configuration. The kit turns it into the DeviceInfo of the attach callback.
struct DeviceLayout {
    struct Alternate {
        InterfaceDescriptor descriptor{};  // bNumEndpoints is taken from pipes
        std::vector<PipeInfo> pipes;
    };
    struct Interface {
        std::vector<Alternate> alternates;
        uint32_t active = 0;  // index into alternates
    };
    DeviceDescriptor descriptor{};
    uint8_t configuration_value = 1;
    std::vector<Interface> interfaces;
};

struct BackendOps;
// The backends of this kit.
const BackendOps *libusb_backend();
const BackendOps *sim_backend();
// Makes every later WDU_Init use backend regardless of RF_USB_BACKEND; nullptr returns to the
// environment's choice. Drivers already running keep theirs.
void force_backend(const BackendOps *backend);
// Name of the backend the next WDU_Init will use ("libusb", "sim"), or nullptr when the
// environment names none that exists.
const char *selected_backend_name();
// Waits until every running driver has delivered all the arrivals and departures reported
// so far, delayed ones included, or timeout_ms passes. Returns true when idle. For tests.
bool quiesce(uint32_t timeout_ms);

}  // namespace usbkit

// Starts a driver for the devices matching match_table (match_count entries; none matches
// nothing). events->attach and events->detach are required. *driver receives the handle on
// success and nullptr on failure.
//   kSuccess; kInvalidParameter (null pointers, a missing callback, an unknown backend in
//   RF_USB_BACKEND); kInsufficientResources; kInternalError (a thread cannot be started); a
//   backend status when the bus cannot be watched.
[[nodiscard]]
usbkit::Status WDU_Init(usbkit::DriverHandle *driver, const usbkit::MatchEntry *match_table,
                        uint32_t match_count, const usbkit::EventTable *events,
                        uint32_t options);

// Stops a driver and closes its devices (see the contract above). A null handle is ignored.
void WDU_Uninit(usbkit::DriverHandle driver);

// A bulk or interrupt transfer of length bytes on pipe (an endpoint address) of device.
// read is 1 for an in pipe, 0 for an out pipe; options must be 0; time-out in ms, 0 waits
// without limit. *transferred (when not null) receives the bytes moved, also on failure.
//   kSuccess; kInvalidHandle; kDeviceNotFound; kInvalidPipe (not an endpoint of the device's
//   active alternate settings, or the default pipe); kNotImplemented (an isochronous or
//   control endpoint); kReadWriteConflict; kInvalidParameter; kInsufficientResources;
//   kTimeout; kStall; kCancelled; kDataOverrun; kOperationFailed.
[[nodiscard]]
usbkit::Status WDU_TransferBulk(usbkit::DeviceHandle device, uint32_t pipe, uint32_t read,
                                uint32_t options, void *buffer, uint32_t length,
                                uint32_t *transferred, uint32_t timeout_ms);

// A control transfer on the default pipe: the 8-byte setup packet (bmRequestType, bRequest,
// wValue, wIndex, wLength, little-endian) followed by the data stage of length bytes, which
// must equal wLength. read must agree with bit 7 of bmRequestType. Other arguments and the
// results as WDU_TransferBulk.
[[nodiscard]]
usbkit::Status WDU_TransferDefaultPipe(usbkit::DeviceHandle device, uint32_t read,
                                       uint32_t options, void *buffer, uint32_t length,
                                       uint32_t *transferred, const uint8_t *setup_packet,
                                       uint32_t timeout_ms);

// Ends every transfer in progress on pipe with kCancelled. kSuccess, a handle status, or
// kInvalidPipe (not an endpoint of the device's active alternate settings).
[[nodiscard]]
usbkit::Status WDU_HaltTransfer(usbkit::DeviceHandle device, uint32_t pipe);

// Clears a halt (stall) condition of pipe and resets its data toggle; pipe 0 succeeds without
// a request. kSuccess, a handle status, kInvalidPipe, or the status of the request.
[[nodiscard]]
usbkit::Status WDU_ResetPipe(usbkit::DeviceHandle device, uint32_t pipe);

#endif
