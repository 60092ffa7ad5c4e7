// The whole link through the libusb backend under umockdev: qelInitLib downloads the firmware
// to an FX2 without it, the board re-enumerates (8613 -> 1004) and answers the exports; a
// board unplugged while open makes them answer 53.
#include <gtest/gtest.h>

#include "tarvik.h"
#include "tarvik_internal.h"
#include "tarvik_test_util.h"
#include "umockdev_bench.h"
#include "usbkit.h"
#include "usbkit_models.h"

using namespace tarviktest;
using usbkit::sim::BoardModel;
using usbkit::sim::Fx2Model;
using usbkit::sim::Fx2Program;

namespace {

// Puts the exports on the libusb backend with emulated devices. bench is a member, so it outlives
// TearDown: the library is closed while its devices still exist, and the process-wide settings go
// back before the next test.
class LibusbBoard : public ::testing::Test {
protected:
    void SetUp() override
    {
        usbkit::force_backend(usbkit::libusb_backend());
        tarvik::set_attach_timeout_ms(3000);
        tarvik::set_firmware_path(fixture("intelhex_1f80.hex"));
    }
    void TearDown() override
    {
        // Closes the library first, while the backend it was opened on is still selected.
        qelCloseLib();
        usbkit::force_backend(nullptr);
        tarvik::set_firmware_path("");
        tarvik::set_attach_timeout_ms(20000);
    }
    umockbench::Bench bench;
};

TEST_F(LibusbBoard, DownloadReenumerationAndRegisterAccess)
{
    auto fx2 = std::make_shared<Fx2Model>();
    bench.add(fx2);
    ASSERT_EQ(qelInitLib(), TARVIK_OK);
    EXPECT_EQ(isMeasHWReady(), 1);
    EXPECT_EQ(fx2->memory(0x1F80, 6000), read_file(fixture("payload.bin")));
    EXPECT_EQ(fx2->cpu_events().back().program, Fx2Program::Firmware);

    // After the download the FX2 model's successor stands for the re-enumerated board, so register
    // checks go to that object and not to fx2.
    auto board = std::dynamic_pointer_cast<BoardModel>(fx2->successor());
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(WriteSharedMemAddr(0x12345678, 1), TARVIK_OK);
    EXPECT_EQ(board->reg(0x12345678), 1u);
    board->set_reg(0x30, 0xA5A5A5A5);
    int value = 0;
    EXPECT_EQ(ReadSharedMemAddr(0x30, &value), TARVIK_OK);
    // 0xA5A5A5A5 does not fit a positive int; the cast compares the bit pattern.
    EXPECT_EQ(static_cast<uint32_t>(value), 0xA5A5A5A5u);
    std::vector<int> words(4096);
    EXPECT_EQ(GetFifoData(4096, words.data()), TARVIK_OK);
    EXPECT_EQ(words[4095], 4095);
    uint16_t text[7];
    EXPECT_EQ(ReadCypressRevision(text), 0);
    EXPECT_EQ(std::string(text, text + 7), "1.04.02");
    EXPECT_EQ(ClearUSB(), TARVIK_OK);
}

TEST_F(LibusbBoard, NoBoardTimesOut)
{
    // Nothing is plugged in, so the whole timeout elapses; 100 ms keeps the test short.
    tarvik::set_attach_timeout_ms(100);
    EXPECT_EQ(qelInitLib(), TARVIK_USB_TIMEOUT);
    EXPECT_EQ(qelCloseLib(), 0);
}

TEST_F(LibusbBoard, UnplugWhileOpen)
{
    std::string path = bench.add(std::make_shared<BoardModel>());
    ASSERT_EQ(qelInitLib(), TARVIK_OK);
    EXPECT_EQ(WriteSharedMemAddr(1, 2), TARVIK_OK);
    bench.remove(path);
    // libusb reports the departure from its event thread; then the kit thread delivers it.
    for (int i = 0; i < 400 && isMeasHWReady(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The loop above gives up after 400 waits of 5 ms, about 2 s; quiesce then has to succeed
    // before the state is checked.
    ASSERT_TRUE(usbkit::quiesce(2000));
    EXPECT_EQ(isMeasHWReady(), 0);
    int value = 0;
    EXPECT_EQ(ReadSharedMemAddr(1, &value), TARVIK_NOT_READY);
    // A refused read still writes its output: value started at 0 and must now be -1.
    EXPECT_EQ(value, -1);
    EXPECT_EQ(ClearUSB(), TARVIK_USB_DEVICE_NOT_FOUND);
}

}  // namespace
