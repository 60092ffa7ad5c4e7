// Firmware download to the FX2: the Intel HEX loader, the segment table, the built-in loader
// firmware, the control transfers that write the controller's memory, and the status texts.
#ifndef TARVIK_FIRMWARE_H
#define TARVIK_FIRMWARE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "usbkit.h"

namespace tarvik {

constexpr uint32_t kImageSize = 0x10000;  // the 64 KB target address space
constexpr uint32_t kMaxSegments = 4096;
constexpr uint32_t kMaxSegmentLength = 4096;
constexpr uint32_t kInternalRamEnd = 0x2000;  // below: written by the boot ROM (0xA0)
constexpr size_t kMaxHexLine = 255;           // characters, not counting the line end
// The largest HEX file read: an image holds at most 64 KB of data, some 180 KB as HEX.
constexpr long kMaxHexFileSize = 1L << 20;
constexpr size_t kLastErrorSize = 4000;
constexpr uint32_t kChunk = 64;  // bytes per control transfer
constexpr uint32_t kControlTimeoutMs = 10000;
constexpr uint8_t kRequestFirmwareLoad = 0xA0;  // the boot ROM's RAM write
constexpr uint8_t kRequestLoaderWrite = 0xA3;   // the loader's external-memory write
constexpr uint16_t kCpucs = 0xE600;

// A run of image bytes, in file order. A segment never holds bytes on both sides of
// kInternalRamEnd, so its start alone says which request writes it.
struct Segment {
    uint32_t start;
    uint32_t length;  // 0 ... kMaxSegmentLength
    uint8_t *data;    // image + start
};

struct SegmentTable {
    Segment segments[kMaxSegments];
    uint32_t count;
};

// One record of the built-in loader: length bytes for address; the table ends with a
// record whose last flag is 1 and which carries no data.
struct LoaderRecord {
    uint16_t length;
    uint16_t address;
    uint8_t last;
    uint8_t data[4097];
};

extern const LoaderRecord kLoaderTable[];
extern const size_t kLoaderRecordCount;  // the end record included

// Reads the Intel HEX file at path into image (kImageSize bytes) and segments. Returns the
// number of data bytes loaded; 0 on failure, with the reason in the last-error text when there
// is one. Only a regular file (a link to one included) of at most kMaxHexFileSize bytes is
// read. Nothing is written outside image or the table.
[[nodiscard]] uint32_t LoadHexFile(SegmentTable &segments, uint8_t *image, const char *path);
// The same from an open stream (not closed).
[[nodiscard]] uint32_t load_hex_stream(SegmentTable &segments, uint8_t *image, std::FILE *file);

// The whole download: load the file, write external segments through the loader, then hold
// the CPU, write the internal segments and release it. false on failure (last-error text).
[[nodiscard]] bool DownloadFirmware(usbkit::DeviceHandle device, const char *path);
// Downloads the built-in loader into internal RAM and starts it.
[[nodiscard]] bool LoadLoaderImage(usbkit::DeviceHandle device);
// Holds (true) or releases (false) the FX2's CPU; the kit status of the request.
[[nodiscard]] usbkit::Status ResetCpu(usbkit::DeviceHandle device, bool hold);
// Writes length bytes of buffer from address on with vendor request `request`, in chunks of
// 64 bytes. false on the first failed chunk (last-error text).
[[nodiscard]] bool DownLoadBuf(usbkit::DeviceHandle device, uint32_t address, uint32_t length,
                               uint8_t *buffer, uint8_t request);
// The message for a kit status, verbatim as callers compare it; "Unrecognized error code" when
// it has none.
const char *StatusText(uint32_t status);

// The last-error text (empty when the last download or reset request had no failure).
const char *last_error();
// Replaces the last-error text (tests).
void set_error_for_test(const char *text);

}  // namespace tarvik

#endif
