// The simulated device models behind umockdev's in-process testbed: libusb, unmodified, sees
// them as USB devices in an emulated /sys and /dev and talks to them through usbfs requests,
// which the bench answers from the models. For tests of the libusb backend.
//
// Create the bench before the first libusb context (it redirects the file system for the
// whole process). Link the test binary with the umockdev preload library.
#ifndef USBKIT_UMOCKDEV_BENCH_H
#define USBKIT_UMOCKDEV_BENCH_H

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "usbkit_sim.h"

namespace umockbench {

class Bench {
public:
    Bench();
    ~Bench();
    Bench(const Bench &) = delete;
    Bench &operator=(const Bench &) = delete;

    // Plugs model in as a new device (hotplug "add"); returns its sysfs path.
    std::string add(std::shared_ptr<usbkit::sim::DeviceModel> model);
    // Unplugs it (hotplug "remove"); transfers in flight stay unanswered.
    void remove(const std::string &syspath);
    // Devices plugged and not removed.
    size_t count() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace umockbench

#endif
