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
    Status (*transfer)(Port &port, TransferRequest &request);
    Status (*halt)(Port &port, uint8_t pipe);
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
