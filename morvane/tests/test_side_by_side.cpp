// Both USB link libraries in one process: each is loaded with dlopen() and keeps its own
// qelInitLib, qelCloseLib and private copy of the kit (and so its own simulated bench).
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "morvane_test_util.h"

using morvanetest::ascii;
using morvanetest::clients;
using morvanetest::TempRegistry;
using morvanetest::u16;

namespace {

template <class F>
F symbol(void *lib, const char *name)
{
    void *p = dlsym(lib, name);
    EXPECT_NE(p, nullptr) << name;
    return reinterpret_cast<F>(p);
}

TEST(SideBySide, BoardAndSensorLinksInOneProcess)
{
    // Kept loaded: their kit threads and benches live until the process ends.
    void *board = dlopen(TARVIK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(board, nullptr) << dlerror();
    void *sensor = dlopen(MORVANE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(sensor, nullptr) << dlerror();

    using Init = int (*)();
    auto board_init = symbol<Init>(board, "qelInitLib");
    auto board_close = symbol<Init>(board, "qelCloseLib");
    auto board_ready = symbol<Init>(board, "isMeasHWReady");
    auto write_reg = symbol<int (*)(int, int)>(board, "WriteSharedMemAddr");
    auto read_reg = symbol<int (*)(int, int *)>(board, "ReadSharedMemAddr");
    auto sensor_init = symbol<Init>(sensor, "qelInitLib");
    auto sensor_close = symbol<Init>(sensor, "qelCloseLib");
    auto connected = symbol<Init>(sensor, "isPwrSensorConnected");
    auto scpi = symbol<int (*)(const uint16_t *, uint16_t *)>(sensor, "exeScpiCmd");
    ASSERT_NE(reinterpret_cast<void *>(board_init), reinterpret_cast<void *>(sensor_init));

    // Each library's bench gets its own device from the backend named when it opens.
    TempRegistry registry(clients({"4617_4097"}));
    setenv("RF_USB_BACKEND", "sim:board", 1);
    ASSERT_EQ(board_init(), 0);
    setenv("RF_USB_BACKEND", "sim:sensor", 1);
    ASSERT_EQ(sensor_init(), 0);
    unsetenv("RF_USB_BACKEND");

    EXPECT_EQ(board_ready(), 1);
    EXPECT_EQ(connected(), 1);
    EXPECT_EQ(write_reg(0x30, 1234), 0);
    int value = 0;
    EXPECT_EQ(read_reg(0x30, &value), 0);
    EXPECT_EQ(value, 1234);
    std::vector<uint16_t> answer(1002);
    ASSERT_EQ(scpi(u16("*IDN?").data(), answer.data()), 1);
    EXPECT_EQ(ascii(answer.data()), "RFCORE,SIM-PWR,000001,1.00");

    EXPECT_EQ(sensor_close(), 0);
    EXPECT_EQ(connected(), 0);
    EXPECT_EQ(board_ready(), 1);  // closing one link leaves the other
    EXPECT_EQ(write_reg(0x30, 1), 0);
    EXPECT_EQ(board_close(), 0);
}

}  // namespace
