// Board access on the simulated bench: the whole qelInitLib path, the byte layouts on the
// bulk endpoints, GetFifoData with its retries and FIFO recovery, the status mapping, the
// revision read, detach and re-attach, and the link's life.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "firmware.h"
#include "kit_test_util.h"
#include "rf_platform.h"
#include "tarvik.h"
#include "tarvik_internal.h"
#include "tarvik_test_util.h"
#include "usbkit_models.h"
#include "usbkit_sim.h"

using namespace tarviktest;
using kittest::settle;
using usbkit::sim::Bench;
using usbkit::sim::BoardModel;
using usbkit::sim::Fault;
using usbkit::sim::FaultKind;
using usbkit::sim::Fx2Model;
using usbkit::sim::Fx2Program;
using usbkit::sim::Record;

namespace {

// Flattens the words low byte first whatever the host's byte order, so 0x01020304 becomes 04 03 02
// 01. The expected bulk payloads below are built with it.
std::vector<uint8_t> le(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return out;
}

// The exports take no handle, so the link they work on is state shared by the whole process. SetUp
// readies the bench before the tarvik settings, and TearDown closes the link so that the next test
// starts without one.
class Board : public kittest::SimBenchTest {
protected:
    void SetUp() override
    {
        SimBenchTest::SetUp();
        tarvik::set_attach_timeout_ms(3000);  // waits that succeed end at the attach
        tarvik::set_firmware_path(fixture("intelhex_1f80.hex"));
    }
    void TearDown() override
    {
        // Closing comes before the base fixture's teardown, the reverse of SetUp. It does no harm
        // when a test has already closed the link: a repeated close returns 0, as InitFailures
        // checks.
        qelCloseLib();
        SimBenchTest::TearDown();
        // The settings outlive the fixture object, so the short wait and the fixture path must not
        // carry over into tests outside it.
        tarvik::set_attach_timeout_ms(20000);
        tarvik::set_firmware_path("");
    }
    // A programmed board, opened; the log starts empty.
    std::shared_ptr<BoardModel> open_board()
    {
        auto board = std::make_shared<BoardModel>();
        // The id is kept for tests that unplug the board later.
        board_id = Bench::instance().plug(board);
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
        // be used in a function that returns one.
        EXPECT_EQ(qelInitLib(), TARVIK_OK);
        Bench::instance().clear_log();
        return board;
    }
    // The endpoint address carries the direction in its top bit: 0x02 is host to board, 0x84 and
    // 0x86 are board to host.
    std::vector<Record> bulk_log(uint8_t pipe) { return on_pipe(Bench::instance().log(), pipe); }

