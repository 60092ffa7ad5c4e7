// Device models behind umockdev's emulated usbfs.
#include "umockdev_bench.h"

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <stdexcept>

#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>
#include <umockdev.h>

namespace umockbench {

using usbkit::DeviceLayout;
using usbkit::Status;
using usbkit::sim::DeviceModel;
using usbkit::sim::Setup;

namespace {

// USB descriptors store 16-bit fields low byte first, whatever the host's own order.
void put16(std::vector<uint8_t> &v, uint16_t x)
{
    v.push_back(static_cast<uint8_t>(x & 0xFF));
    v.push_back(static_cast<uint8_t>(x >> 8));
}

// The device descriptor followed by the whole configuration descriptor, as sysfs holds them.
std::string descriptors_hex(const DeviceLayout &l)
{
    std::vector<uint8_t> d;
    const auto &dd = l.descriptor;
    // 18 and 1 are the length and type of a device descriptor; the 1 that ends it is the number of
    // configurations.
    d.insert(d.end(), {18, 1});
    put16(d, dd.bcdUSB);
    d.insert(d.end(),
             {dd.bDeviceClass, dd.bDeviceSubClass, dd.bDeviceProtocol, dd.bMaxPacketSize0});
    put16(d, dd.idVendor);
    put16(d, dd.idProduct);
    put16(d, dd.bcdDevice);
    d.insert(d.end(), {dd.iManufacturer, dd.iProduct, dd.iSerialNumber, 1});

    // The interfaces and endpoints are collected first because the configuration descriptor ahead
    // of them must state the total length.
    std::vector<uint8_t> body;
    for (const auto &itf : l.interfaces)
        for (const auto &alt : itf.alternates) {
            const auto &id = alt.descriptor;
            // Every alternate setting gets its own interface descriptor, followed by its
            // endpoints. The endpoint count comes from the pipes listed, so the two cannot
            // disagree.
            body.insert(body.end(), {9, 4, id.bInterfaceNumber, id.bAlternateSetting,
                                     static_cast<uint8_t>(alt.pipes.size()), id.bInterfaceClass,
                                     id.bInterfaceSubClass, id.bInterfaceProtocol, 0});
            for (const auto &p : alt.pipes) {
                // The pipe type goes straight into the attributes byte, so it has to be the USB
                // transfer type number.
                body.insert(body.end(),
                            {7, 5, static_cast<uint8_t>(p.number), static_cast<uint8_t>(p.type)});
                put16(body, static_cast<uint16_t>(p.max_packet_size));
                body.push_back(static_cast<uint8_t>(p.interval));
            }
        }
    d.insert(d.end(), {9, 2});
    // The total includes the 9-byte configuration descriptor itself: one setting with two
    // endpoints gives 9 + 9 + 2 * 7 = 32.
    put16(d, static_cast<uint16_t>(9 + body.size()));
    // Counts interfaces, not alternate settings. 0x80 means bus powered, and 50 stands for 100 mA,
    // as the unit is 2 mA.
    d.insert(d.end(),
             {static_cast<uint8_t>(l.interfaces.size()), l.configuration_value, 0, 0x80, 50});
    d.insert(d.end(), body.begin(), body.end());

    std::string hex;
    // Two hex digits and the terminating zero.
    char b[3];
    for (uint8_t x : d) {
        std::snprintf(b, sizeof b, "%02x", x);
        hex += b;
    }
    return hex;
}

// A finished URB carries a negative errno, as the kernel reports it. Timeouts do not come through
// here from a submit: those URBs stay pending. What has no case of its own becomes a protocol
// error.
int urb_status(Status st)
{
    switch (st) {
    case usbkit::kSuccess:
        return 0;
    case usbkit::kStall:
        return -EPIPE;
    case usbkit::kDataOverrun:
        return -EOVERFLOW;
    default:
        return -EPROTO;
    }
}

}  // namespace

struct Device;

// What a model sees as its bus here: replacing itself removes the device and adds the
// successor after the delay, on a worker thread (not inside umockdev's request handler).
struct DeviceBus final : usbkit::sim::Bus {
    Bench::Impl *impl;
    Device *device;
    DeviceBus(Bench::Impl *i, Device *d) : impl(i), device(d) {}
    void replace(std::shared_ptr<DeviceModel> successor, std::chrono::milliseconds delay) override;
};

// One emulated device node. Its lock m covers removed, pending and done, and is also held while
// the model handles a transfer or a clear-halt, so those calls into one model never overlap.
struct Device {
    std::shared_ptr<DeviceModel> model;
    std::string syspath;
    UMockdevIoctlBase *handler = nullptr;
    DeviceBus bus;
    std::mutex m;
    bool removed = false;
    std::vector<UMockdevIoctlData *> pending;  // submitted, unanswered (the model timed out)
    std::deque<UMockdevIoctlData *> done;      // answered, waiting to be reaped

