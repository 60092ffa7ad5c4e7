// Board access: the link's life (qelInitLib, qelCloseLib), the attach and detach callbacks
// with the device list, and the register, shared-memory, FIFO and revision exports.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "firmware.h"
#include "rf_platform.h"
#include "tarvik.h"
#include "tarvik_internal.h"
#include "usbkit.h"
#include "usbkit_devices.h"

namespace tarvik {

namespace {

// Keeps one USB link to the board and moves words over its bulk pipes. open_link registers the
// callbacks, waits for an attach, downloads firmware if the board lacks it, waits again and then
// picks the active device. The callbacks keep g_ready and g_current up to date from the kit's
// thread. Register, shared-memory and FIFO calls test g_ready first, and every bulk transfer goes
// to the handle in g_current. Kit statuses are turned into the library's codes by map_status,
// except in ReadCypressRevision.
constexpr uint16_t kVendorId = 0x04B4;
constexpr uint16_t kProductNoFirmware = 0x8613;
constexpr uint16_t kProductFirmware = 0x1004;
constexpr uint32_t kBulkTimeoutMs = 3000;
constexpr uint8_t kPipeCommand = 0x01;
constexpr uint8_t kPipeReply = 0x81;
constexpr uint8_t kPipeRegisters = 0x02;
constexpr uint8_t kPipeRegisterData = 0x84;
constexpr uint8_t kPipeFifo = 0x86;
// Both the size of g_fifo_staging and the limit for GetFifoData: 16384 / 4 = 4096 words.
constexpr uint32_t kFifoBytes = 16384;
constexpr int kFifoReads = 10;
constexpr int kRecoveryRounds = 30;
constexpr uint32_t kRecoveryReadBytes = 16;

usbkit::DeviceContext g_context;

// Written by the callbacks on the kit's thread, read by the exports: atomics.
std::atomic<int> g_ready{0};
std::atomic<usbkit::DeviceHandle> g_current{nullptr};

// Stays true until a short revision reply has used up the single retry; rearm_revision_retry sets
// it again.
bool g_first_read = true;
// FIFO reads land here first, so the caller's buffer receives data only from a complete transfer.
// It is shared by all GetFifoData calls, which must therefore not overlap.
uint8_t g_fifo_staging[kFifoBytes];
std::atomic<uint32_t> g_attach_timeout_ms{20000};
std::string g_firmware_override;

// Writes the low byte first whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
void put_le32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or more
// would be shifted into the sign bit.
uint32_t get_le32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The handle is loaded afresh for each transfer, so a retry after a re-attach goes to the new
// device. The time-out also counts per transfer: ten FIFO reads that all run to 3000 ms take 30 s.
[[nodiscard]] usbkit::Status bulk(uint8_t pipe, bool in, void *data, uint32_t length,
                                  uint32_t *moved)
{
    return WDU_TransferBulk(g_current.load(), pipe, in ? 1 : 0, 0, data, length, moved,
                            kBulkTimeoutMs);
}

// Runs for both product ids in open_link's table, so g_ready becomes 1 for a board without
// firmware too. When the context does not take the device, the handle and the flag stay as they
// were.
bool on_attach(usbkit::DeviceHandle device, const usbkit::DeviceInfo *info, void *user)
{
    auto *ctx = static_cast<usbkit::DeviceContext *>(user);
    if (!ctx->add(device, *info))
        return false;
    // Ready before the event: qelInitLib, once woken, returns to a caller that may use the
    // board at once.
    g_current = device;
    // Set after g_current, so an export that sees 1 here also finds this device's handle.
    g_ready = 1;
    ctx->signal_attach();
    return true;
}

void on_detach(usbkit::DeviceHandle device, void *user)
{
    // Cleared before the record is removed, so exports that test the flag start answering
    // kNotReady first.
    g_ready = 0;
    static_cast<usbkit::DeviceContext *>(user)->remove(device);
}

// Serves as the body of qelCloseLib and as the clean-up for a failed open, and it does not touch
// g_ready itself.
int close_link()
{
    g_context.close();
    return kOk;
}

int open_link()
{
    close_link();
    usbkit::DeviceContext &ctx = g_context;
    // Both ids are needed because the board leaves the bus as 0x8613 and returns as 0x1004 once
    // its firmware runs.
    const usbkit::MatchEntry table[] = {{kVendorId, kProductNoFirmware, 0, 0, 0, 0, 0, 0},
                                        {kVendorId, kProductFirmware, 0, 0, 0, 0, 0, 0}};
    usbkit::Status st = ctx.open(table, 2, on_attach, on_detach);
    if (st != usbkit::kSuccess)
        return map_status(st);

    st = ctx.wait_for_attach(g_attach_timeout_ms.load());
    if (st != usbkit::kSuccess) {
        close_link();
        return map_status(st);
    }

    // Empty if the board left after the wait; the download is then skipped and activate() below
    // decides the result.
    const std::optional<usbkit::DeviceRecord> first = ctx.first();
    if (first && first->product_id == kProductNoFirmware) {
        // The result is not looked at: the board's return within the wait decides.
        (void)DownloadFirmware(first->handle, firmware_path().c_str());
        // The full time-out applies again: with the default of 20000 ms the two waits can last 40
        // s in total, besides the download.
        st = ctx.wait_for_attach(g_attach_timeout_ms.load());
        if (st != usbkit::kSuccess) {
            close_link();
            return map_status(st);
        }
    }

    const usbkit::DeviceHandle active = ctx.activate();
    if (!active) {
        // The board left again before it could be used.
        close_link();
        return map_status(usbkit::kDeviceNotFound);
    }
    // Replaces the handle stored by on_attach with the one the context chose as active.
    g_current = active;
    return kOk;
}

// Every export body runs in usbkit::guarded; qelInitLib's in usbkit::open_guarded, which also
// closes what the failed open left.
using usbkit::guarded;

}  // namespace

// Kit codes without a case of their own become kKitOther; WriteMultiple relies on this for its
// kInvalidParameter.
int map_status(usbkit::Status status)
{
    switch (status) {
    case usbkit::kSuccess:
        return kOk;
    case usbkit::kTimeout:
        return kKitTimeout;
    case usbkit::kDeviceNotFound:
        return kKitDeviceNotFound;
    case usbkit::kStall:
        return kKitStall;
    default:
        return kKitOther;
    }
}

// The first source that yields a name wins: the override, RF_FIRMWARE, the executable's directory,
// then a fixed path. A program in /opt/analyzer/bin/ gets "/opt/analyzer/bin/fw.hex".
std::string firmware_path()
{
    if (!g_firmware_override.empty())
        return g_firmware_override;
    // A program run by an interpreter has the interpreter's directory: RF_FIRMWARE names the
    // file instead.
    if (const char *named = std::getenv("RF_FIRMWARE"); named != nullptr && *named != '\0')
        return named;
    if (auto dir = rf::executable_directory())
        return *dir + "fw.hex";
    const std::string sep(1, rf::kPathSeparator);
    // Reached only when the executable's directory cannot be obtained; gives "/windows/fw.hex".
    return sep + "windows" + sep + "fw.hex";
}

// Read at the start of each wait, so a change does not affect a wait already running.
void set_attach_timeout_ms(uint32_t ms) { g_attach_timeout_ms = ms; }
// An empty path removes the override and brings back the normal search.
void set_firmware_path(const std::string &path) { g_firmware_override = path; }
void rearm_revision_retry() { g_first_read = true; }

}  // namespace tarvik

