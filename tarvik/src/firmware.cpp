// Firmware download: Intel HEX loader, segment table, loader firmware, memory writes over the
// default control pipe, status texts and the last-error text.
#include "firmware.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvik {

const LoaderRecord kLoaderTable[] = {
#include "loader_table.inc"
};
const size_t kLoaderRecordCount = sizeof kLoaderTable / sizeof kLoaderTable[0];

namespace {

struct StatusRow {
    uint32_t code;
    const char *text;
};

// The kit's status texts. They are kept verbatim, misspellings ("Trasnfer", "enpoint",
// "Attemped", "packe") and the trailing space of "Bit stuffing " included: callers compare
// them with the texts they know. Searched from the top: code 0 appears twice and the first
// row wins.
// clang-format off
constexpr StatusRow kStatusTable[] = {
    {0x00000000, "Success"},
    {0xFFFFFFFF, "Invalid WinDriver handle"},
    {0x20000000, "Error"},
    {0x20000001, "Invalid handle"},
    {0x20000002, "Invalid pipe number"},
    {0x20000003, "Conflict between read and write operations"},
    {0x20000004, "Packet size is zero"},
    {0x20000005, "Insufficient resources"},
    {0x20000006, "Unknown pipe type"},
    {0x20000007, "Internal system error"},
    {0x20000008, "Data mismatch"},
    {0x20000009, "No valid license"},
    {0x2000000A, "Function not implemented"},
    {0x2000000B, "Kernel PlugIn failure"},
    {0x2000000C, "Failed enabling interrupt"},
    {0x2000000D, "Interrupt not enabled"},
    {0x2000000E, "Resource overlap"},
    {0x2000000F, "Device not found"},
    {0x20000010, "Wrong unique ID"},
    {0x20000011, "Operation already done"},
    {0x20000012, "Usb descriptor error"},
    {0x20000013, "Set configuration operation failed"},
    {0x20000014, "Cannot obtain PDO"},
    {0x20000015, "Timeout expired"},
    {0x20000016, "IRP operation cancelled"},
    {0x20000017, "Failed to map in user space"},
    {0x20000018, "Failed to map in kernel space"},
    {0x20000019, "No resources on the device"},
    {0x2000001A, "No events"},
    {0x2000001B, "Invalid parameter"},
    {0x2000001C, "Incorrect WinDriver version installed"},
    {0x2000001D, "Try again"},
    {0x2000001E, "Failed open WinDriver"},
    {0x2000001F, "Received an invalid IOCTL"},
    {0x20000020, "Operation failed"},
    {0x20000021, "Received an invalid 32bit IOCTL"},
    {0x20000022, "No room to add handle"},
    {0x20000023, "Driver not installed"},
    {0x00000000, "USBD: Success"},
    {0x40000000, "USBD: Operation pending"},
    {0x80000000, "USBD: Error"},
    {0xC0000000, "USBD: Halted"},
    {0xC0000001, "HC status: CRC"},
    {0xC0000002, "HC status: Bit stuffing "},
    {0xC0000003, "HC status: Data toggle mismatch"},
    {0xC0000004, "HC status: PID stall"},
    {0xC0000005, "HC status: Device not responding"},
    {0xC0000006, "HC status: PID check failed"},
    {0xC0000007, "HC status: Unexpected PID"},
    {0xC0000008, "HC status: Data overrun"},
    {0xC0000009, "HC status: Data underrun"},
    {0xC000000A, "HC status: Reserved1"},
    {0xC000000B, "HC status: Reserved2"},
    {0xC000000C, "HC status: Buffer overrun"},
    {0xC000000D, "HC status: Buffer Underrun"},
    {0xC000000E, "HC status: Not accessed"},
    {0xC0000010, "HC status: Fifo"},
    {0xC0000011, "HC status: The host controller has set the Transaction Error (XactErr) bit in the transfer descriptor's status field"},
    {0xC0000012, "HC status: Babble detected"},
    {0xC0000013, "HC status: Data buffer error"},
    {0xC0000100, "USBD: Isochronous transfer failed"},
    {0xC0000103, "USBD: Transfer not completed"},
    {0xC0000104, "USBD: Cannot write to buffer"},
    {0xC0000101, "USBD: Transfer canceled"},
    {0xC0000030, "HCD: Transfer submitted to a stalled endpoint"},
    {0x80000100, "USBD: Out of memory"},
    {0x80000200, "USBD: Invalid URB function"},
    {0x80000300, "USBD: Invalid parameter"},
    {0x80000400, "USBD: Attempted to close enpoint/interface/configuration with outstanding transfer"},
    {0x80000500, "USBD: URB request failed"},
    {0x80000600, "USBD: Invalid pipe handle"},
    {0x80000700, "USBD: Not enough bandwidth for endpoint"},
    {0x80000800, "USBD: Host controller error"},
    {0x80000900, "USBD: Trasnfer terminated with short packet"},
    {0xC0000A00, "USBD: Start frame outside range"},
    {0xC0000B00, "HCD: Isochronous transfer completed with error"},
    {0xC0000C00, "USBD: Frame length control already taken"},
    {0xC0000D00, "USBD: Attemped operation on frame length control not owned by caller"},
    {0xC0000E00, "USBD: API not supported/implemented"},
    {0xC0000F00, "USBD: Invalid configuration descriptor"},
    {0xC0001000, "USBD: Insufficient resources"},
    {0xC0002000, "USBD: Set configuration failed"},
    {0xC0003000, "USBD: Buffer too small"},
    {0xC0004000, "USBD: Interface not found"},
    {0xC0005000, "USBD: Invalid pipe flags"},
    {0xC0006000, "USBD: Timeout"},
    {0xC0007000, "USBD: Device gone"},
    {0xC0008000, "USBD: Status not mapped"},
    {0xC0020000, "USBD: The controller did not access the TD associated with this packe"},
    {0xC0030000, "USBD: Controller reported an error in the TD"},
    {0xC0040000, "USBD: The packet was submitted in time by the client but failed to reach the miniport in time"},
    {0xC0050000, "USBD: The packet was not sent because the client submitted it too late to transmit"},
};
// clang-format on
static_assert(sizeof kStatusTable / sizeof kStatusTable[0] == 92, "the status table has 92 rows");

char g_last_error[kLastErrorSize];
uint8_t g_loader_staging[8192];  // the loader download
uint8_t g_segment_staging[kMaxSegmentLength];

void clear_error() { g_last_error[0] = '\0'; }

[[gnu::format(printf, 1, 2)]] void set_error(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_last_error, sizeof g_last_error, format, args);
    va_end(args);
}