    // The bus keeps a pointer back to this Device, and the ioctl handler keeps another, so a
    // Device must not move; it is held by unique_ptr for that reason.
    Device(Bench::Impl *impl) : bus(impl, this) {}
};

struct Bench::Impl {
    UMockdevTestbed *testbed = nullptr;
    std::mutex m;
    // Grows with each add and is never reused, so a successor gets a path different from the
    // device it replaces.
    int next_bus = 1;
    std::vector<std::unique_ptr<Device>> devices;  // kept until the end: handlers may still run
    std::mutex workers_m;  // taken inside a device's lock: never the other way round
    std::vector<std::thread> workers;

    static gboolean on_ioctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer user);

    std::string add(std::shared_ptr<DeviceModel> model)
    {
        // The order matters: the handler is attached and the Device stored before the testbed
        // shows the device, because a client may open it, and remove() may look for it, as soon as
        // it appears.
        auto dev = std::make_unique<Device>(this);
        dev->model = std::move(model);
        int bus;
        {
            std::lock_guard<std::mutex> lock(m);
            bus = next_bus++;
        }
        char node[64], sys[64];
        std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/001", bus);
        std::snprintf(sys, sizeof sys, "/devices/usb%d", bus);
        dev->syspath = sys;
        dev->handler = umockdev_ioctl_base_new();
        // The handler gets the raw pointer. It stays valid after the move into devices, since only
        // the unique_ptr moves and entries are not erased before the bench ends.
        g_signal_connect_data(dev->handler, "handle-ioctl", reinterpret_cast<GCallback>(on_ioctl),
                              dev.get(), nullptr, G_CONNECT_AFTER);
        GError *error = nullptr;
        if (!umockdev_testbed_attach_ioctl(testbed, node, dev->handler, &error))
            throw std::runtime_error(error ? error->message : "attach_ioctl failed");
        char text[2048];
        // In umockdev's format an escaped \n is part of the attribute's value, while the real
        // newline ends the record. node + 5 skips "/dev/", which the N: line leaves out.
        std::snprintf(
            text, sizeof text,
            "P: %s\nN: %s\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n"
            "E: BUSNUM=%03d\nE: DEVNUM=001\nE: DEVNAME=%s\n"
            "A: busnum=%d\\n\nA: devnum=1\\n\nA: bConfigurationValue=1\\n\nA: speed=480\\n\n"
            "H: descriptors=%s\n",
            sys, node + 5, bus, node, bus, descriptors_hex(dev->model->layout()).c_str());
        // Copied now because dev is empty after the move below.
        std::string path = dev->syspath;
        {
            std::lock_guard<std::mutex> lock(m);
            devices.push_back(std::move(dev));
        }
        if (!umockdev_testbed_add_from_string(testbed, text, &error))
            throw std::runtime_error(error ? error->message : "add_from_string failed");
        return path;
    }

    void remove(const std::string &syspath)
    {
        Device *dev = nullptr;
        {
            // The list lock is released before the device lock is taken, so the two are never held
            // together.
            std::lock_guard<std::mutex> lock(m);
            for (auto &d : devices)
                if (d->syspath == syspath)
                    dev = d.get();
        }
        if (dev) {
            std::lock_guard<std::mutex> dl(dev->m);
            // Taking the device lock waits for a transfer in progress. Submits and clear-halts
            // that come later see the flag and get ENODEV. The entry itself stays in devices.
            dev->removed = true;
        }
        // umockdev 0.17 sends no "remove" uevent of its own when a device is removed.
        const std::string sys = "/sys" + syspath;
        // The event is sent while the device still exists in the testbed, then the device is taken
        // out.
        umockdev_testbed_uevent(testbed, sys.c_str(), "remove");
        umockdev_testbed_remove_device(testbed, sys.c_str());
    }
};

