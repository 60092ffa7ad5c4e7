// Simulated-backend internals shared with the kit core.
#ifndef USBKIT_SIM_INTERNAL_H
#define USBKIT_SIM_INTERNAL_H

#include <string>

namespace usbkit::sim {

// Plugs the devices of a preset the first time it is named in this process; false for an
// unknown preset.
[[nodiscard]] bool apply_preset(const std::string &name);

}  // namespace usbkit::sim

#endif
