// The kit's table of backend operations and the calls a backend makes into the kit core.
#ifndef USBKIT_BACKEND_H
#define USBKIT_BACKEND_H

#include <chrono>
#include <cstdint>
#include <memory>

#include "usbkit.h"

namespace usbkit {

// A backend's state for one device on the bus. The kit owns it through shared pointers; it
// is destroyed (device closed) when the last user lets go.
struct Port {
    virtual ~Port() = default;
};

// One transfer as the kit hands it to a backend, already checked against the device layout.
struct TransferRequest {
    uint8_t pipe = 0;                // endpoint address; 0 for the default pipe
    uint32_t type = 0;               // kPipeControl, kPipeBulk or kPipeInterrupt
    bool in = false;                 // data moves from the device to the host
    const uint8_t *setup = nullptr;  // control transfers: the 8-byte setup packet
    uint8_t *data = nullptr;         // length bytes
    uint32_t length = 0;
    uint32_t timeout_ms = 0;   // 0: no limit
    uint32_t transferred = 0;  // out: bytes moved
};

// Operations of a backend. Apart from start and stop, each is called with a port that the
// backend itself reported. Calls for different ports may run concurrently.
struct BackendOps {
    const char *name;
    // Starts watching the bus for driver: every device present and every later arrival is
    // reported with report_arrival, every departure with report_departure, from any thread.
    // *state receives what stop() needs.
    Status (*start)(DriverTag *driver, void **state);
    // Stops reporting: when it returns no report for the driver is in progress or will be
    // made. Called after the driver's kit thread has ended and its devices were released.
    void (*stop)(void *state);
    // Fills the layout of the device (descriptors only, no transfer).
    Status (*describe)(Port &port, DeviceLayout &layout);
    // Makes the device ready for transfers (options of WDU_Init). Called on the kit thread.
    Status (*open)(Port &port, uint32_t options);
    // Undoes open(); called once, when nothing uses the device any more.
    void (*close)(Port &port);

    // Runs one transfer to its end and returns its status, blocking the calling thread. The
    // kit has checked the request against the device's layout: the pipe exists and has
    // request.type, request.in agrees with its direction, a control transfer's setup packet
    // gives length as wLength, and data points at length bytes (or is null with length 0).
    //   kSuccess: the transfer completed; an in transfer may bring fewer bytes than asked.
    //   kTimeout: request.timeout_ms passed first; 0 waits without limit.
    //   kStall: the endpoint answered with a stall and stays halted until reset_pipe.
    //   kCancelled: halt() ended it.
    //   kDeviceNotFound: the device left the bus (also before the transfer began).
    //   Any other failure as a kit status: kDataOverrun, kInvalidParameter,
    //   kInsufficientResources, kOperationFailed, ... (the simulated bench's faults inject
    //   whatever status they name).
    // request.transferred is set on every return, failures included: the bytes that moved
    // before the transfer ended, 0 when none did. After an in transfer only that many bytes
    // of request.data are defined.
    Status (*transfer)(Port &port, TransferRequest &request);
    // Ends every transfer in progress on pipe with kCancelled; transfers begun later are not
    // affected, and a pipe with none in progress is left as it is. Called from any thread,
    // typically while another thread is blocked in transfer on that pipe; it does not wait
    // for that transfer to return. kSuccess, or kDeviceNotFound.
    Status (*halt)(Port &port, uint8_t pipe);
    // Clears a halt (stall) of endpoint pipe and resets its data toggle: a
    // CLEAR_FEATURE(ENDPOINT_HALT) request on a real device. Never called for pipe 0 (the kit
    // answers kSuccess itself). Callers halt the pipe first: no transfer should be in
    // progress on it. kSuccess, kDeviceNotFound, or the status of the request.
    Status (*reset_pipe)(Port &port, uint8_t pipe);
};

// Reports a device on the bus to driver. key identifies it in the matching departure. The
// kit considers it after delay (a re-enumerating device comes back a little later). Reports
// for a driver that is stopping are dropped.
void report_arrival(DriverTag *driver, uintptr_t key, std::shared_ptr<Port> port,
                    std::chrono::milliseconds delay = std::chrono::milliseconds(0));
// Reports that the device reported under key left the bus.
void report_departure(DriverTag *driver, uintptr_t key);

}  // namespace usbkit

#endif