// A model calls this from inside a transfer, with its device's lock held. remove() takes that same
// lock, so doing the work here would deadlock; the worker simply waits until the transfer is done.
void DeviceBus::replace(std::shared_ptr<DeviceModel> successor, std::chrono::milliseconds delay)
{
    Bench::Impl *i = impl;
    std::string old = device->syspath;
    std::lock_guard<std::mutex> lock(i->workers_m);
    // Everything is captured by value, since the caller's arguments are gone by the time the
    // thread runs. The destructor joins it.
    i->workers.emplace_back([i, old, successor, delay] {
        i->remove(old);
        std::this_thread::sleep_for(delay);
        // With no successor this is a plain unplug.
        if (successor)
            i->add(successor);
    });
}

// user is the Device that add() connected. A handled request is completed with a result and an
// errno and returns TRUE; FALSE leaves it unhandled.
gboolean Bench::Impl::on_ioctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer user)
{
    auto *dev = static_cast<Device *>(user);
    const gulong request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);

    switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
        UMockdevIoctlData *d = umockdev_ioctl_data_resolve(arg, 0, sizeof(guint32), nullptr);
        *reinterpret_cast<guint32 *>(d->data) =
            USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
            USBDEVFS_CAP_REAP_AFTER_DISCONNECT | USBDEVFS_CAP_ZERO_PACKET;
        umockdev_ioctl_data_unref(d);
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_DISCONNECT_CLAIM:  // claims; there is no kernel driver to disconnect
    case USBDEVFS_RELEASEINTERFACE:
    case USBDEVFS_SETINTERFACE:
    case USBDEVFS_SETCONFIGURATION:
    case USBDEVFS_RESET:
    case USBDEVFS_RESETEP:
        // These succeed without reaching the model, so a model does not learn of claims, alternate
        // settings or resets this way.
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    case USBDEVFS_GETDRIVER:
    case USBDEVFS_IOCTL:
        umockdev_ioctl_client_complete(client, -1, ENODATA);  // no kernel driver is bound
        return TRUE;
    case USBDEVFS_CLEAR_HALT: {
        UMockdevIoctlData *d = umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned int), nullptr);
        // The endpoint number includes the direction bit, for example 0x82, and goes to the model
        // in that form.
        unsigned int ep = *reinterpret_cast<unsigned int *>(d->data);
        umockdev_ioctl_data_unref(d);
        std::lock_guard<std::mutex> lock(dev->m);
        if (dev->removed) {
            umockdev_ioctl_client_complete(client, -1, ENODEV);
            return TRUE;
        }
        Status st = dev->model->clear_halt(static_cast<uint8_t>(ep));
        umockdev_ioctl_client_complete(client, st == usbkit::kSuccess ? 0 : -1,
                                       st == usbkit::kSuccess ? 0 : EPIPE);
        return TRUE;
    }
    case USBDEVFS_SUBMITURB: {
        // The model runs right here, during the submit, and its result is kept for a later reap.
        // The lock is held throughout, so a removal cannot fall between the check and the
        // queueing.
        std::lock_guard<std::mutex> lock(dev->m);
        if (dev->removed) {
            umockdev_ioctl_client_complete(client, -1, ENODEV);
            return TRUE;
        }
        // This reference is kept beyond the call: it sits in pending or done until the URB is
        // reaped or the bench ends.
        UMockdevIoctlData *urb_data =
            umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
        auto *urb = reinterpret_cast<usbdevfs_urb *>(urb_data->data);
        UMockdevIoctlData *buf = nullptr;
        uint8_t *bytes = nullptr;
        if (urb->buffer_length > 0) {
            // The data buffer is a second pointer, inside the URB, so it has to be resolved from
            // the URB's own data. An empty transfer has none and bytes stays null.
            buf = umockdev_ioctl_data_resolve(urb_data, offsetof(usbdevfs_urb, buffer),
                                              static_cast<gsize>(urb->buffer_length), nullptr);
            bytes = reinterpret_cast<uint8_t *>(buf->data);
        }
        // The default for what the branches below do not take, such as a control URB without a
        // full setup packet or an isochronous one.
        Status st = usbkit::kStall;
        uint32_t done = 0;
        if (urb->type == USBDEVFS_URB_TYPE_CONTROL && bytes && urb->buffer_length >= 8) {
            Setup s = Setup::decode(bytes);
            // A control URB's buffer starts with the 8 setup bytes and the data stage follows.
            // done counts the data stage alone, which is what actual_length means in usbfs.
            st = dev->model->control(dev->bus, s, bytes + 8, &done);
        } else if (urb->type == USBDEVFS_URB_TYPE_BULK ||
                   urb->type == USBDEVFS_URB_TYPE_INTERRUPT) {
            st = dev->model->bulk(dev->bus, urb->endpoint, bytes,
                                  static_cast<uint32_t>(urb->buffer_length), &done);
        }
        if (buf)
            umockdev_ioctl_data_unref(buf);
        if (st == usbkit::kTimeout) {
            // A real URB would stay in flight here. The client gives up by its own timeout and
            // discards it, which moves it to done.
            dev->pending.push_back(urb_data);  // answered only by a discard
        } else {
            urb->actual_length = static_cast<int>(done);
            urb->status = urb_status(st);
            dev->done.push_back(urb_data);
        }
        // The submit itself succeeds even if the transfer failed; the failure travels in the URB's
        // status.
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY: {
        std::lock_guard<std::mutex> lock(dev->m);
        // Both reap requests answer at once when nothing is done; the service thread does not wait
        // here.
        if (dev->done.empty()) {
            umockdev_ioctl_client_complete(client, -1, EAGAIN);
            return TRUE;
        }
        // URBs are reaped in the order they were answered.
        UMockdevIoctlData *urb_data = dev->done.front();
        dev->done.pop_front();
        UMockdevIoctlData *ptr = umockdev_ioctl_data_resolve(arg, 0, sizeof(gpointer), nullptr);
        // Stores the URB's address as the client knows it, so the client can recognise its own
        // URB. Our reference from the submit is dropped right after.
        umockdev_ioctl_data_set_ptr(ptr, 0, urb_data);
        umockdev_ioctl_data_unref(ptr);
        umockdev_ioctl_data_unref(urb_data);
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    case USBDEVFS_DISCARDURB: {
        std::lock_guard<std::mutex> lock(dev->m);
        // For a discard the argument is the URB's own address, so it is compared with the stored
        // client addresses and not resolved.
        gulong target = reinterpret_cast<gulong>(*reinterpret_cast<void **>(arg->data));
        for (auto it = dev->pending.begin(); it != dev->pending.end(); ++it) {
            if ((*it)->client_addr != target)
                continue;
            auto *urb = reinterpret_cast<usbdevfs_urb *>((*it)->data);
            // The status the kernel gives a URB that was cancelled. The client still has to reap
            // it.
            urb->status = -ENOENT;
            urb->actual_length = 0;
            // Queued before the erase, which invalidates the iterator.
            dev->done.push_back(*it);
            dev->pending.erase(it);
            umockdev_ioctl_client_complete(client, 0, 0);
            return TRUE;
        }
        // Not pending: the URB was already answered, and may still be waiting in done, or was
        // never submitted. usbfs answers EINVAL as well.
        umockdev_ioctl_client_complete(client, -1, EINVAL);
        return TRUE;
    }
    default:
        std::fprintf(stderr, "umockdev bench: unhandled ioctl 0x%lx\n",
                     static_cast<unsigned long>(request));
        return FALSE;
    }
}