    int board_id = 0;
};

TEST_F(Board, InitFromAnUnprogrammedBoardDownloadsAndWaitsForItsReturn)
{
    auto fx2 = std::make_shared<Fx2Model>();
    Bench::instance().plug(fx2);
    EXPECT_EQ(isMeasHWReady(), 0);
    ASSERT_EQ(qelInitLib(), TARVIK_OK);
    EXPECT_EQ(isMeasHWReady(), 1);

    // The payload runs from 0x1F80 across 0x2000, so a full match needs both ways of writing
    // memory: 0x80 bytes below the border and 5872 above it.
    EXPECT_EQ(fx2->memory(0x1F80, 6000), read_file(fixture("payload.bin")));
    auto cpu = fx2->cpu_events();
    ASSERT_EQ(cpu.size(), 3u);
    EXPECT_EQ(cpu[0].program, Fx2Program::Loader);
    EXPECT_EQ(cpu[2].program, Fx2Program::Firmware);

    // The board that came back is the current device.
    auto board = std::dynamic_pointer_cast<BoardModel>(fx2->successor());
    // The cast gives null when the successor is missing or is not a BoardModel, so this must stop
    // the test before the pointer is used.
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(WriteSharedMemAddr(0x40, 7), TARVIK_OK);
    EXPECT_EQ(board->reg(0x40), 7u);
    auto log = Bench::instance().log();
    // The log spans both devices: it opens with the download to product 0x8613 and ends with the
    // register write to 0x1004.
    EXPECT_EQ(log.back().product_id, 0x1004);
    EXPECT_EQ(log.front().product_id, 0x8613);
}

TEST_F(Board, InitFromAProgrammedBoardWaitsOnceWithoutDownload)
{
    auto board = std::make_shared<BoardModel>();
    Bench::instance().plug(board);
    tarvik::set_attach_timeout_ms(500);
    ASSERT_EQ(qelInitLib(), TARVIK_OK);  // a second wait would time out: there is no second attach
    // The firmware is written with control transfers, so an empty list shows that no download was
    // tried.
    EXPECT_TRUE(controls(Bench::instance().log()).empty());
    EXPECT_EQ(isMeasHWReady(), 1);
}

// Three failures in a row on one bench; each part relies on the timeout, firmware path and plugged
// devices left by the part before it.
TEST_F(Board, InitFailures)
{
    // No board: the wait times out and nothing stays open.
    tarvik::set_attach_timeout_ms(300);
    EXPECT_EQ(qelInitLib(), TARVIK_USB_TIMEOUT);
    EXPECT_EQ(qelCloseLib(), 0);

    // A firmware file that cannot be read: the board never comes back.
    auto fx2 = std::make_shared<Fx2Model>();
    int id = Bench::instance().plug(fx2);
    tarvik::set_firmware_path("/nonexistent/fw.hex");
    EXPECT_EQ(qelInitLib(), TARVIK_USB_TIMEOUT);
    // The CPU stays held because an unreadable file fails before the first transfer, so nothing
    // releases it.
    EXPECT_TRUE(fx2->held());
    EXPECT_EQ(qelCloseLib(), 0);
    EXPECT_EQ(qelCloseLib(), 0);

    // The download fails, but a board appears within the second wait: that decides.
    tarvik::set_attach_timeout_ms(3000);
    Bench::instance().unplug(id);
    Bench::instance().plug(std::make_shared<Fx2Model>());
    // The thread has to start before qelInitLib, which blocks. The firmware path is still the
    // unreadable one, so only this board, plugged after 100 ms and well inside the 3000 ms wait,
    // can make the call succeed.
    std::thread late([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Bench::instance().plug(std::make_shared<BoardModel>());
    });
    EXPECT_EQ(qelInitLib(), TARVIK_OK);
    // Joining is required: destroying a std::thread that is still joinable ends the process.
    late.join();
    EXPECT_EQ(isMeasHWReady(), 1);
}

TEST_F(Board, ReinitClosesThePreviousLink)
{
    open_board();
    ASSERT_EQ(qelInitLib(), TARVIK_OK);  // the board is found again by a fresh link
    EXPECT_EQ(WriteSharedMemAddr(1, 2), TARVIK_OK);
    EXPECT_EQ(qelCloseLib(), 0);
    EXPECT_EQ(qelCloseLib(), 0);
    // ready keeps its last value; the closed link's handle is dead.
    EXPECT_EQ(isMeasHWReady(), 1);
    EXPECT_EQ(WriteSharedMemAddr(1, 2), TARVIK_USB_DEVICE_NOT_FOUND);
}

TEST_F(Board, ByteLayoutsOnTheRegisterEndpoint)
{
    auto board = open_board();
    EXPECT_EQ(WriteSharedMemAddr(0x12345678, 1), TARVIK_OK);
    // Negative arguments go out as two's complement: -1 is FF FF FF FF and -2 is FE FF FF FF.
    EXPECT_EQ(WriteSharedMemAddr(-1, -2), TARVIK_OK);
    const int block[] = {1, -1, 0x01020304};
    EXPECT_EQ(WriteMultiple(block, 3), TARVIK_OK);
    // Set directly in the model, so it adds no transfer to the log counted below.
    board->set_reg(0x20, 0xCAFEF00D);
    int value = 0;
    EXPECT_EQ(ReadSharedMemAddr(0x20, &value), TARVIK_OK);
    EXPECT_EQ(static_cast<uint32_t>(value), 0xCAFEF00Du);

    auto out = bulk_log(0x02);
    // Two register writes of 8 bytes (address, then value), one block of 12 bytes with no address
    // in front, and one read request holding just the 4-byte address.
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].data, (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12, 0x01, 0x00, 0x00, 0x00}));
    EXPECT_EQ(out[1].data, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(out[2].data, le({1, 0xFFFFFFFF, 0x01020304}));
    EXPECT_EQ(out[3].data, le({0x20}));
    auto in = bulk_log(0x84);
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0].requested, 4u);
    EXPECT_EQ(board->block_writes().size(), 1u);

    EXPECT_EQ(WriteMultiple(block, 0), TARVIK_OK);  // an empty block is still one transfer
    EXPECT_EQ(WriteMultiple(block, -1), TARVIK_USB_OTHER);
    // 0x40000001 * 4 is 0x100000004, which in 32 bits would leave a length of 4.
    EXPECT_EQ(WriteMultiple(block, 0x40000001), TARVIK_USB_OTHER);  // count * 4 would wrap
    // The four transfers from before plus the empty block; the two rejected counts sent nothing.
    EXPECT_EQ(bulk_log(0x02).size(), 5u);
}

