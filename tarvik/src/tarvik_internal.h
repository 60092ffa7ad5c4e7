// tarvik internals shared by its sources and reached by the tests.
#ifndef TARVIK_INTERNAL_H
#define TARVIK_INTERNAL_H

#include <cstdint>
#include <string>

#include "tarvik.h"
#include "usbkit.h"

namespace tarvik {

// Codes of the exports (tarvik.h).
constexpr int kOk = TARVIK_OK;
constexpr int kFifoTooLarge = TARVIK_FIFO_TOO_LARGE;
constexpr int kFifoRecovered = TARVIK_FIFO_RECOVERED;
constexpr int kReadFailed = TARVIK_READ_FAILED;
constexpr int kNotReady = TARVIK_NOT_READY;
constexpr int kKitTimeout = TARVIK_USB_TIMEOUT;
constexpr int kKitDeviceNotFound = TARVIK_USB_DEVICE_NOT_FOUND;
constexpr int kKitStall = TARVIK_USB_STALL;
constexpr int kKitOther = TARVIK_USB_OTHER;
static_assert(TARVIK_OK == 0 && TARVIK_FIFO_TOO_LARGE == 50 && TARVIK_FIFO_RECOVERED == 51 &&
                  TARVIK_READ_FAILED == 52 && TARVIK_NOT_READY == 53 && TARVIK_USB_TIMEOUT == 56 &&
                  TARVIK_USB_DEVICE_NOT_FOUND == 57 && TARVIK_USB_STALL == 58 &&
                  TARVIK_USB_OTHER == 59,
              "the status codes are part of the interface: their values never change");

// Kit status to export code: 0, 56, 57, 58, else 59.
int map_status(usbkit::Status status);

// The firmware file qelInitLib loads: the override when set, else RF_FIRMWARE when set and
// not empty, else the executable's directory followed by "fw.hex", else "/windows/fw.hex".
std::string firmware_path();

// Seams for tests: the attach waits of qelInitLib (20000 ms), the firmware file (empty
// restores the default), and the once-per-load retry of ReadCypressRevision.
void set_attach_timeout_ms(uint32_t ms);
void set_firmware_path(const std::string &path);
void rearm_revision_retry();

}  // namespace tarvik

#endif