Bench::Bench() : impl_(std::make_unique<Impl>()) { impl_->testbed = umockdev_testbed_new(); }

Bench::~Bench()
{
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(impl_->workers_m);
        // The threads are taken out under the lock but joined without it, because a handler still
        // running may need workers_m in replace().
        workers.swap(impl_->workers);
    }
    // Workers use the testbed and add to devices, so they must finish before either is torn down.
    for (auto &t : workers)
        t.join();
    // The testbed goes first: it stops the handlers' service thread.
    g_object_unref(impl_->testbed);
    // With the service thread stopped no handler can touch these lists, so no locks are needed.
    // What remains are URBs the client never reaped, each still holding the reference from its
    // submit.
    for (auto &d : impl_->devices) {
        for (auto *p : d->pending)
            umockdev_ioctl_data_unref(p);
        for (auto *p : d->done)
            umockdev_ioctl_data_unref(p);
        g_object_unref(d->handler);
    }
}

std::string Bench::add(std::shared_ptr<DeviceModel> model) { return impl_->add(std::move(model)); }

void Bench::remove(const std::string &syspath) { impl_->remove(syspath); }

// Copies the pointers under the list lock, then locks each device in turn, so neither lock is held
// while waiting for the other. The pointers stay good because entries live as long as the bench.
size_t Bench::count() const
{
    std::vector<Device *> all;
    {
        std::lock_guard<std::mutex> lock(impl_->m);
        for (const auto &d : impl_->devices)
            all.push_back(d.get());
    }
    size_t n = 0;
    for (Device *d : all) {
        std::lock_guard<std::mutex> dl(d->m);
        // Removed devices are still in the list, so the flag decides and not the list's size.
        n += d->removed ? 0 : 1;
    }
    return n;
}

}  // namespace umockbench
