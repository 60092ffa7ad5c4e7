// The FX2 and board models, driven through the kit as the link libraries drive them.
#include <gtest/gtest.h>

#include <cstring>

#include "kit_test_util.h"
#include "usbkit.h"
#include "usbkit_models.h"
#include "usbkit_sim.h"

using namespace usbkit;
using namespace usbkit::sim;
using kittest::bulk_in;
using kittest::bulk_out;

namespace {

// Each test plugs one model and drives it over the handle from start_with(), then compares what
// came back over USB with what the model says about itself.
class Models : public kittest::SimDriverTest {
protected:
    // The model is plugged before the driver starts, so its attach is the first one recorded and
    // entry 0 is its handle. Tests that see a second device read later entries themselves.
    DeviceHandle start_with(std::shared_ptr<DeviceModel> model)
    {
        Bench::instance().plug(std::move(model));
        EXPECT_EQ(start(kittest::kBoardIds, 2), kSuccess);
        EXPECT_TRUE(cb.wait_attached(1));
        return cb.attached().at(0).handle;
    }
};

// 0x40 marks a vendor request to the device with an OUT data stage. wLength follows the size of
// data, and wIndex stays 0. The transferred count is dropped, so callers judge by status alone.
Status vendor_out(DeviceHandle h, uint8_t request, uint16_t value, std::vector<uint8_t> data)
{
    Setup s{0x40, request, value, 0, static_cast<uint16_t>(data.size())};
    auto packet = s.encode();
    uint32_t n = 0;
    return WDU_TransferDefaultPipe(h, 0, 0, data.data(), static_cast<uint32_t>(data.size()), &n,
                                   packet.data(), 1000);
}

// The size of data on entry is the length asked for. The vector is not resized afterwards and the
// count is dropped, so a test must size it to exactly what it expects.
Status vendor_in(DeviceHandle h, uint8_t request, uint16_t value, std::vector<uint8_t> &data)
{
    Setup s{0xC0, request, value, 0, static_cast<uint16_t>(data.size())};
    auto packet = s.encode();
    uint32_t n = 0;
    return WDU_TransferDefaultPipe(h, 1, 0, data.data(), static_cast<uint32_t>(data.size()), &n,
                                   packet.data(), 1000);
}

std::vector<uint8_t> signature_program()
{
    // The explicit length 3 is needed: the second byte is 0, and building from a plain C string
    // would stop there and lose the 0x40.
    std::string text = std::string("\x02\x00\x40", 3) + kLoaderSignature;  // a jump, then the text
    return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(SetupPacket, EncodeDecodeRoundTrip)
{
    usbkit::sim::Setup s{0x40, 0xA0, 0xE600, 0x1234, 0x0101};
    auto p = s.encode();
    // The 16-bit fields go out low byte first: 0xE600 becomes 00 E6 and 0x1234 becomes 34 12. The
    // length 0x0101 reads the same either way, so value and index are what prove the order.
    EXPECT_EQ(p, (std::array<uint8_t, 8>{0x40, 0xA0, 0x00, 0xE6, 0x34, 0x12, 0x01, 0x01}));
    usbkit::sim::Setup d = usbkit::sim::Setup::decode(p.data());
    EXPECT_EQ(d.value, 0xE600);
    EXPECT_EQ(d.index, 0x1234);
    EXPECT_EQ(d.length, 0x0101);
}

TEST_F(Models, Fx2BootRomWritesOnChipMemoryAndDropsTheRest)
{
    auto fx2 = std::make_shared<Fx2Model>();
    DeviceHandle h = start_with(fx2);
    // A freshly plugged FX2 has its CPU held, so downloads can start without a hold request.
    EXPECT_TRUE(fx2->held());
    // Bytes 1 and 2 land at 0x1FFE and 0x1FFF; 3 and 4 would go to 0x2000 and 0x2001, outside
    // on-chip RAM. The request still succeeds, so only the memory and the drop counter show the
    // loss.
    EXPECT_EQ(vendor_out(h, 0xA0, 0x1FFE, {1, 2, 3, 4}), kSuccess);  // straddles the RAM end
    EXPECT_EQ(vendor_out(h, 0xA0, 0xE000, {9}), kSuccess);           // scratch RAM
    EXPECT_EQ(fx2->memory(0x1FFE, 4), (std::vector<uint8_t>{1, 2, 0, 0}));
    EXPECT_EQ(fx2->memory(0xE000, 1), std::vector<uint8_t>{9});
    EXPECT_EQ(fx2->dropped_bytes(), 2u);
    std::vector<uint8_t> back(2);
    EXPECT_EQ(vendor_in(h, 0xA0, 0x1FFE, back), kSuccess);
    EXPECT_EQ(back, (std::vector<uint8_t>{1, 2}));
    // The boot ROM knows no 0xA3 and no other request.
    EXPECT_EQ(vendor_out(h, 0xA3, 0x2000, {5}), kStall);
    EXPECT_EQ(vendor_out(h, 0xA1, 0, {5}), kStall);
    std::vector<uint8_t> d(4);
    EXPECT_EQ(bulk_out(h, 0x02, {1, 2, 3, 4}), kInvalidPipe);  // no bulk endpoints yet
}

// Follows the two-stage download: a loader goes into on-chip RAM, the loader fills external
// memory, then firmware replaces it and the device comes back as another one.
TEST_F(Models, Fx2LoaderServesExternalMemoryThenFirmwareReenumerates)
{
    auto fx2 = std::make_shared<Fx2Model>();
    DeviceHandle h = start_with(fx2);

    // 0xE600 is the CPU control register: writing 1 holds the CPU and writing 0 releases it. The
    // model decides at the release which program the downloaded bytes stand for.
    EXPECT_EQ(vendor_out(h, 0xA0, 0xE600, {1}), kSuccess);
    EXPECT_EQ(vendor_out(h, 0xA0, 0x0000, signature_program()), kSuccess);
    EXPECT_EQ(vendor_out(h, 0xA0, 0xE600, {0}), kSuccess);
    EXPECT_EQ(fx2->running(), Fx2Program::Loader);
    // 0xA3 is answered by the running loader, not the boot ROM, which is why it works here and
    // stalls again once the CPU is held.
    EXPECT_EQ(vendor_out(h, 0xA3, 0x3000, {0xAA, 0xBB}), kSuccess);
    std::vector<uint8_t> back(2);
    EXPECT_EQ(vendor_in(h, 0xA3, 0x3000, back), kSuccess);
    EXPECT_EQ(back, (std::vector<uint8_t>{0xAA, 0xBB}));

    // Holding the CPU stops the loader; a download without the signature is firmware.
    EXPECT_EQ(vendor_out(h, 0xA0, 0xE600, {1}), kSuccess);
    EXPECT_EQ(vendor_out(h, 0xA3, 0x3000, {0}), kStall);
    EXPECT_EQ(vendor_out(h, 0xA0, 0x0000, {0x02, 0x01, 0x00}), kSuccess);
    EXPECT_EQ(vendor_out(h, 0xA0, 0xE600, {0}), kSuccess);
    EXPECT_EQ(fx2->running(), Fx2Program::Firmware);

    // These are assertions because seen[1] and detached()[0] below would index past the end if
    // either event never came.
    ASSERT_TRUE(cb.wait_detached(1));
    ASSERT_TRUE(cb.wait_attached(2));
    auto seen = cb.attached();
    EXPECT_EQ(seen[1].product, 0x1004);
    EXPECT_EQ(cb.detached()[0], h);
    // The handle belongs to the device that left; the re-enumerated one has its own, so even the
    // hold request fails on the old one.
    EXPECT_EQ(vendor_out(h, 0xA0, 0xE600, {1}), kDeviceNotFound);
    ASSERT_NE(fx2->successor(), nullptr);
    auto cpu = fx2->cpu_events();
    ASSERT_EQ(cpu.size(), 3u);  // the first hold found the CPU held already
    EXPECT_EQ(cpu[0].program, Fx2Program::Loader);
    EXPECT_TRUE(cpu[1].hold);
    EXPECT_EQ(cpu[2].program, Fx2Program::Firmware);
    // External memory kept what the loader wrote.
    EXPECT_EQ(fx2->memory(0x3000, 2), (std::vector<uint8_t>{0xAA, 0xBB}));
}

TEST_F(Models, Fx2ReleaseWithoutDownloadResumesThePreviousProgram)
{
    auto fx2 = std::make_shared<Fx2Model>();
    DeviceHandle h = start_with(fx2);
    EXPECT_EQ(vendor_out(h, 0xA0, 0xE600, {0}), kSuccess);
    // Nothing was ever downloaded, so the release succeeds but there is no program to run.
    EXPECT_EQ(fx2->running(), Fx2Program::None);
    EXPECT_EQ(vendor_out(h, 0xA0, 0xE600, {1}), kSuccess);
    // Loaded at 0x0100 instead of 0, so the signature is recognised away from the start of memory
    // too.
    EXPECT_EQ(vendor_out(h, 0xA0, 0x0100, signature_program()), kSuccess);
    EXPECT_EQ(vendor_out(h, 0xA0, 0xE600, {0}), kSuccess);
    // A hold and release with no download between them must not forget the loader.
    EXPECT_EQ(vendor_out(h, 0xA0, 0xE600, {1}), kSuccess);
    EXPECT_EQ(vendor_out(h, 0xA0, 0xE600, {0}), kSuccess);
    EXPECT_EQ(fx2->running(), Fx2Program::Loader);
}

TEST_F(Models, BoardRegistersRevisionAndFifo)
{
    auto board = std::make_shared<BoardModel>();
    DeviceHandle h = start_with(board);
    // Eight bytes are a register write: address then value, both low byte first, here 0x80000001
    // into 0x12345678.
    EXPECT_EQ(bulk_out(h, 0x02, {0x78, 0x56, 0x34, 0x12, 0x01, 0x00, 0x00, 0x80}), kSuccess);
    EXPECT_EQ(board->reg(0x12345678), 0x80000001u);
    std::vector<uint8_t> v(4);
    EXPECT_EQ(bulk_in(h, 0x84, v), kTimeout);  // nothing asked
    // Four bytes are an address alone, which asks for that register; the value is then read from
    // 0x84.
    EXPECT_EQ(bulk_out(h, 0x02, {0x78, 0x56, 0x34, 0x12}), kSuccess);
    v.resize(4);
    EXPECT_EQ(bulk_in(h, 0x84, v), kSuccess);
    EXPECT_EQ(v, (std::vector<uint8_t>{0x01, 0x00, 0x00, 0x80}));
    // Twelve bytes count as a block write, while the three bytes below fit no form and stall.
    EXPECT_EQ(bulk_out(h, 0x02, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), kSuccess);
    EXPECT_EQ(board->block_writes().size(), 1u);
    EXPECT_EQ(bulk_out(h, 0x02, {1, 2, 3}), kStall);

    EXPECT_EQ(bulk_out(h, 0x01, {'R', 0, 0, 0, 0x20}), kSuccess);
    std::vector<uint8_t> rev(7);
    EXPECT_EQ(bulk_in(h, 0x81, rev), kSuccess);
    EXPECT_EQ(std::string(rev.begin(), rev.end()), "1.04.02");

    board->push_fifo({0xDEADBEEF});
    std::vector<uint8_t> f(12);
    EXPECT_EQ(bulk_in(h, 0x86, f), kSuccess);
    // Three words: the pushed one, low byte first, then 0 and 1, which the model supplies itself
    // when its queue runs out.
    EXPECT_EQ(f, (std::vector<uint8_t>{0xEF, 0xBE, 0xAD, 0xDE, 0, 0, 0, 0, 1, 0, 0, 0}));

    // A jammed FIFO needs two recovery sequences here.
    board->jam_fifo(2);
    f.resize(4);
    EXPECT_EQ(bulk_in(h, 0x86, f), kTimeout);
    // One recovery sequence is a write of 4 to register 0x5C. After the first the FIFO is still
    // jammed; the second frees it.
    EXPECT_EQ(bulk_out(h, 0x02, {0x5C, 0, 0, 0, 4, 0, 0, 0}), kSuccess);
    EXPECT_TRUE(board->fifo_jammed());
    EXPECT_EQ(bulk_out(h, 0x02, {0x5C, 0, 0, 0, 4, 0, 0, 0}), kSuccess);
    EXPECT_FALSE(board->fifo_jammed());
    f.resize(4);
    EXPECT_EQ(bulk_in(h, 0x86, f), kSuccess);
}

// The log and the models' histories keep the last transfers only, counting what they drop;
// the capacity comes from RF_SIM_LOG, can be set, and reset() restores it.
TEST_F(Models, LogAndHistoriesKeepTheLastTransfers)
{
    EXPECT_EQ(Bench::instance().log_capacity(), Bench::kDefaultLogCapacity);
    auto board = std::make_shared<BoardModel>();
    DeviceHandle h = start_with(board);
    Bench::instance().set_log_capacity(5);
    for (uint8_t i = 0; i < 12; ++i) {
        ASSERT_EQ(bulk_out(h, 0x02, {i, 0, 0, 0, 1, 0, 0, 0}), kSuccess);
        ASSERT_EQ(bulk_out(h, 0x02, {i, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}), kSuccess);
    }
    std::vector<uint8_t> fifo(4096);
    ASSERT_EQ(bulk_in(h, 0x86, fifo), kSuccess);
    auto log = Bench::instance().log();
    ASSERT_EQ(log.size(), 5u);
    // 12 rounds of two writes and one FIFO read make 25 transfers; 5 are kept, so 20 are dropped.
    // The kept ones are both writes of rounds 10 and 11, then the read.
    EXPECT_EQ(Bench::instance().log_dropped(), 20u);
    EXPECT_EQ(log[0].data.size(), 8u);  // the register write of round 10
    EXPECT_EQ(log[0].data[0], 10);
    EXPECT_EQ(log[3].data.size(), 12u);
    EXPECT_EQ(log[4].pipe, 0x86);
    EXPECT_EQ(log[4].data.size(), 4096u);
    auto writes = board->register_writes();
    ASSERT_EQ(writes.size(), 5u);
    // The board's histories are trimmed separately by kind: of register writes 0 to 11 the last
    // five are 7 to 11, even though the log holds only two of them.
    EXPECT_EQ(writes.front().first, 7u);
    EXPECT_EQ(writes.back().first, 11u);
    EXPECT_EQ(board->block_writes().size(), 5u);
    EXPECT_EQ(board->reg(0), 1u);  // the registers themselves are all kept

    // A smaller capacity trims at once; 0 keeps nothing.
    Bench::instance().set_log_capacity(2);
    EXPECT_EQ(Bench::instance().log().size(), 2u);
    // Trimming from 5 to 2 drops three more: 20 + 3 = 23.
    EXPECT_EQ(Bench::instance().log_dropped(), 23u);
    Bench::instance().set_log_capacity(0);
    ASSERT_EQ(bulk_out(h, 0x02, {1, 0, 0, 0, 1, 0, 0, 0}), kSuccess);
    EXPECT_TRUE(Bench::instance().log().empty());
    // Capacity 0 drops the two remaining entries and then the new write: 23 + 2 + 1 = 26.
    EXPECT_EQ(Bench::instance().log_dropped(), 26u);
    Bench::instance().clear_log();
    EXPECT_EQ(Bench::instance().log_dropped(), 0u);

    // The setting, read again by reset(): a count, or the default for anything else.
    for (const auto &[text, want] : std::vector<std::pair<const char *, size_t>>{
             {"7", 7},
             {"0", 0},
             {"", Bench::kDefaultLogCapacity},
             {"-3", Bench::kDefaultLogCapacity},
             {"12x", Bench::kDefaultLogCapacity},
             {"99999999999999999999999", Bench::kDefaultLogCapacity}}) {
        // The variable must be set before reset(), which is what reads it. The last text is too
        // large for 64 bits and must fall back to the default, not wrap around.
        setenv("RF_SIM_LOG", text, 1);
        Bench::instance().reset();
        EXPECT_EQ(Bench::instance().log_capacity(), want) << "RF_SIM_LOG=" << text;
    }
    // The environment outlives the test, so it is cleared and read once more to keep later tests
    // in this process on the default.
    unsetenv("RF_SIM_LOG");
    Bench::instance().reset();
    EXPECT_EQ(Bench::instance().log_capacity(), Bench::kDefaultLogCapacity);
}

}  // namespace