// A read is a request on 0x02 followed by a reply on 0x84. Whichever half fails, the caller gets
// the same code, unlike writes, where the kit's status is mapped.
TEST_F(Board, ReadSharedMemAddrFailuresLeaveMinusOne)
{
    open_board();
    struct Case {
        const char *what;
        Fault fault;
    } cases[] = {
        {"request stalls", {FaultKind::Stall, usbkit::sim::kAnyDevice, 0x02}},
        {"reply times out", {FaultKind::Timeout, usbkit::sim::kAnyDevice, 0x84}},
        {"short reply", {FaultKind::Short, usbkit::sim::kAnyDevice, 0x84, 0, 1, 2}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Bench::instance().add_fault(c.fault);
        // Starts at neither -1 nor a likely register value, so the -1 expected below has to come
        // from the call.
        int value = 5;
        EXPECT_EQ(ReadSharedMemAddr(0x20, &value), TARVIK_READ_FAILED);
        EXPECT_EQ(value, -1);
        Bench::instance().clear_faults();
        // The board may still hold a request whose reply was lost: drain it.
        std::vector<uint8_t> d(4);
        EXPECT_EQ(ReadSharedMemAddr(0x20, &value), TARVIK_OK);
    }
}

// Timeout, missing device and stall have codes of their own; the other failures in the table share
// TARVIK_USB_OTHER. Each is checked on map_status directly and then through both kinds of write.
TEST_F(Board, StatusMapping)
{
    open_board();
    struct Case {
        usbkit::Status kit;
        int code;
    } cases[] = {{usbkit::kTimeout, TARVIK_USB_TIMEOUT},
                 {usbkit::kDeviceNotFound, TARVIK_USB_DEVICE_NOT_FOUND},
                 {usbkit::kStall, TARVIK_USB_STALL},
                 {0xC0000011, TARVIK_USB_OTHER},
                 {usbkit::kInvalidParameter, TARVIK_USB_OTHER},
                 {0xFFFFFFFF, TARVIK_USB_OTHER}};
    for (const auto &c : cases) {
        EXPECT_EQ(tarvik::map_status(c.kit), c.code);
        // The fault hits one transfer only, so it is added again before WriteMultiple.
        Bench::instance().add_fault(
            {FaultKind::Fail, usbkit::sim::kAnyDevice, 0x02, 0, 1, 0, c.kit});
        EXPECT_EQ(WriteSharedMemAddr(1, 1), c.code) << std::hex << c.kit;
        Bench::instance().add_fault(
            {FaultKind::Fail, usbkit::sim::kAnyDevice, 0x02, 0, 1, 0, c.kit});
        int words[1] = {};
        EXPECT_EQ(WriteMultiple(words, 1), c.code);
        Bench::instance().clear_faults();
    }
    EXPECT_EQ(tarvik::map_status(0), TARVIK_OK);
}

TEST_F(Board, FifoSizesAndPlainReads)
{
    auto board = open_board();
    // One word more than the largest read allowed; the extra word is a guard that must still be 7
    // at the end.
    std::vector<int> words(4097, 7);
    EXPECT_EQ(GetFifoData(4097, words.data()), TARVIK_FIFO_TOO_LARGE);
    EXPECT_EQ(GetFifoData(-1, words.data()), TARVIK_FIFO_TOO_LARGE);
    EXPECT_EQ(GetFifoData(0, words.data()), TARVIK_OK);
    EXPECT_EQ(GetFifoData(0, nullptr), TARVIK_OK);  // no words asked for: none written
    // Neither the rejected counts nor the zero counts reached the FIFO endpoint.
    EXPECT_TRUE(bulk_log(0x86).empty());
    EXPECT_EQ(words[0], 7);

    board->push_fifo({0xAABBCCDD});
    EXPECT_EQ(GetFifoData(4096, words.data()), TARVIK_OK);
    auto reads = bulk_log(0x86);
    ASSERT_EQ(reads.size(), 1u);
    // 4096 words of 4 bytes are asked for in a single read of 16384 bytes.
    EXPECT_EQ(reads[0].requested, 16384u);
    EXPECT_EQ(static_cast<uint32_t>(words[0]), 0xAABBCCDDu);
    EXPECT_EQ(words[1], 0);  // then the board's counter
    // One pushed word comes first, so word k holds k - 1 from there on.
    EXPECT_EQ(words[4095], 4094);
    EXPECT_EQ(words[4096], 7);
}

TEST_F(Board, FifoRetriesShortReads)
{
    open_board();
    // The first three reads on 0x86 return 8 bytes each, and the fourth is complete.
    Bench::instance().add_fault({FaultKind::Short, usbkit::sim::kAnyDevice, 0x86, 0, 3, 8});
    std::vector<int> words(16, -5);
    EXPECT_EQ(GetFifoData(16, words.data()), TARVIK_OK);
    EXPECT_EQ(bulk_log(0x86).size(), 4u);
    // Each retry reads the whole block again; the short reads' words are not kept.
    EXPECT_EQ(words[0], 6);
    EXPECT_EQ(words[15], 21);
}

TEST_F(Board, FifoRecovery)
{
    // The register and value pairs written in one recovery round. The order is part of the check,
    // and 0x38 is written three times with different values.
    const std::vector<std::pair<uint32_t, uint32_t>> sequence = {
        {0x5C, 0}, {0x50, 3}, {0x50, 0}, {0x38, 16}, {0x3C, 300}, {0x38, 32}, {0x38, 0}, {0x5C, 4}};
    struct Case {
        const char *what;
        int recoveries;  // rounds the jammed FIFO needs; -1 never
        int rounds;      // recovery rounds expected
        int code;
    } cases[] = {{"first round recovers", 1, 1, TARVIK_FIFO_RECOVERED},
                 {"third round recovers", 3, 3, TARVIK_FIFO_RECOVERED},
                 {"never recovers", -1, 30, TARVIK_USB_TIMEOUT}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto board = open_board();
        board->jam_fifo(c.recoveries);
        std::vector<int> words(8, 9);
        EXPECT_EQ(GetFifoData(8, words.data()), c.code);
        // The buffer is zeroed even when the FIFO recovers: TARVIK_FIFO_RECOVERED tells the caller
        // to read again, not that data has arrived.
        EXPECT_EQ(words, std::vector<int>(8, 0));
        auto reads = bulk_log(0x86);
        // Ten plain reads come first, then one read per recovery round: 11, 13 and 40 for the
        // three cases.
        ASSERT_EQ(reads.size(), static_cast<size_t>(10 + c.rounds));
        EXPECT_EQ(reads[9].requested, 32u);
        // A recovery read asks for 16 bytes, whereas the plain reads ask for the caller's 8 * 4 =
        // 32.
        EXPECT_EQ(reads[10].requested, 16u);
        auto writes = board->register_writes();
        ASSERT_EQ(writes.size(), sequence.size() * static_cast<size_t>(c.rounds));
        for (size_t k = 0; k < writes.size(); ++k)
            EXPECT_EQ(writes[k], sequence[k % sequence.size()]);
        // The next case plugs a board of its own, so this link is closed and the bench reset
        // first.
        qelCloseLib();
        Bench::instance().reset();
    }
}

TEST_F(Board, FifoRecoveryAfterStallsMapsTheLastRead)
{
    open_board();
    // With a count of 0 the fault does not run out, so all 10 + 30 reads stall. The code then
    // comes from the last read's status, not from a fixed timeout.
    Bench::instance().add_fault({FaultKind::Stall, usbkit::sim::kAnyDevice, 0x86, 0, 0});
    std::vector<int> words(4, 3);
    EXPECT_EQ(GetFifoData(4, words.data()), TARVIK_USB_STALL);
    EXPECT_EQ(words, std::vector<int>(4, 0));
    EXPECT_EQ(bulk_log(0x86).size(), 40u);
}

TEST_F(Board, DetachAnswers53UntilTheBoardIsBack)
{
    open_board();
    ASSERT_TRUE(Bench::instance().unplug(board_id));
    settle();
    EXPECT_EQ(isMeasHWReady(), 0);
    int value = 0;
    std::vector<int> words(4, 1);
    EXPECT_EQ(WriteSharedMemAddr(1, 1), TARVIK_NOT_READY);
    EXPECT_EQ(ReadSharedMemAddr(1, &value), TARVIK_NOT_READY);
    // The result is set to -1 even though no request was sent.
    EXPECT_EQ(value, -1);
    EXPECT_EQ(WriteMultiple(words.data(), 4), TARVIK_NOT_READY);
    EXPECT_EQ(GetFifoData(4, words.data()), TARVIK_NOT_READY);
    // The four refused calls return before any transfer; readiness is checked first.
    EXPECT_TRUE(Bench::instance().log().empty());
    EXPECT_EQ(ClearUSB(), TARVIK_USB_DEVICE_NOT_FOUND);  // ClearUSB does not look at readiness

    auto again = std::make_shared<BoardModel>();
    // There is no second qelInitLib: the open link takes up the new board by itself.
    Bench::instance().plug(again);
    settle();
    EXPECT_EQ(isMeasHWReady(), 1);
    EXPECT_EQ(WriteSharedMemAddr(3, 4), TARVIK_OK);
    EXPECT_EQ(again->reg(3), 4u);
}

TEST_F(Board, DetachInTheMiddleOfAFifoRead)
{
    open_board();
    Bench::instance().add_fault({FaultKind::Unplug, usbkit::sim::kAnyDevice, 0x86});
    std::vector<int> words(4, 1);
    // The board was ready on entry, so the failure shows up as the transfer's own status and not
    // as TARVIK_NOT_READY.
    EXPECT_EQ(GetFifoData(4, words.data()), TARVIK_USB_DEVICE_NOT_FOUND);
    EXPECT_EQ(words, std::vector<int>(4, 0));
    settle();
    EXPECT_EQ(isMeasHWReady(), 0);
}

TEST_F(Board, ClearUsbHaltsThenResetsInOrder)
{
    auto board = open_board();
    board->stall(0x86);
    std::vector<int> words(1);
    EXPECT_NE(GetFifoData(1, words.data()), 0);
    // Drops the failed reads and recovery writes, so that only ClearUSB's own steps remain.
    Bench::instance().clear_log();
    EXPECT_EQ(ClearUSB(), TARVIK_OK);
    auto log = Bench::instance().log();
    // Both pipes are halted before either is reset, 0x02 ahead of 0x86 each time; the register
    // reply pipe 0x84 is left alone.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].op, Record::Op::Halt);
    EXPECT_EQ(log[0].pipe, 0x02);
    EXPECT_EQ(log[1].op, Record::Op::Halt);
    EXPECT_EQ(log[1].pipe, 0x86);
    EXPECT_EQ(log[2].op, Record::Op::ResetPipe);
    EXPECT_EQ(log[2].pipe, 0x02);
    EXPECT_EQ(log[3].op, Record::Op::ResetPipe);
    EXPECT_EQ(log[3].pipe, 0x86);
    EXPECT_EQ(GetFifoData(1, words.data()), TARVIK_OK);
}

TEST_F(Board, RevisionRead)
{
    open_board();
    // The single retry is process-wide state that an earlier read may have used up.
    tarvik::rearm_revision_retry();
    // Seven characters, one per 16-bit element, plus a guard element.
    uint16_t text[8];
    auto as_string = [&] { return std::string(text, text + 7); };

    std::fill(std::begin(text), std::end(text), 0xFFFF);
    EXPECT_EQ(ReadCypressRevision(text), 0);
    EXPECT_EQ(as_string(), "1.04.02");
    EXPECT_EQ(text[7], 0xFFFF);  // no terminator
    auto cmd = bulk_log(0x01);
    ASSERT_EQ(cmd.size(), 1u);
    EXPECT_EQ(cmd[0].data, (std::vector<uint8_t>{0x52, 0, 0, 0, 0x20}));

    // The first failed read since load is read once more; later ones are not.
    Bench::instance().add_fault({FaultKind::Timeout, usbkit::sim::kAnyDevice, 0x81});
    EXPECT_EQ(ReadCypressRevision(text), 0);
    EXPECT_EQ(as_string(), "1.04.02");
    Bench::instance().clear_log();
    Bench::instance().add_fault({FaultKind::Timeout, usbkit::sim::kAnyDevice, 0x81});
    // A timeout with the retry spent still returns 0; only the X text shows that the revision was
    // not read.
    EXPECT_EQ(ReadCypressRevision(text), 0);
    EXPECT_EQ(as_string(), "X.00.01");
    EXPECT_EQ(bulk_log(0x81).size(), 1u);

    Bench::instance().add_fault({FaultKind::Stall, usbkit::sim::kAnyDevice, 0x81});
    // Other failures return the kit's raw status, not a TARVIK_ code.
    EXPECT_EQ(ReadCypressRevision(text), static_cast<int>(usbkit::kStall));
    EXPECT_EQ(as_string(), "X.00.01");
}

TEST_F(Board, CallbacksRaceTheExports)
{
    open_board();
    std::atomic<bool> stop{false};
    std::thread plugger([&] {
        // The stop flag is looked at only between cycles, and each cycle ends with a plug, so a
        // board is present once the thread has finished.
        for (int i = 0; i < 40 && !stop; ++i) {
            Bench::instance().unplug(board_id);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            board_id = Bench::instance().plug(std::make_shared<BoardModel>());
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    int unexpected = 0;
    for (int i = 0; i < 2000; ++i) {
        int value = 0;
        int rc = (i % 2) ? WriteSharedMemAddr(i, i) : ReadSharedMemAddr(i, &value);
        // A detach may come before the call (not ready), during a write (device not found) or
        // during a read (read failed); any other code is counted as an error.
        if (rc != TARVIK_OK && rc != TARVIK_NOT_READY && rc != TARVIK_USB_DEVICE_NOT_FOUND &&
            rc != TARVIK_READ_FAILED)
            ++unexpected;
    }
    stop = true;
    plugger.join();
    // Join first, then settle, so that the last attach has arrived before readiness is checked.
    settle();
    EXPECT_EQ(unexpected, 0);
    EXPECT_EQ(isMeasHWReady(), 1);
}

TEST(BoardSetup, EnvironmentPresetAndFirmwarePath)
{
    // Takes away any forced backend, so that RF_USB_BACKEND decides. The test plugs nothing
    // itself: the board comes from the preset.
    usbkit::force_backend(nullptr);
    Bench::instance().reset();
    setenv("RF_USB_BACKEND", "sim:board", 1);
    tarvik::set_attach_timeout_ms(2000);
    EXPECT_EQ(qelInitLib(), TARVIK_OK);
    EXPECT_EQ(isMeasHWReady(), 1);
    uint16_t text[7];
    EXPECT_EQ(ReadCypressRevision(text), 0);
    EXPECT_EQ(qelCloseLib(), 0);
    unsetenv("RF_USB_BACKEND");
    Bench::instance().reset();
    tarvik::set_attach_timeout_ms(20000);

    std::string path = tarvik::firmware_path();
    // The file name is added straight to the directory, with no separator in between.
    EXPECT_EQ(path, *rf::executable_directory() + "fw.hex");
}

}  // namespace
