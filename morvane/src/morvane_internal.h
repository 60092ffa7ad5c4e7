// morvane internals shared by its sources and reached by the tests.
#ifndef MORVANE_INTERNAL_H
#define MORVANE_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "registry.h"
#include "usbkit.h"
#include "usbkit_devices.h"

namespace morvane {

// The registry key whose subkeys ("<vendor>_<product>", decimal) register the sensors.
constexpr char kClientsKey[] = "\\Drivers\\USB\\LoadClients";
constexpr size_t kMaxMatchEntries = 50;
constexpr size_t kMaxKeyNameChars = 200;

// The configured vendor id: RF_SENSOR_VENDOR_ID, decimal or 0x-hexadecimal, else 0x1209.
constexpr char kVendorVariable[] = "RF_SENSOR_VENDOR_ID";
constexpr uint16_t kDefaultVendorId = 0x1209;
// Nothing when the variable is set to anything but a number 1 ... 65535.
std::optional<uint16_t> configured_vendor();

// The match table from the subkeys of the clients key: for each name in turn, of at most 200
// characters, of the form <vendor>_<product> (decimal digits, then any text) whose vendor
// number has vendor as its low 16 bits, the entry (vendor, low 16 bits of product); at most
// kMaxMatchEntries entries.
std::vector<usbkit::MatchEntry> match_table(const registry::Key &clients, uint16_t vendor);

// What exeScpiCmd uses: the current device and the endpoints, written by the attach callback
// (on the kit's thread) and by the exports.
usbkit::DeviceHandle current_device();
uint32_t in_endpoint();
uint32_t out_endpoint();

// Every export body runs in usbkit::guarded; qelInitLib's in usbkit::open_guarded, which also
// closes what the failed open left.
using usbkit::guarded;

// Seams for tests: the attach wait of qelInitLib (5000 ms) and the bTag counter (1 at load).
void set_attach_timeout_ms(uint32_t ms);
void set_tag_counter(uint8_t counter);

}  // namespace morvane

#endif
