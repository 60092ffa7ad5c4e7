// The link's life (qelInitLib, qelCloseLib): the sensor registrations, the attach and detach
// callbacks with the device list and endpoint discovery, and the small link exports.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "morvane.h"
#include "morvane_internal.h"
#include "registry.h"
#include "usbkit.h"
#include "usbkit_devices.h"

namespace morvane {

namespace {

usbkit::DeviceContext g_context;

// Written by the callbacks on the kit's thread, read by the exports: atomics.
std::atomic<int> g_connected{0};
std::atomic<usbkit::DeviceHandle> g_current{nullptr};
std::atomic<int> g_in_endpoint{0};
std::atomic<int> g_out_endpoint{0};
std::atomic<uint32_t> g_attach_timeout_ms{5000};

size_t characters(const std::string &utf8)
{
    size_t n = 0;
    for (unsigned char c : utf8)
        n += (c & 0xC0) != 0x80;
    return n;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Takes the pipes of the first alternate setting of the first interface: the last bulk-in
// pipe becomes the in endpoint, the last out pipe the out endpoint.
void discover_endpoints(const usbkit::DeviceInfo *info)
{
    if (info->interface_count == 0 || !info->active_interfaces[0] ||
        info->active_interfaces[0]->alternate_count == 0)
        return;
    const usbkit::AlternateSetting &alt = info->active_interfaces[0]->alternate_settings[0];
    for (uint32_t i = 0; i < alt.descriptor.bNumEndpoints; ++i) {
        const usbkit::PipeInfo &p = alt.pipes[i];
        if (p.type == usbkit::kPipeBulk && p.direction == usbkit::kDirectionIn)
            g_in_endpoint = static_cast<int>(p.number);
        else if (p.direction == usbkit::kDirectionOut)
            g_out_endpoint = static_cast<int>(p.number);
    }
}

bool on_attach(usbkit::DeviceHandle device, const usbkit::DeviceInfo *info, void *user)
{
    auto *ctx = static_cast<usbkit::DeviceContext *>(user);
    discover_endpoints(info);
    if (!ctx->add(device, *info))
        return false;
    // Connected before the event: qelInitLib, once woken, returns to a caller that may use
    // the sensor at once.
    g_current = device;
    g_connected = 1;
    ctx->signal_attach();
    return true;
}

void on_detach(usbkit::DeviceHandle device, void *user)
{
    static_cast<usbkit::DeviceContext *>(user)->remove(device);
    g_connected = 0;
}

int close_link()
{
    g_context.close();
    g_connected = 0;
    return 0;
}

int status(usbkit::Status st) { return static_cast<int>(st); }

int open_link()
{
    close_link();
    const std::optional<registry::Key> clients =
        registry::open_key(registry::store_path(), kClientsKey);
    if (!clients)
        return 1;
    const std::optional<uint16_t> vendor = configured_vendor();
    if (!vendor)
        return status(usbkit::kInvalidParameter);
    const std::vector<usbkit::MatchEntry> table = match_table(*clients, *vendor);

    usbkit::DeviceContext &ctx = g_context;
    usbkit::Status st =
        ctx.open(table.data(), static_cast<uint32_t>(table.size()), on_attach, on_detach);
    if (st != usbkit::kSuccess)
        return status(st);

    // A failed wait leaves the link open: a sensor plugged in later still attaches.
    st = ctx.wait_for_attach(g_attach_timeout_ms.load());
    if (st != usbkit::kSuccess)
        return status(st);

    const usbkit::DeviceHandle active = ctx.activate([](usbkit::DeviceHandle device) {
        g_current = device;
        g_connected = 1;
    });
    if (!active)
        return status(usbkit::kDeviceNotFound);  // it left again before it could be used
    return 0;
}

}  // namespace

std::optional<uint16_t> configured_vendor()
{
    const char *env = std::getenv(kVendorVariable);
    if (!env || !*env)
        return kDefaultVendorId;
    const bool hex = env[0] == '0' && (env[1] == 'x' || env[1] == 'X');
    const char *p = hex ? env + 2 : env;
    if (!*p)
        return std::nullopt;
    uint32_t value = 0;
    for (; *p; ++p) {
        int digit;
        if (*p >= '0' && *p <= '9')
            digit = *p - '0';
        else if (hex && *p >= 'a' && *p <= 'f')
            digit = *p - 'a' + 10;
        else if (hex && *p >= 'A' && *p <= 'F')
            digit = *p - 'A' + 10;
        else
            return std::nullopt;
        value = value * (hex ? 16u : 10u) + static_cast<uint32_t>(digit);
        if (value > 0xFFFF)
            return std::nullopt;
    }
    if (value == 0)
        return std::nullopt;  // a zero vendor in the match table would match every vendor
    return static_cast<uint16_t>(value);
}

std::vector<usbkit::MatchEntry> match_table(const registry::Key &clients, uint16_t vendor)
{
    std::vector<usbkit::MatchEntry> table;
    for (size_t i = 0; i < clients.subkey_count() && table.size() < kMaxMatchEntries; ++i) {
        const std::string &name = clients.subkey(i);
        if (characters(name) > kMaxKeyNameChars)
            continue;
        size_t at = 0;
        uint32_t number = 0;
        for (; at < name.size() && is_digit(name[at]); ++at)
            number = (number * 10 + static_cast<uint32_t>(name[at] - '0')) & 0xFFFF;
        if (at == 0 || at == name.size() || name[at] != '_' || number != vendor)
            continue;
        const size_t product_at = ++at;
        uint32_t product = 0;
        for (; at < name.size() && is_digit(name[at]); ++at)
            product = (product * 10 + static_cast<uint32_t>(name[at] - '0')) & 0xFFFF;
        if (at == product_at)
            continue;
        table.push_back(
            usbkit::MatchEntry{vendor, static_cast<uint16_t>(product), 0, 0, 0, 0, 0, 0});
    }
    return table;
}

usbkit::DeviceHandle current_device() { return g_current.load(); }
uint32_t in_endpoint() { return static_cast<uint32_t>(g_in_endpoint.load()); }
uint32_t out_endpoint() { return static_cast<uint32_t>(g_out_endpoint.load()); }
void set_attach_timeout_ms(uint32_t ms) { g_attach_timeout_ms = ms; }

}  // namespace morvane

using namespace morvane;

extern "C" {

int qelInitLib(void)
{
    // Only allocations throw here.
    return usbkit::open_guarded(open_link, close_link,
                                static_cast<int>(usbkit::kInsufficientResources));
}

int qelCloseLib(void) { return guarded(0, close_link); }

int isPwrSensorConnected(void)
{
    return guarded(0, [] { return g_connected.load(); });
}

int setInEndpoint(int endpoint)
{
    return guarded(endpoint, [&] {
        g_in_endpoint = endpoint;
        return endpoint;
    });
}

int setOutEndpoint(int endpoint)
{
    return guarded(endpoint, [&] {
        g_out_endpoint = endpoint;
        return endpoint;
    });
}

int fnusbdll(void)
{
    return guarded(42, [] { return 42; });
}

}  // extern "C"
