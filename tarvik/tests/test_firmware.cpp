// Firmware download: the HEX loader and its segment table, the status texts, the control
// transfers that write the FX2's memory, the loader firmware and the whole download.
#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <memory>
#include <numeric>
#include <string>

#include "firmware.h"
#include "kit_test_util.h"
#include "tarvik_test_util.h"
#include "usbkit_models.h"
#include "usbkit_sim.h"

using namespace tarvik;
using namespace tarviktest;
using usbkit::sim::Bench;
using usbkit::sim::Fault;
using usbkit::sim::FaultKind;
using usbkit::sim::Fx2Model;
using usbkit::sim::Fx2Program;

namespace {

// The image and table with guard bytes behind each: a loader that writes past either end
// changes a guard.
struct Loaded {
    struct {
        SegmentTable table;
        uint8_t guard[64];
    } t;
    struct {
        uint8_t image[kImageSize];
        uint8_t guard[64];
    } i;
    // What LoadHexFile returned: the number of data bytes loaded, or 0 when the load failed.
    uint32_t total = 0;

    Loaded()
    {
        // The table starts as 0xCC rather than zero, so the loader has to set the count itself for
        // the checks on it to hold.
        std::memset(&t, 0xCC, sizeof t);
        // The image starts as zeros, which lets tests see that bytes next to the payload were not
        // touched. This also clears the guard, so the guard must be filled afterwards.
        std::memset(&i, 0, sizeof i);
        std::memset(i.guard, 0xCC, sizeof i.guard);
    }
    bool guards_intact() const
    {
        for (size_t k = 0; k < 64; ++k)
            if (t.guard[k] != 0xCC || i.guard[k] != 0xCC)
                return false;
        return true;
    }
    const Segment &seg(size_t k) const { return t.table.segments[k]; }
    uint32_t count() const { return t.table.count; }
};

// The object lives on the heap and is handed on by pointer because each segment's data points into
// the image inside it; copying or moving it would leave those pointers aimed at the old image.
std::unique_ptr<Loaded> load(const char *path)
{
    auto l = std::make_unique<Loaded>();
    l->total = LoadHexFile(l->t.table, l->i.image, path);
    return l;
}

// The temporary file is gone when this returns. That is fine, because the segments refer to the
// loaded image and not to the file.
std::unique_ptr<Loaded> load_text(const std::string &text)
{
    TempFile f(text);
    return load(f.path());
}

// Every segment is a run of the image in bounds, on one side of 0x2000, at most 4096 bytes,
// and the lengths add up to the bytes loaded.
void expect_sound_table(const Loaded &l)
{
    uint64_t sum = 0;
    for (uint32_t k = 0; k < l.count(); ++k) {
        const Segment &s = l.seg(k);
        EXPECT_LE(s.length, kMaxSegmentLength);
        EXPECT_LE(s.start + s.length, kImageSize);
        // Segments own no bytes: data must be the place in this very image that matches the start
        // address.
        EXPECT_EQ(s.data, l.i.image + s.start);
        // A segment that starts below 0x2000 has to end there too, since the two sides are written
        // with different requests.
        if (s.start < kInternalRamEnd) {
            EXPECT_LE(s.start + s.length, kInternalRamEnd) << "segment at " << s.start;
        }
        sum += s.length;
    }
    if (l.total) {  // a failed load leaves a partial table, which is discarded
        EXPECT_EQ(sum, l.total);
    }
    EXPECT_TRUE(l.guards_intact());
}

// The texts are compared byte for byte, including the trailing blank after "Bit stuffing". A code
// without a row gets the fallback text.
TEST(StatusText, Rows)
{
    struct Case {
        uint32_t code;
        const char *text;
    } cases[] = {
        {0x00000000, "Success"},  // the first of the two rows with code 0
        {0xFFFFFFFF, "Invalid WinDriver handle"},
        {0x20000005, "Insufficient resources"},
        {0x2000000F, "Device not found"},
        {0x20000015, "Timeout expired"},
        {0x20000023, "Driver not installed"},
        {0xC0000002, "HC status: Bit stuffing "},
        {0xC0000004, "HC status: PID stall"},
        {0xC0000011,
         "HC status: The host controller has set the Transaction Error (XactErr) bit in "
         "the transfer descriptor's status field"},
        {0x80000400,
         "USBD: Attempted to close enpoint/interface/configuration with outstanding transfer"},
        {0x80000900, "USBD: Trasnfer terminated with short packet"},
        {0xC0020000, "USBD: The controller did not access the TD associated with this packe"},
        {0xC0050000,
         "USBD: The packet was not sent because the client submitted it too late to transmit"},
        {0xC000000F, "Unrecognized error code"},
        {0x12345678, "Unrecognized error code"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(StatusText(c.code), c.text) << std::hex << c.code;
}

TEST(HexLoader, ToolMadeFilesLoadThePayload)
{
    const std::vector<uint8_t> payload = read_file(fixture("payload.bin"));
    ASSERT_EQ(payload.size(), 6000u);
    // The same payload at the same address in three files must give the same image and the same
    // segment table.
    for (const char *name : {"intelhex_1f80.hex", "srec_1f80.hex", "objcopy_1f80.hex"}) {
        SCOPED_TRACE(name);
        auto l = load(fixture(name).c_str());
        EXPECT_EQ(l->total, 6000u);
        EXPECT_EQ(std::memcmp(l->i.image + 0x1F80, payload.data(), payload.size()), 0);
        // The bytes just before and just after the payload, at 0x1F7F and 0x1F80 + 6000 = 0x36F0,
        // must keep their initial zero.
        EXPECT_EQ(l->i.image[0x1F7F], 0);
        EXPECT_EQ(l->i.image[0x1F80 + 6000], 0);
        expect_sound_table(*l);
        // 16-byte records merge into runs cut at the end of internal RAM and at 4096 bytes.
        ASSERT_EQ(l->count(), 3u);
        EXPECT_EQ(l->seg(0).start, 0x1F80u);
        EXPECT_EQ(l->seg(0).length, 0x80u);
        EXPECT_EQ(l->seg(1).start, 0x2000u);
        EXPECT_EQ(l->seg(1).length, 4096u);
        EXPECT_EQ(l->seg(2).start, 0x3000u);
        EXPECT_EQ(l->seg(2).length, 6000u - 0x80u - 4096u);
    }
    // 32-byte records: 4096 is a multiple of 32, so runs close exactly at 4096.
    auto wide = load(fixture("srec_wide.hex").c_str());
    EXPECT_EQ(wide->total, 6000u);
    // This payload starts at 0x8000, past the internal RAM border, so only the length limit cuts
    // it: 4096 bytes, then 1904 from 0x9000.
    ASSERT_EQ(wide->count(), 2u);
    EXPECT_EQ(wide->seg(0).length, 4096u);
    EXPECT_EQ(wide->seg(1).start, 0x9000u);
    EXPECT_EQ(std::memcmp(wide->i.image + 0x8000, payload.data(), payload.size()), 0);
}

TEST(HexLoader, HandWrittenLayouts)
{
    // A spaced line switches the layout for the rest of the file.
    auto s = load(fixture("spaced.hex").c_str());
    EXPECT_EQ(s->total, 10u);
    ASSERT_EQ(s->count(), 2u);
    EXPECT_EQ(s->seg(0).length, 8u);
    EXPECT_EQ(s->seg(1).start, 0x2000u);
    const uint8_t low[] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(std::memcmp(s->i.image, low, 8), 0);
    EXPECT_EQ(s->i.image[0x2000], 0xA5);
    EXPECT_EQ(s->i.image[0x2001], 0x5A);

    // Type-02 records move the base by 16 * value; a type-05 record is skipped.
    auto t = load(fixture("type02.hex").c_str());
    EXPECT_EQ(t->total, 7u);
    // Segments keep the order of the file and are not sorted: 0x0020 comes last although it is the
    // lowest address.
    ASSERT_EQ(t->count(), 3u);
    EXPECT_EQ(t->seg(0).start, 0x1010u);
    EXPECT_EQ(t->seg(1).start, 0x2100u);
    EXPECT_EQ(t->seg(2).start, 0x0020u);
    EXPECT_EQ(t->i.image[0x1013], 0xEF);
    EXPECT_EQ(t->i.image[0x2101], 0x22);
    EXPECT_EQ(t->i.image[0x0020], 0x33);
    expect_sound_table(*t);
}

// A record is added to the last segment only if it starts exactly where that one ends, does not
// cross 0x2000 and keeps within the length limit. Otherwise a new segment begins.
TEST(HexLoader, MergedAndSplitSegments)
{
    // Sixteen data bytes followed by a fixed 00 in the checksum place. The same tail is used
    // behind different addresses, so these cases depend on the loader not refusing a record for
    // its checksum.
    const std::string r16 = "00112233445566778899AABBCCDDEEFF00\n";
    struct Case {
        const char *what;
        std::string text;
        std::vector<std::pair<uint32_t, uint32_t>> segments;
    } cases[] = {
        {"0x0000 and 0x0010 merge, 0x0030 starts anew",
         ":10000000" + r16 + ":10001000" + r16 + ":10003000" + r16 + ":00000001FF\n",
         {{0x0000, 32}, {0x0030, 16}}},
        {"a record straddling 0x2000 is split there",
         ":101FF800" + r16 + ":00000001FF\n",
         {{0x1FF8, 8}, {0x2000, 8}}},
        {"a run below 0x2000 does not grow across it",
         ":101FF000" + r16 + ":10200000" + r16 + ":10201000" + r16 + ":00000001FF\n",
         {{0x1FF0, 16}, {0x2000, 32}}},
        {"out of order: only the last segment grows",
         ":10001000" + r16 + ":10000000" + r16 + ":10002000" + r16 + ":00000001FF\n",
         {{0x0010, 16}, {0x0000, 16}, {0x0020, 16}}},
        {"a record at the very top", ":10FFF000" + r16 + ":00000001FF\n", {{0xFFF0, 16}}},
    };
    // In the out-of-order case the record at 0x0020 continues the first segment, 0x0010 to 0x001F,
    // but the last one is 0x0000 to 0x000F, so a third segment appears. In the straddling case
    // 0x1FF8 + 8 is 0x2000, which splits 16 bytes into 8 and 8.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto l = load_text(c.text);
        ASSERT_EQ(l->count(), c.segments.size());
        for (size_t k = 0; k < c.segments.size(); ++k) {
            EXPECT_EQ(l->seg(k).start, c.segments[k].first);
            EXPECT_EQ(l->seg(k).length, c.segments[k].second);
        }
        expect_sound_table(*l);
    }
}

TEST(HexLoader, BadInputFailsInBounds)
{
    std::string many;
    // One record more than the table can hold. The addresses are 0, 2, 4 up to 2 * 4096 = 0x2000,
    // so they still fit the four address digits.
    for (int k = 0; k < 4097; ++k) {  // one-byte records two bytes apart: no merging
        char line[32];
        std::snprintf(line, sizeof line, ":01%04X0000FF\n", 2 * k);
        many += line;
    }
    many += ":00000001FF\n";
    // A colon and 255 digits make 256 characters, one over the limit.
    const std::string long_line = ":" + std::string(255, '0') + "\n";
    struct Case {
        const char *what;
        std::string text;
        const char *error;  // "" when the failure leaves no message
    } cases[] = {
        {"no end-of-file record", ":0100000011EE\n", ""},
        {"only an end-of-file record", ":00000001FF\n", ""},
        {"a line without ':'", ":0100000011EE\n0100010022DD\n:00000001FF\n", ""},
        {"an empty line", ":0100000011EE\n\n:00000001FF\n", ""},
        {"segment base 0x10000", ":020000021000EC\n:01000000AA55\n:00000001FF\n",
         "Error loading file: address out of range\n"},
        {"data past the end of the image", ":10FFF800" + std::string(34, '0') + "\n:00000001FF\n",
         "Error loading file: address out of range\n"},
        {"count larger than the digits present", ":10000000001122\n:00000001FF\n",
         "Error loading file: record shorter than its byte count\n"},
        {"line longer than 255 characters", long_line + ":00000001FF\n",
         "Error loading file: line longer than 255 characters\n"},
        {"non-hex data digit", ":0200000011G2EE\n:00000001FF\n",
         "Error loading file: invalid hex digit\n"},
        {"non-hex address", ":02X0000011220E\n:00000001FF\n",
         "Error loading file: invalid hex digit\n"},
        {"record cut before its type", ":0200\n:00000001FF\n",
         "Error loading file: record too short\n"},
        {"more than 4096 segments", many, "Error loading file: more than 4096 segments\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto l = load_text(c.text);
        // Zero is the only sign of failure common to all cases, as some of them leave no message.
        EXPECT_EQ(l->total, 0u);
        EXPECT_STREQ(last_error(), c.error);
        // A failed load may leave segments behind, but the count must stay within the table even
        // when the file holds too many.
        EXPECT_LE(l->count(), kMaxSegments);
        EXPECT_TRUE(l->guards_intact());
        // The error text is shared and outlives the load; resetting it keeps one case's message
        // from being taken for the next one's.
        set_error_for_test("");
    }
    // The longest line that fits still loads, also with a CRLF line end.
    const std::string max_record = ":7A000000" + std::string(2 * 0x7A, 'A') + "00";
    // 1 colon + 8 header digits + 2 * 122 data digits + 2 checksum digits = 255. The CR and LF
    // that follow do not count towards the limit.
    ASSERT_EQ(max_record.size(), 255u);
    EXPECT_EQ(load_text(max_record + "\r\n:00000001FF\r\n")->total, 0x7Au);

    auto missing = load("/nonexistent/fw.hex");
    EXPECT_EQ(missing->total, 0u);
    EXPECT_STREQ(last_error(),
                 "Can't open /nonexistent/fw.hex file.\nPlease make sure that the file exists "
                 "in the specified location\n");
}

// Corpus files may load or fail, so only the rules that hold for both are checked: segment bounds,
// data pointers and guards.
TEST(HexLoader, FuzzRegressionCorpus)
{
    DIR *dir = opendir(TARVIK_FUZZ_REGRESSIONS);
    ASSERT_NE(dir, nullptr);
    int files = 0;
    while (dirent *e = readdir(dir)) {
        // Skips "." and "..", which readdir also returns, along with hidden files.
        if (e->d_name[0] == '.')
            continue;
        SCOPED_TRACE(e->d_name);
        auto l = load((std::string(TARVIK_FUZZ_REGRESSIONS) + "/" + e->d_name).c_str());
        expect_sound_table(*l);
        ++files;
    }
    closedir(dir);
    // Without this, an empty directory would pass with nothing tested.
    EXPECT_GT(files, 0);
}

TEST(LoaderTable, IsOurLoaderBelowInternalRamEnd)
{
    ASSERT_GE(kLoaderRecordCount, 2u);
    // The table ends in a marker record with last set and no data, so the loops over it run while
    // k + 1 < kLoaderRecordCount.
    EXPECT_EQ(kLoaderTable[kLoaderRecordCount - 1].last, 1);
    EXPECT_EQ(kLoaderTable[kLoaderRecordCount - 1].length, 0);
    std::string bytes;
    for (size_t k = 0; k + 1 < kLoaderRecordCount; ++k) {
        const LoaderRecord &r = kLoaderTable[k];
        EXPECT_EQ(r.last, 0);
        EXPECT_LE(r.length, kMaxSegmentLength);
        // The loader must fit in internal RAM, because it is written with request 0xA0 before
        // anything is running that could serve external memory.
        EXPECT_LE(r.address + r.length, kInternalRamEnd);
        // The records are joined before the search, so the signature is found even if it is spread
        // over two of them.
        bytes.append(reinterpret_cast<const char *>(r.data), r.length);
    }
    EXPECT_NE(bytes.find(usbkit::sim::kLoaderSignature), std::string::npos);
}

// An FX2 on the simulated bench with a kit driver holding it.
class Download : public kittest::SimDriverTest {
protected:
    void SetUp() override
    {
        SimDriverTest::SetUp();
        fx2 = std::make_shared<Fx2Model>();
        id = Bench::instance().plug(fx2);
        // The FX2 only: the first entry of the board's ids.
        ASSERT_EQ(start(kittest::kBoardIds, 1), usbkit::kSuccess);
        // The handle exists only once the attach has been reported, and attached()[0] needs that
        // entry. A fatal failure here also keeps the test body from running without a device.
        ASSERT_TRUE(cb.wait_attached(1));
        device = cb.attached()[0].handle;
    }
    // Control transfers only; the download tests count and index this list.
    std::vector<usbkit::sim::Record> log() { return controls(Bench::instance().log()); }

    usbkit::DeviceHandle device = nullptr;
    std::shared_ptr<Fx2Model> fx2;
    // Used to aim faults at this one device.
    int id = 0;
};

TEST_F(Download, DownLoadBufSendsChunksOf64)
{
    // 130 bytes are two full chunks and a rest of 2. Counting byte values make a swapped or
    // repeated chunk visible.
    std::vector<uint8_t> block(130);
    std::iota(block.begin(), block.end(), 0);
    ASSERT_TRUE(DownLoadBuf(device, 0x1000, 130, block.data(), kRequestFirmwareLoad));
    auto c = log();
    ASSERT_EQ(c.size(), 3u);
    // A setup packet holds the request type, the request, then value, index and length, each low
    // byte first. The target address travels in the value field, so the second chunk at 0x1040
    // reads 0x40, 0x10.
    const std::array<uint8_t, 8> want[] = {{0x40, 0xA0, 0x00, 0x10, 0, 0, 64, 0},
                                           {0x40, 0xA0, 0x40, 0x10, 0, 0, 64, 0},
                                           {0x40, 0xA0, 0x80, 0x10, 0, 0, 2, 0}};
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(c[k].setup, want[k]);
        EXPECT_EQ(c[k].data,
                  std::vector<uint8_t>(block.begin() + 64 * k,
                                       block.begin() + std::min<size_t>(130, 64 * k + 64)));
    }
    EXPECT_EQ(fx2->memory(0x1000, 130), block);
    Bench::instance().clear_log();
    // Zero bytes count as success and send no transfer at all.
    EXPECT_TRUE(DownLoadBuf(device, 0x1000, 0, block.data(), kRequestFirmwareLoad));
    EXPECT_TRUE(log().empty());
}

TEST_F(Download, DownLoadBufStopsAtTheFirstFailedChunk)
{
    std::vector<uint8_t> block(200, 0x5A);
    // The fault lets one transfer through and stalls the next.
    Bench::instance().add_fault({FaultKind::Stall, id, 0, 1});
    EXPECT_FALSE(DownLoadBuf(device, 0x0000, 200, block.data(), kRequestFirmwareLoad));
    EXPECT_STREQ(last_error(),
                 "DownLoadBuf: WDU_TransferDefaultPipe failed with status 0xc0000004 - "
                 "HC status: PID stall\n");
    // The failed transfer is logged too, so two entries mean one good chunk and one stalled one;
    // the other two of the four chunks that 200 bytes need were not tried.
    EXPECT_EQ(log().size(), 2u);
}

TEST_F(Download, ResetCpuHoldsAndReleases)
{
    // A leftover message must be gone after a successful call.
    set_error_for_test("stale");
    EXPECT_EQ(ResetCpu(device, true), usbkit::kSuccess);
    EXPECT_STREQ(last_error(), "");
    EXPECT_EQ(ResetCpu(device, false), usbkit::kSuccess);
    auto c = log();
    ASSERT_EQ(c.size(), 2u);
    // The CPU is controlled by a one-byte write to 0xE600: 1 holds it and 0 lets it run.
    EXPECT_EQ(c[0].setup, (std::array<uint8_t, 8>{0x40, 0xA0, 0x00, 0xE6, 0, 0, 1, 0}));
    EXPECT_EQ(c[0].data, std::vector<uint8_t>{1});
    EXPECT_EQ(c[1].data, std::vector<uint8_t>{0});
}

TEST_F(Download, LoadLoaderImageStartsTheLoader)
{
    ASSERT_TRUE(LoadLoaderImage(device));
    EXPECT_EQ(fx2->running(), Fx2Program::Loader);
    auto c = log();
    // At least a hold, one chunk and a release; front() and back() below rely on the list not
    // being empty.
    ASSERT_GE(c.size(), 3u);
    EXPECT_EQ(brief(c.front()), "A0 E600 1");
    EXPECT_EQ(brief(c.back()), "A0 E600 1");
    EXPECT_EQ(c.back().data, std::vector<uint8_t>{0});
    uint32_t loader_bytes = 0;
    for (size_t k = 0; k + 1 < kLoaderRecordCount; ++k) {
        const LoaderRecord &r = kLoaderTable[k];
        EXPECT_EQ(fx2->memory(r.address, r.length),
                  std::vector<uint8_t>(r.data, r.data + r.length));
        loader_bytes += r.length;
    }
    // The hold and the release, plus the loader's bytes in chunks of 64 rounded up: 130 bytes
    // would give 2 + 193 / 64 = 5. The rounding is done once over the sum, not for each record.
    EXPECT_EQ(c.size(), 2 + (loader_bytes + 63) / 64);
}

TEST_F(Download, LoaderFailureLeavesTheCpuHeld)
{
    Bench::instance().add_fault({FaultKind::Timeout, id, 0, 2});  // the second loader chunk
    // Sixteen bytes at 0x2000, outside internal RAM, which is what makes the loader necessary.
    TempFile f(":10200000" + std::string(32, '1') + "00\n:00000001FF\n");
    EXPECT_FALSE(DownloadFirmware(device, f.path()));
    // After a failed chunk no release is sent, so a partly written loader does not start.
    EXPECT_TRUE(fx2->held());
    EXPECT_STREQ(last_error(),
                 "DownLoadBuf: WDU_TransferDefaultPipe failed with status 0x20000015 - "
                 "Timeout expired\n");
}

// Below 0x2000 request 0xA0 is enough while the CPU is held, so one hold and one release surround
// the whole download.
TEST_F(Download, InternalOnlyFileNeedsNoLoader)
{
    const std::vector<uint8_t> payload = read_file(fixture("payload.bin"));
    ASSERT_TRUE(DownloadFirmware(device, fixture("srec_internal.hex").c_str()));
    EXPECT_STREQ(last_error(), "");
    auto c = log();
    // One hold, the 300 bytes from 0x0100 in chunks of 64, one release.
    std::vector<std::string> want = {"A0 E600 1",  "A0 0100 64", "A0 0140 64", "A0 0180 64",
                                     "A0 01C0 64", "A0 0200 44", "A0 E600 1"};
    std::vector<std::string> got;
    for (const auto &r : c)
        got.push_back(brief(r));
    // 300 bytes are 4 * 64 + 44, so the last chunk starts at 0x0100 + 256 = 0x0200. Comparing the
    // complete list also rules out extra transfers.
    EXPECT_EQ(got, want);
    EXPECT_EQ(fx2->memory(0x0100, 300),
              std::vector<uint8_t>(payload.begin(), payload.begin() + 300));
    EXPECT_EQ(fx2->running(), Fx2Program::Firmware);
}

// Request 0xA3 needs the loader running, while 0xA0 is used with the CPU held. The external
// segments therefore go first, and the internal one at 0x1F80 waits until the loader is no longer
// needed.
TEST_F(Download, ExternalSegmentsGoThroughTheLoader)
{
    const std::vector<uint8_t> payload = read_file(fixture("payload.bin"));
    ASSERT_TRUE(DownloadFirmware(device, fixture("intelhex_1f80.hex").c_str()));
    auto c = log();
    // Loader: hold, its chunks, release. Then 0xA3 for 0x2000... in table order, then
    // hold, 0xA0 for 0x1F80, release.
    size_t k = 0;
    EXPECT_EQ(brief(c[k++]), "A0 E600 1");
    // The number of loader chunks depends on the table, so they are skipped up to the next write
    // to 0xE600.
    while (k < c.size() && c[k].setup[1] == 0xA0 && w_value(c[k]) != 0xE600)
        ++k;
    ASSERT_LT(k, c.size());
    EXPECT_EQ(brief(c[k]), "A0 E600 1");
    // A data byte of 0 marks this as the release that starts the loader, not another hold.
    EXPECT_EQ(c[k++].data, std::vector<uint8_t>{0});
    uint32_t expect_address = 0x2000;
    while (k < c.size() && c[k].setup[1] == 0xA3) {
        // Each transfer has to start where the one before it ended, which rules out gaps and
        // overlaps across the two external segments.
        EXPECT_EQ(w_value(c[k]), expect_address);
        expect_address += w_length(c[k]);
        ++k;
    }
    EXPECT_EQ(expect_address, 0x1F80u + 6000u);
    // What remains is the hold, the 0x80 internal bytes as two chunks of 64, and the release.
    ASSERT_EQ(c.size() - k, 4u);
    EXPECT_EQ(brief(c[k]), "A0 E600 1");
    EXPECT_EQ(brief(c[k + 1]), "A0 1F80 64");
    EXPECT_EQ(brief(c[k + 2]), "A0 1FC0 64");
    EXPECT_EQ(brief(c[k + 3]), "A0 E600 1");

    EXPECT_EQ(fx2->memory(0x1F80, 6000), payload);
    // The model counts bytes it did not store, so zero means that each write used a request that
    // reaches its address.
    EXPECT_EQ(fx2->dropped_bytes(), 0u);
    EXPECT_EQ(fx2->running(), Fx2Program::Firmware);
}

// The file is read completely before the device is touched, so a missing or incomplete one leaves
// the bus silent.
TEST_F(Download, FailuresBeforeAnyTransfer)
{
    EXPECT_FALSE(DownloadFirmware(device, "/nonexistent/fw.hex"));
    EXPECT_NE(std::string(last_error()).find("Can't open /nonexistent/fw.hex file."),
              std::string::npos);
    TempFile no_eof(":0100000011EE\n");
    EXPECT_FALSE(DownloadFirmware(device, no_eof.path()));
    // A file without an end record fails without a message, and the text from the failed open
    // above must not linger.
    EXPECT_STREQ(last_error(), "");
    EXPECT_TRUE(log().empty());
}

TEST_F(Download, InternalWriteFailureLeavesTheCpuHeld)
{
    Bench::instance().add_fault({FaultKind::Stall, id, 0, 2});  // after the hold and one chunk
    EXPECT_FALSE(DownloadFirmware(device, fixture("srec_internal.hex").c_str()));
    EXPECT_TRUE(fx2->held());
    // The hold, one good chunk and the stalled one. A release would have made a fourth entry and
    // started half-written firmware.
    EXPECT_EQ(log().size(), 3u);
}

}  // namespace