// Reads one line (without its line end, "\n" or "\r\n") into line. false at the end of the
// file. *too_long is set when the line has more than kMaxHexLine characters; reading then
// stops at the first character that cannot belong to a valid line, so that a stream without
// line ends is not read to its end.
bool read_line(std::FILE *f, char (&line)[kMaxHexLine + 2], size_t *length, bool *too_long)
{
    size_t n = 0;
    int c = 0;
    *too_long = false;
    while ((c = std::getc(f)) != EOF && c != '\n') {
        if (n == kMaxHexLine + 1) {  // past the longest line and its carriage return
            *too_long = true;
            break;
        }
        line[n++] = static_cast<char>(c);
    }
    if (c == EOF && n == 0)
        return false;
    if (!*too_long && n > 0 && line[n - 1] == '\r')
        --n;
    if (n > kMaxHexLine) {
        *too_long = true;
        n = kMaxHexLine;
    }
    line[n] = '\0';
    *length = n;
    return true;
}

[[nodiscard]] int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

enum class Field { Ok, Missing, NotHex };

// digits hex digits of line at pos, as a number.
Field hex_field(const char *line, size_t length, size_t pos, int digits, uint32_t *value)
{
    if (pos + static_cast<size_t>(digits) > length)
        return Field::Missing;
    uint32_t v = 0;
    for (int i = 0; i < digits; ++i) {
        int d = hex_digit(line[pos + static_cast<size_t>(i)]);
        if (d < 0)
            return Field::NotHex;
        v = v << 4 | static_cast<uint32_t>(d);
    }
    *value = v;
    return Field::Ok;
}

bool field_error(Field f)
{
    if (f == Field::Ok)
        return false;
    set_error(f == Field::Missing ? "Error loading file: record too short\n"
                                  : "Error loading file: invalid hex digit\n");
    return true;
}

