// Helpers of the simulated device models: little-endian words and the layout of a device with
// one interface.
#ifndef USBKIT_MODEL_UTIL_H
#define USBKIT_MODEL_UTIL_H

#include <cstdint>
#include <utility>
#include <vector>

#include "usbkit.h"

namespace usbkit::sim {

inline uint32_t le32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline void put_le32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The device with one interface of one alternate setting, described by itf (its bNumEndpoints
// set from pipes), with pipes as its endpoints.
inline DeviceLayout one_interface_layout(const DeviceDescriptor &device, InterfaceDescriptor itf,
                                         std::vector<PipeInfo> pipes)
{
    DeviceLayout l;
    l.descriptor = device;
    DeviceLayout::Alternate alt;
    itf.bNumEndpoints = static_cast<uint8_t>(pipes.size());
    alt.descriptor = itf;
    alt.pipes = std::move(pipes);
    DeviceLayout::Interface interface;
    interface.alternates.push_back(std::move(alt));
    l.interfaces.push_back(std::move(interface));
    return l;
}

}  // namespace usbkit::sim

#endif
