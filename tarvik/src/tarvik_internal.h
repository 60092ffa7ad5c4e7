// tarvik internals shared by its sources and reached by the tests.
#ifndef TARVIK_INTERNAL_H
#define TARVIK_INTERNAL_H

#include <cstdint>
#include <string>

#include "usbkit.h"

namespace tarvik {

// Codes of the exports.
constexpr int kOk = 0;
constexpr int kFifoTooLarge = 50;
constexpr int kFifoRecovered = 51;
constexpr int kReadFailed = 52;
constexpr int kNotReady = 53;
constexpr int kKitTimeout = 56;
constexpr int kKitDeviceNotFound = 57;
constexpr int kKitStall = 58;
constexpr int kKitOther = 59;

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