// Accounts count bytes at address to the segment table: the last segment grows when the
// bytes continue it, stay on its side of kInternalRamEnd and fit; otherwise a new segment
// starts. A record that straddles kInternalRamEnd is split there.
[[nodiscard]] bool add_to_segments(SegmentTable &t, uint8_t *image, uint32_t address,
                                   uint32_t count)
{
    do {
        uint32_t piece = count;
        if (address < kInternalRamEnd && address + count > kInternalRamEnd)
            piece = kInternalRamEnd - address;
        Segment *last = t.count ? &t.segments[t.count - 1] : nullptr;
        bool same_side = last && !(last->start < kInternalRamEnd && address >= kInternalRamEnd);
        if (last && same_side && last->start + last->length == address &&
            last->length + piece <= kMaxSegmentLength) {
            last->length += piece;
        } else {
            if (t.count == kMaxSegments) {
                set_error("Error loading file: more than %u segments\n", kMaxSegments);
                return false;
            }
            t.segments[t.count++] = Segment{address, piece, image + address};
        }
        address += piece;
        count -= piece;
    } while (count > 0);
    return true;
}

bool send_chunk(usbkit::DeviceHandle device, uint8_t request, uint32_t address, uint8_t *data,
                uint32_t n, usbkit::Status *status)
{
    const uint8_t setup[8] = {0x40,
                              request,
                              static_cast<uint8_t>(address & 0xFF),
                              static_cast<uint8_t>((address >> 8) & 0xFF),
                              0,
                              0,
                              static_cast<uint8_t>(n & 0xFF),
                              static_cast<uint8_t>(n >> 8)};
    uint32_t done = 0;
    *status = WDU_TransferDefaultPipe(device, 0, 0, data, n, &done, setup, kControlTimeoutMs);
    return *status == usbkit::kSuccess;
}

}  // namespace

const char *StatusText(uint32_t status)
{
    for (const auto &row : kStatusTable)
        if (row.code == status)
            return row.text;
    return "Unrecognized error code";
}

const char *last_error() { return g_last_error; }

void set_error_for_test(const char *text)
{
    std::snprintf(g_last_error, sizeof g_last_error, "%s", text);
}

uint32_t load_hex_stream(SegmentTable &segments, uint8_t *image, std::FILE *file)
{
    segments.count = 0;
    uint32_t total = 0;
    uint32_t base = 0;
    bool spaced = false;
    char line[kMaxHexLine + 2];
    size_t length = 0;
    bool too_long = false;
    while (read_line(file, line, &length, &too_long)) {
        if (too_long) {
            set_error("Error loading file: line longer than %zu characters\n", kMaxHexLine);
            return 0;
        }
        if (length == 0 || line[0] != ':')
            return 0;
        if (length > 1 && line[1] == ' ')
            spaced = true;
        const size_t at_count = spaced ? 2 : 1, at_address = spaced ? 5 : 3;
        const size_t at_type = spaced ? 10 : 7, at_data = spaced ? 13 : 9;

        uint32_t type = 0;
        if (field_error(hex_field(line, length, at_type, 2, &type)))
            return 0;
        if (type == 0) {
            uint32_t count = 0, offset = 0;
            if (field_error(hex_field(line, length, at_count, 2, &count)) ||
                field_error(hex_field(line, length, at_address, 4, &offset)))
                return 0;
            uint32_t address = base + offset;
            if (address >= kImageSize || address + count > kImageSize) {
                set_error("Error loading file: address out of range\n");
                return 0;
            }
            if (at_data + 2 * static_cast<size_t>(count) > length) {
                set_error("Error loading file: record shorter than its byte count\n");
                return 0;
            }
            if (!add_to_segments(segments, image, address, count))
                return 0;
            for (uint32_t i = 0; i < count; ++i) {
                uint32_t byte = 0;
                if (field_error(hex_field(line, length, at_data + 2 * i, 2, &byte)))
                    return 0;
                image[address + i] = static_cast<uint8_t>(byte);
            }
            total += count;
        } else if (type == 1) {
            return total;
        } else if (type == 2) {
            uint32_t paragraph = 0;
            if (field_error(hex_field(line, length, at_data, 4, &paragraph)))
                return 0;
            base = paragraph * 16;
        }
        // Any other record type is skipped.
    }
    return 0;  // no end-of-file record
}