using namespace tarvik;

extern "C" {

int qelInitLib(void) { return usbkit::open_guarded(open_link, close_link, kKitOther); }

int qelCloseLib(void) { return guarded(kKitOther, close_link); }

int isMeasHWReady(void)
{
    return guarded(0, [] { return g_ready.load(); });
}

int WriteSharedMemAddr(int address, int value)
{
    return guarded(kKitOther, [&] {
        if (!g_ready)
            return kNotReady;
        uint8_t packet[8];
        // Address 0x5C with value 4 goes out as 5C 00 00 00 04 00 00 00.
        put_le32(packet, static_cast<uint32_t>(address));
        put_le32(packet + 4, static_cast<uint32_t>(value));
        uint32_t moved = 0;
        return map_status(bulk(kPipeRegisters, false, packet, 8, &moved));
    });
}

int ReadSharedMemAddr(int address, int *value)
{
    return guarded(kKitOther, [&] {
        // *value is -1 after every failure, an exception included.
        const int rc = guarded(kKitOther, [&] {
            if (!g_ready)
                return kNotReady;
            *value = 0;
            uint8_t request[4], reply[4] = {};
            put_le32(request, static_cast<uint32_t>(address));
            uint32_t sent = 0, received = 0;
            // The checks run left to right, so the reply is read only after all 4 request bytes
            // went out. A short transfer counts as a failure even when its status is success.
            if (bulk(kPipeRegisters, false, request, 4, &sent) != usbkit::kSuccess || sent != 4 ||
                bulk(kPipeRegisterData, true, reply, 4, &received) != usbkit::kSuccess ||
                received != 4)
                return kReadFailed;
            *value = static_cast<int>(get_le32(reply));
            return kOk;
        });
        // Done outside the inner guard, so every way it can end passes here, and a partial result
        // is never left in *value.
        if (rc != kOk)
            *value = -1;
        return rc;
    });
}

int WriteMultiple(const int *words, int count)
{
    return guarded(kKitOther, [&] {
        if (!g_ready)
            return kNotReady;
        // Keeps the byte count within 32 bits: 1073741823 words make 4294967292 bytes, while one
        // word more would wrap to 0.
        if (count < 0 || static_cast<uint32_t>(count) > UINT32_MAX / 4)
            return map_status(usbkit::kInvalidParameter);
        uint32_t moved = 0;
        // An out transfer only reads the buffer.
        return map_status(bulk(kPipeRegisters, false, const_cast<int *>(words),
                               static_cast<uint32_t>(count) * 4u, &moved));
    });
}

int GetFifoData(int count, int *words)
{
    return guarded(kKitOther, [&] {
        if (!g_ready)
            return kNotReady;
        if (count < 0 || count > static_cast<int>(kFifoBytes / 4))
            return kFifoTooLarge;
        const uint32_t bytes = static_cast<uint32_t>(count) * 4u;
        std::memset(g_fifo_staging, 0, bytes);
        usbkit::Status st = usbkit::kSuccess;
        uint32_t moved = 0;
        // Each retry starts again at the front of the staging buffer; short reads are not joined
        // together. With count 0, moved already equals bytes and no transfer takes place.
        for (int i = 0; i < kFifoReads && moved != bytes; ++i)
            st = bulk(kPipeFifo, true, g_fifo_staging, bytes, &moved);
        if (st == usbkit::kSuccess && moved == bytes) {
            if (bytes)  // words may be null when no word is asked for
                std::memcpy(words, g_fifo_staging, bytes);
            return kOk;
        }

        // Address and value pairs, written in this order in each recovery round.
        static const int kRecovery[][2] = {{0x5C, 0},   {0x50, 3},  {0x50, 0}, {0x38, 16},
                                           {0x3C, 300}, {0x38, 32}, {0x38, 0}, {0x5C, 4}};
        for (int round = 0; round < kRecoveryRounds; ++round) {
            // The write results are ignored; only the 16-byte read that follows decides whether
            // another round is needed.
            for (const auto &w : kRecovery)
                WriteSharedMemAddr(w[0], w[1]);
            st = bulk(kPipeFifo, true, g_fifo_staging, kRecoveryReadBytes, &moved);
            if (moved == kRecoveryReadBytes)
                break;
        }
        // Count 0 has already returned, so bytes is at least 4 here. What the recovery read
        // delivered is dropped.
        std::memset(words, 0, bytes);
        // st comes from the last recovery read. Even a success is reported as kFifoRecovered, so
        // the caller can tell these zeros from data.
        return st == usbkit::kSuccess ? kFifoRecovered : map_status(st);
    });
}

// Loads the handle once so that all four calls address the same device, and halts both pipes
// before resetting either.
int ClearUSB(void)
{
    return guarded(kKitOther, [] {
        // Only the last reset's status is reported.
        usbkit::DeviceHandle h = g_current.load();
        (void)WDU_HaltTransfer(h, kPipeRegisters);
        (void)WDU_HaltTransfer(h, kPipeFifo);
        (void)WDU_ResetPipe(h, kPipeRegisters);
        return map_status(WDU_ResetPipe(h, kPipeFifo));
    });
}

int ReadCypressRevision(uint16_t *text)
{
    return guarded(kKitOther, [&] {
        uint8_t command[5] = {0x52, 0, 0, 0, 0x20};
        uint32_t moved = 0;
        (void)bulk(kPipeCommand, false, command, 5, &moved);
        uint8_t reply[7] = {};
        usbkit::Status st = bulk(kPipeReply, true, reply, 7, &moved);
        // Only the reply is read again; the command is not resent. The flag drops before the
        // retry, so later short replies are taken as they come.
        if (g_first_read && moved != 7) {
            g_first_read = false;
            st = bulk(kPipeReply, true, reply, 7, &moved);
        }
        if (st == usbkit::kSuccess) {
            // Widens each byte to a 16-bit character; bytes that a short reply did not fill stay
            // 0.
            for (int i = 0; i < 7; ++i)
                text[i] = reply[i];
            return kOk;
        }
        static const char kUnknown[] = "X.00.01";
        for (int i = 0; i < 7; ++i)
            text[i] = static_cast<uint8_t>(kUnknown[i]);
        // A time-out counts as kOk with the placeholder text in place. Other failures return the
        // kit's own status, not a map_status code.
        return st == usbkit::kTimeout ? kOk : static_cast<int>(st);
    });
}

}  // extern "C"
