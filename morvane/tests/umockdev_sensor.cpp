// The power-sensor link through the libusb backend under umockdev: the sensor found from its
// registration, a query and a command, and the sensor unplugged while the link is open.
#include <gtest/gtest.h>

#include <thread>

#include "morvane.h"
#include "morvane_internal.h"
#include "morvane_test_util.h"
#include "umockdev_bench.h"
#include "usbkit.h"
#include "usbkit_models.h"

using namespace morvanetest;
using usbkit::sim::UsbtmcSensorModel;

namespace {

TEST(LibusbSensor, QueryCommandAndUnplug)
{
    umockbench::Bench bench;
    usbkit::force_backend(usbkit::libusb_backend());
    morvane::set_attach_timeout_ms(3000);
    TempRegistry registry(clients({"4617_4097"}));

    auto sensor = std::make_shared<UsbtmcSensorModel>();
    std::string path = bench.add(sensor);
    ASSERT_EQ(qelInitLib(), 0);
    EXPECT_EQ(isPwrSensorConnected(), 1);
    std::string answer;
    EXPECT_EQ(scpi("*IDN?", &answer), 1);
    EXPECT_EQ(answer, "RFCORE,SIM-PWR,000001,1.00");
    EXPECT_EQ(scpi("UNIT:POW W", &answer), 1);
    EXPECT_EQ(answer, "");
    EXPECT_EQ(scpi("MEAS:POW?", &answer), 1);
    EXPECT_EQ(answer, "+5.62341E-05");
    EXPECT_EQ(sensor->power_unit(), "W");
    EXPECT_EQ(sensor->bad_messages(), 0u);

    bench.remove(path);
    // libusb reports the departure from its event thread; then the kit thread delivers it.
    for (int i = 0; i < 400 && isPwrSensorConnected(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(usbkit::quiesce(2000));
    EXPECT_EQ(isPwrSensorConnected(), 0);
    EXPECT_EQ(scpi("*IDN?", &answer), 0);

    EXPECT_EQ(qelCloseLib(), 0);
    usbkit::force_backend(nullptr);
    morvane::set_attach_timeout_ms(5000);
}

}  // namespace