namespace {

void cannot_open(const char *path)
{
    set_error("Can't open %s file.\nPlease make sure that the file exists in the specified "
              "location\n",
              path);
}

// Opens path for reading when it is a regular file of at most kMaxHexFileSize bytes; null,
// with the reason in the last-error text, otherwise. O_NONBLOCK keeps the open of a FIFO
// without a writer from waiting for one (it is then refused as not a regular file).
std::FILE *open_hex_file(const char *path)
{
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        cannot_open(path);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        cannot_open(path);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        set_error("Error loading file: %s is not a regular file\n", path);
        return nullptr;
    }
    if (st.st_size > kMaxHexFileSize) {
        ::close(fd);
        set_error("Error loading file: %s is larger than %ld bytes\n", path, kMaxHexFileSize);
        return nullptr;
    }
    std::FILE *f = ::fdopen(fd, "rb");
    if (!f) {
        ::close(fd);
        cannot_open(path);
    }
    return f;
}

}  // namespace

uint32_t LoadHexFile(SegmentTable &segments, uint8_t *image, const char *path)
{
    segments.count = 0;
    std::FILE *f = open_hex_file(path);
    if (!f)
        return 0;
    uint32_t total = load_hex_stream(segments, image, f);
    std::fclose(f);
    return total;
}

usbkit::Status ResetCpu(usbkit::DeviceHandle device, bool hold)
{
    clear_error();
    uint8_t value = hold ? 1 : 0;
    usbkit::Status st = usbkit::kSuccess;
    send_chunk(device, kRequestFirmwareLoad, kCpucs, &value, 1, &st);
    return st;
}

bool DownLoadBuf(usbkit::DeviceHandle device, uint32_t address, uint32_t length, uint8_t *buffer,
                 uint8_t request)
{
    for (uint32_t offset = 0; offset < length; offset += kChunk) {
        uint32_t n = std::min(kChunk, length - offset);
        usbkit::Status st = usbkit::kSuccess;
        if (!send_chunk(device, request, address + offset, buffer + offset, n, &st)) {
            set_error("DownLoadBuf: WDU_TransferDefaultPipe failed with status 0x%lx - %s\n",
                      static_cast<unsigned long>(st), StatusText(st));
            return false;
        }
    }
    return true;
}

bool LoadLoaderImage(usbkit::DeviceHandle device)
{
    // The CPU requests are not checked: a write that does not reach the board fails itself.
    (void)ResetCpu(device, true);
    uint32_t block_start = 0, block_length = 0;
    for (const LoaderRecord *r = kLoaderTable; !r->last; ++r) {
        bool continues = block_length > 0 && r->address == block_start + block_length &&
                         block_length + r->length <= kMaxSegmentLength;
        if (!continues) {
            if (!DownLoadBuf(device, block_start, block_length, g_loader_staging,
                             kRequestFirmwareLoad))
                return false;
            block_start = r->address;
            block_length = 0;
        }
        std::memcpy(g_loader_staging + block_length, r->data, r->length);
        block_length += r->length;
    }
    if (!DownLoadBuf(device, block_start, block_length, g_loader_staging, kRequestFirmwareLoad))
        return false;
    (void)ResetCpu(device, false);
    return true;
}

bool DownloadFirmware(usbkit::DeviceHandle device, const char *path)
{
    clear_error();
    std::unique_ptr<SegmentTable> table(new (std::nothrow) SegmentTable);
    std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[kImageSize]());
    if (!table || !image) {
        set_error("DownloadFirmware: Insufficient resources\n");
        return false;
    }
    if (LoadHexFile(*table, image.get(), path) == 0)
        return false;

    const Segment *begin = table->segments, *end = table->segments + table->count;
    auto external = [](const Segment &s) { return s.start >= kInternalRamEnd; };
    if (std::any_of(begin, end, external) && !LoadLoaderImage(device))
        return false;
    for (const Segment *s = begin; s != end; ++s) {
        if (!external(*s))
            continue;
        std::memcpy(g_segment_staging, s->data, s->length);
        if (!DownLoadBuf(device, s->start, s->length, g_segment_staging, kRequestLoaderWrite))
            return false;
    }
    // The CPU requests are not checked (the board's return decides, qelInitLib).
    (void)ResetCpu(device, true);
    for (const Segment *s = begin; s != end; ++s) {
        if (external(*s))
            continue;
        std::memcpy(g_segment_staging, s->data, s->length);
        if (!DownLoadBuf(device, s->start, s->length, g_segment_staging, kRequestFirmwareLoad))
            return false;
    }
    (void)ResetCpu(device, false);
    return true;
}

}  // namespace tarvik
