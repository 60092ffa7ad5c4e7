// The power-sensor link on the simulated bench: qelInitLib from the registrations, endpoint
// discovery and overrides, queries and commands on the wire, attach and detach, failures of
// the transfers and of the sensor's answers, and the link's life.
#include <gtest/gtest.h>

#include <thread>

#include "kit_test_util.h"
#include "morvane.h"
#include "morvane_internal.h"
#include "morvane_test_util.h"
#include "usbkit_models.h"
#include "usbkit_sim.h"

using namespace morvanetest;
using kittest::settle;
using usbkit::PipeInfo;
using usbkit::sim::AnswerFault;
using usbkit::sim::Bench;
using usbkit::sim::Fault;
using usbkit::sim::FaultKind;
using usbkit::sim::Record;
using usbkit::sim::UsbtmcSensorModel;

namespace {

// Runs the link's exported functions against a simulated bench and checks return codes, answers
// and recorded transfers. Tests plug sensor models into the bench, open the link with qelInitLib
// and send text through exeScpiCmd, mostly by way of scpi(); bulk_log and shape then reduce the
// bench's log to what went over the wire. The tag counter, the attach timeout and the environment
// outlive a test, so the fixture sets them up before each one. After a plug or unplug on an open
// link the tests call settle() before they look at the link.
constexpr int kTimeout = 0x20000015;
// What a model with default options answers to *IDN?. Its 26 characters fix the indices of the
// padding checks (raw[26], raw[27]) and the fill length of the oversized answer.
const std::string kIdentification = "RFCORE,SIM-PWR,000001,1.00";

// Two bulk pipes each way and an interrupt-in pipe last: discovery keeps the last of each.
std::vector<PipeInfo> two_pairs()
{
    // The interrupt pipe is an in pipe too and comes after 0x84, so a discovery that went by
    // direction alone would show up as reads on 0x85.
    return {PipeInfo{0x01, 512, usbkit::kPipeBulk, usbkit::kDirectionOut, 0},
            PipeInfo{0x82, 512, usbkit::kPipeBulk, usbkit::kDirectionIn, 0},
            PipeInfo{0x03, 512, usbkit::kPipeBulk, usbkit::kDirectionOut, 0},
            PipeInfo{0x84, 512, usbkit::kPipeBulk, usbkit::kDirectionIn, 0},
            PipeInfo{0x85, 8, usbkit::kPipeInterrupt, usbkit::kDirectionIn, 1}};
}

// Keeps the bulk records in log order and leaves out the others, so that counts and indices in the
// tests refer to commands, requests and reads alone. The copies stay valid after clear_log().
std::vector<Record> bulk_log()
{
    std::vector<Record> out;
    for (const auto &r : Bench::instance().log())
        if (r.op == Record::Op::Bulk)
            out.push_back(r);
    return out;
}

// (in, endpoint, bytes requested or sent) of each bulk transfer.
std::vector<std::tuple<bool, int, uint32_t>> shape(const std::vector<Record> &log)
{
    std::vector<std::tuple<bool, int, uint32_t>> out;
    // A read counts with the size asked for, so it shows as 1013 even when the answer is short.
    for (const auto &r : log)
        out.emplace_back(r.in, r.pipe, r.in ? r.requested : static_cast<uint32_t>(r.data.size()));
    return out;
}

// Bytes 4-7 of the header, lowest first: 0A 00 00 00 gives 10. at() throws on a record of fewer
// than 8 bytes, so a cut-off transfer fails the test and is not read past its end.
uint32_t transfer_size(const Record &r)
{
    return static_cast<uint32_t>(r.data.at(4)) | static_cast<uint32_t>(r.data.at(5)) << 8 |
           static_cast<uint32_t>(r.data.at(6)) << 16 | static_cast<uint32_t>(r.data.at(7)) << 24;
}

// The registry member is built before SetUp and destroyed after TearDown, so RF_REGISTRY names the
// store for as long as a test has the link open.
class Link : public kittest::SimBenchTest {
protected:
    void SetUp() override
    {
        SimBenchTest::SetUp();
        morvane::set_attach_timeout_ms(3000);  // waits that succeed end at the attach
        morvane::set_tag_counter(1);           // as at load
        unsetenv("RF_SENSOR_VENDOR_ID");
    }
    void TearDown() override
    {
        // gtest runs TearDown even after a failed ASSERT, so a link left open by an aborted test
        // is closed here, before the base fixture ends. With no open link the call just returns 0.
        qelCloseLib();
        SimBenchTest::TearDown();
        morvane::set_attach_timeout_ms(5000);
        unsetenv("RF_SENSOR_VENDOR_ID");
    }
    // A sensor, plugged and opened; the log starts empty.
    std::shared_ptr<UsbtmcSensorModel> open_sensor(UsbtmcSensorModel::Options options = {})
    {
        auto sensor = std::make_shared<UsbtmcSensorModel>(options);
        sensor_id = Bench::instance().plug(sensor);
        // EXPECT and not ASSERT: gtest's ASSERT macros return without a value and do not compile
        // in a function that returns the sensor. The sensor is plugged beforehand, so the wait in
        // qelInitLib can end at its attach.
        EXPECT_EQ(qelInitLib(), 0);
        Bench::instance().clear_log();
        return sensor;
    }

    TempRegistry registry{clients({"4617_4097"})};
    // Set by open_sensor alone. Sensors that a test plugs itself do not change it, so after a
    // replug it still names the first one.
    int sensor_id = 0;
};

// A link needs both a registration and a plugged sensor of the configured vendor, which is 4617
// (0x1209) unless RF_SENSOR_VENDOR_ID says otherwise. A store whose clients key lacks that vendor
// still opens and then waits in vain, while a store that is absent, malformed or without the
// clients key gives 1.
TEST_F(Link, InitFromTheRegistrations)
{
    // A sensor of the configured vendor and one of another vendor with the same product.
    UsbtmcSensorModel::Options other;
    other.vendor_id = 4618;
    auto foreign = std::make_shared<UsbtmcSensorModel>(other);
    auto native = std::make_shared<UsbtmcSensorModel>();
    Bench::instance().plug(foreign);
    Bench::instance().plug(native);

    // 0x120A is 4618, so the fourth case reaches the foreign sensor with the same store that ends
    // in a timeout in the second.
    struct Case {
        const char *what;
        const char *store;  // nullptr: no file
        const char *vendor_setting;
        int want;
    } cases[] = {
        {"the configured vendor's key",
         "[Drivers\\USB\\LoadClients\\4618_4097]\n[Drivers\\USB\\LoadClients\\4617_4097]\n",
         nullptr, 0},
        {"only another vendor's key", "[Drivers\\USB\\LoadClients\\4618_4097]\n", nullptr,
         kTimeout},
        {"no registrations", "[Drivers\\USB\\LoadClients]\n", nullptr, kTimeout},
        {"the other vendor configured", "[Drivers\\USB\\LoadClients\\4618_4097]\n", "0x120A", 0},
        {"a vendor setting that is no id", "[Drivers\\USB\\LoadClients\\4617_4097]\n", "sensor",
         0x2000001B},
        {"no store", nullptr, nullptr, 1},
        {"no clients key", "[Drivers\\USB\\Other\\4617_4097]\n", nullptr, 1},
        {"a malformed store", "Drivers\\USB\\LoadClients\\4617_4097\n", nullptr, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.store) {
            registry.write(c.store);
        } else {
            // The write() of the next case creates the file again.
            std::remove(registry.path().c_str());
        }
        if (c.vendor_setting)
            setenv("RF_SENSOR_VENDOR_ID", c.vendor_setting, 1);
        else
            unsetenv("RF_SENSOR_VENDOR_ID");
        // A case that must time out waits the full time, so its timeout is short.
        morvane::set_attach_timeout_ms(c.want == kTimeout ? 200 : 3000);
        EXPECT_EQ(qelInitLib(), c.want);
        EXPECT_EQ(isPwrSensorConnected(), c.want == 0 ? 1 : 0);
        if (c.want == 0) {
            // One query per opened link, which the counts after the loop rely on: the first case
            // adds one to native, the fourth adds one to foreign.
            EXPECT_EQ(scpi("*OPC?"), 1);
        }
        EXPECT_EQ(qelCloseLib(), 0);
        EXPECT_EQ(isPwrSensorConnected(), 0);
    }
    // Each opened link reached the sensor of the configured vendor only.
    EXPECT_EQ(native->commands().size(), 1u);
    EXPECT_EQ(foreign->commands().size(), 1u);
}

// A query uses two tags, one for the command and one for the answer request; a command without an
// answer uses one. Here *IDN? takes 2 and 3, MEAS:POW? 4 and 5, *IDN? 6 and 7, UNIT:POW W 8,
// MEAS:POW? 9 and 10, so SYST:PRES carries 11 (0x0B, with complement 0xF4).
TEST_F(Link, QueryAndCommandOnTheWire)
{
    UsbtmcSensorModel::Options o;
    o.power_digits = 2;  // the power answer is a 9-character number and a line end
    auto sensor = open_sensor(o);
    std::string answer;

    ASSERT_EQ(scpi("*IDN?", &answer), 1);
    EXPECT_EQ(answer, kIdentification);
    auto log = bulk_log();
    ASSERT_EQ(shape(log), (std::vector<std::tuple<bool, int, uint32_t>>{
                              {false, 0x01, 20}, {false, 0x01, 12}, {true, 0x82, 1013}}));
    // The first message after load carries bTag 2.
    const std::vector<uint8_t> idn{0x01, 0x02, 0xFD, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00,
                                   0x00, 0x00, '*',  'I',  'D',  'N',  '?',  0x00, 0x00, 0x00};
    EXPECT_EQ(log[0].data, idn);
    EXPECT_EQ(log[1].data,
              (std::vector<uint8_t>{0x02, 0x03, 0xFC, 0x00, 0x00, 0x04, 0x00, 0x00, 0, 0, 0, 0}));
    EXPECT_EQ(log[2].data[1], 3);  // the answer to that request

    // The answer is written with its terminator, padded with a zero to an even count.
    std::vector<uint16_t> raw(1002, 0xAAAA);
    ASSERT_EQ(exeScpiCmd(u16("MEAS:POW?").data(), raw.data()), 1);
    EXPECT_EQ(ascii(raw.data()), "-1.25E+01");
    EXPECT_EQ(transfer_size(bulk_log().back()), 10u);
    // Nine characters fill 0 to 8 and the terminator at 9 makes ten, already even, so raw[10]
    // keeps the fill value.
    EXPECT_EQ(raw[9], 0);
    EXPECT_EQ(raw[10], 0xAAAA);
    raw.assign(1002, 0xAAAA);
    ASSERT_EQ(exeScpiCmd(u16("*IDN?").data(), raw.data()), 1);
    // 26 characters and the terminator make 27, so one more zero goes to raw[27] and raw[28] keeps
    // the fill value.
    EXPECT_EQ(raw[26], 0);
    EXPECT_EQ(raw[27], 0);
    EXPECT_EQ(raw[28], 0xAAAA);

    // Commands: one transfer each, an empty answer, and the sensor carries them out.
    Bench::instance().clear_log();
    answer = "";
    ASSERT_EQ(scpi("UNIT:POW W", &answer), 1);
    EXPECT_EQ(answer, "");
    EXPECT_EQ(sensor->power_unit(), "W");
    ASSERT_EQ(scpi("MEAS:POW?", &answer), 1);
    // The same reading in watts: -12.5 dBm is about 0.0562 mW, or 5.62E-05 W.
    EXPECT_EQ(answer, "+5.62E-05");
    ASSERT_EQ(scpi("SYST:PRES", &answer), 1);
    EXPECT_EQ(answer, "");
    EXPECT_EQ(sensor->power_unit(), "DBM");
    log = bulk_log();
    // One transfer for UNIT:POW W, three for the query and one for SYST:PRES, which is therefore
    // log[4].
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[4].data, (std::vector<uint8_t>{0x01, 0x0B, 0xF4, 0x00, 0x09, 0x00, 0x00, 0x00,
                                                 0x01, 0x00, 0x00, 0x00, 'S',  'Y',  'S',  'T',
                                                 ':',  'P',  'R',  'E',  'S',  0,    0,    0}));
    EXPECT_EQ(sensor->commands(),
              (std::vector<std::string>{"*IDN?", "MEAS:POW?", "*IDN?", "UNIT:POW W", "MEAS:POW?",
                                        "SYST:PRES"}));
    EXPECT_EQ(sensor->bad_messages(), 0u);
}

// 130 queries use 260 tags, enough to pass the wrap. The expected run repeats after 254 values: i
// = 253 gives 255, i = 254 gives 2 again and the last, i = 259, gives 7.
TEST_F(Link, TagsWrapFrom255ToTwo)
{
    auto sensor = open_sensor();
    for (int i = 0; i < 130; ++i)
        ASSERT_EQ(scpi("*OPC?"), 1);
    std::vector<uint8_t> want;
    for (int i = 0; i < 260; ++i)
        want.push_back(static_cast<uint8_t>(2 + i % 254));
    EXPECT_EQ(sensor->tags(), want);
    EXPECT_EQ(sensor->bad_messages(), 0u);
}

// The link stays open while its device goes and comes back, so the second sensor is taken up
// without another qelInitLib.
TEST_F(Link, AttachAndDetach)
{
    open_sensor();
    EXPECT_EQ(isPwrSensorConnected(), 1);
    Bench::instance().unplug(sensor_id);
    settle();
    EXPECT_EQ(isPwrSensorConnected(), 0);
    std::string answer;
    EXPECT_EQ(scpi("*IDN?", &answer), 0);
    // scpi() reports this when the first character of its buffer still holds the fill value, so
    // the failed call did not even write an empty answer.
    EXPECT_EQ(answer, "<untouched>");

    // Plugged in again, it is the current device.
    auto again = std::make_shared<UsbtmcSensorModel>();
    Bench::instance().plug(again);
    settle();
    EXPECT_EQ(isPwrSensorConnected(), 1);
    EXPECT_EQ(scpi("*IDN?", &answer), 1);
    EXPECT_EQ(answer, kIdentification);
    EXPECT_EQ(again->commands().size(), 1u);
}

TEST_F(Link, EndpointsDiscoveredAndOverriddenUntilTheNextAttach)
{
    UsbtmcSensorModel::Options o;
    o.pipes = two_pairs();
    open_sensor(o);
    std::string answer;
    ASSERT_EQ(scpi("*IDN?", &answer), 1);
    using Shape = std::vector<std::tuple<bool, int, uint32_t>>;
    EXPECT_EQ(shape(bulk_log()), (Shape{{false, 0x03, 20}, {false, 0x03, 12}, {true, 0x84, 1013}}));

    // The first pair, which discovery passed over. Both setters return the number they were given,
    // even one that belongs to no pipe; a wrong number shows only when the next exchange fails.
    EXPECT_EQ(setOutEndpoint(0x01), 0x01);
    EXPECT_EQ(setInEndpoint(0x82), 0x82);
    Bench::instance().clear_log();
    ASSERT_EQ(scpi("*IDN?", &answer), 1);
    EXPECT_EQ(answer, kIdentification);
    EXPECT_EQ(shape(bulk_log()), (Shape{{false, 0x01, 20}, {false, 0x01, 12}, {true, 0x82, 1013}}));

    // Pipes the sensor does not have fail the exchange.
    EXPECT_EQ(setOutEndpoint(0x7F), 0x7F);
    EXPECT_EQ(scpi("*IDN?", &answer), 0);
    EXPECT_EQ(setOutEndpoint(-1), -1);
    EXPECT_EQ(scpi("*IDN?", &answer), 0);

    // The out endpoint is still -1 and the in endpoint 0x82 at this point, so transfers on 0x03
    // and 0x84 afterwards prove that the attach replaced both.
    Bench::instance().unplug(sensor_id);
    Bench::instance().plug(std::make_shared<UsbtmcSensorModel>(o));
    settle();
    Bench::instance().clear_log();
    ASSERT_EQ(scpi("*IDN?", &answer), 1);
    EXPECT_EQ(shape(bulk_log()), (Shape{{false, 0x03, 20}, {false, 0x03, 12}, {true, 0x84, 1013}}));
}

// An exchange stops at the first transfer that fails, and the failed transfer is logged too: a
// failed command leaves one record, a failed request two, a failed read three.
TEST_F(Link, FailedTransfersGiveZeroAndLeaveTheAnswer)
{
    open_sensor();
    const int any = usbkit::sim::kAnyDevice;
    // Command and request share pipe 0x01, so the third fault has to let the command pass and
    // strike the transfer after it.
    struct Case {
        const char *what;
        Fault fault;
        const char *command;
        size_t transfers;
    } cases[] = {
        {"the command stalls", {FaultKind::Stall, any, 0x01}, "*IDN?", 1},
        {"the command times out", {FaultKind::Timeout, any, 0x01}, "SYST:PRES", 1},
        {"the request fails", {FaultKind::Fail, any, 0x01, 1, 1, 0, 0x20000020}, "*IDN?", 2},
        {"the read times out", {FaultKind::Timeout, any, 0x82}, "*IDN?", 3},
        {"the read stalls", {FaultKind::Stall, any, 0x82}, "*IDN?", 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Bench::instance().clear_log();
        Bench::instance().add_fault(c.fault);
        std::string answer;
        EXPECT_EQ(scpi(c.command, &answer), 0);
        EXPECT_EQ(answer, "<untouched>");
        EXPECT_EQ(bulk_log().size(), c.transfers);
        Bench::instance().clear_faults();
        // An answer the host did not read is read now.
        if (std::string(c.what).find("read") != std::string::npos) {
            // Reached only for case names that contain "read", so renaming a case can drop this
            // step. The sensor had already taken the query when the read failed, and the link has
            // to work again with the next one.
            EXPECT_EQ(scpi("*OPC?", &answer), 1);
        }
    }

    // An answer longer than the read overruns it.
    UsbtmcSensorModel::Options o;
    // 1000 characters are one too many and 999 still fit, so the two sensors mark both sides of
    // the limit.
    o.identification = std::string(1000, 'I');
    Bench::instance().unplug(sensor_id);
    Bench::instance().plug(std::make_shared<UsbtmcSensorModel>(o));
    settle();
    std::string answer;
    EXPECT_EQ(scpi("*IDN?", &answer), 0);
    EXPECT_EQ(answer, "<untouched>");
    o.identification.resize(999);  // 999 characters and the line end: 1012 bytes in all
    // The sensor with the longer text stays plugged; the query reaches the one attached last.
    Bench::instance().plug(std::make_shared<UsbtmcSensorModel>(o));
    settle();
    EXPECT_EQ(scpi("*IDN?", &answer), 1);
    EXPECT_EQ(answer, o.identification);
}

// A malformed answer does not fail the exchange: the result is still 1, and only the text shows
// what could be used.
TEST_F(Link, FaultyAnswersStayWithinWhatArrived)
{
    auto sensor = open_sensor();
    // The header's size exceeds the transfer, so all 1001 bytes after the header are kept: 26
    // characters, the line end and 974 fill characters.
    const std::string oversized =
        kIdentification + "\n" + std::string(1001 - kIdentification.size() - 1, '#');
    // A size beyond the data keeps the line end, because the last byte is dropped only when all
    // announced bytes arrived. The wrong MsgID and bTag change nothing, since answer_text takes
    // only the size from the header.
    struct Case {
        const char *what;
        AnswerFault fault;
        std::string want;
    } cases[] = {
        {"TransferSize 0", AnswerFault::ZeroSize, ""},
        {"a transfer that ends inside the header", AnswerFault::Short, ""},
        {"TransferSize beyond the data", AnswerFault::SizeBeyondData, kIdentification + "\n"},
        {"TransferSize beyond the buffer", AnswerFault::Oversized, oversized},
        {"a wrong MsgID and bTag", AnswerFault::WrongHeader, kIdentification},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sensor->inject(c.fault);
        std::vector<uint16_t> raw(1002, 0xAAAA);
        ASSERT_EQ(exeScpiCmd(u16("*IDN?").data(), raw.data()), 1);
        EXPECT_EQ(ascii(raw.data()), c.want);
    }
    EXPECT_EQ(sensor->bad_messages(), 0u);
}

TEST_F(Link, BadCommands)
{
    auto sensor = open_sensor();
    const std::vector<uint16_t> command = u16("SYST:PRES");
    std::vector<uint16_t> answer(1002, 0xAAAA);
    EXPECT_EQ(exeScpiCmd(nullptr, answer.data()), 0);
    EXPECT_EQ(exeScpiCmd(command.data(), nullptr), 0);
    EXPECT_TRUE(bulk_log().empty());

    // 1012 characters fill the send buffer; one more is refused before anything is sent.
    EXPECT_EQ(scpi(std::string(1012, 'A')), 1);
    ASSERT_EQ(bulk_log().size(), 1u);
    EXPECT_EQ(bulk_log()[0].data.size(), 1024u);
    Bench::instance().clear_log();
    std::string untouched;
    EXPECT_EQ(scpi(std::string(1013, 'A'), &untouched), 0);
    EXPECT_EQ(untouched, "<untouched>");
    // The limit counts bytes after conversion: U+00B5 takes two in UTF-8, so 507 characters exceed
    // the 1012 bytes by 2.
    std::vector<uint16_t> wide(507, 0x00B5);  // 1014 bytes of UTF-8
    wide.push_back(0);
    EXPECT_EQ(exeScpiCmd(wide.data(), answer.data()), 0);
    EXPECT_TRUE(bulk_log().empty());
    EXPECT_EQ(sensor->bad_messages(), 0u);
}

// A timeout from qelInitLib does not mean a closed link. The caller still has to close it or open
// again, and until then a sensor that arrives is taken up.
TEST_F(Link, LifeOfTheLink)
{
    EXPECT_EQ(qelCloseLib(), 0);  // nothing open
    EXPECT_EQ(fnusbdll(), 42);

    // No sensor yet: the wait times out, the link stays open and takes a sensor plugged later.
    morvane::set_attach_timeout_ms(100);
    EXPECT_EQ(qelInitLib(), kTimeout);
    EXPECT_EQ(isPwrSensorConnected(), 0);
    Bench::instance().plug(std::make_shared<UsbtmcSensorModel>());
    settle();
    EXPECT_EQ(isPwrSensorConnected(), 1);
    std::string answer;
    EXPECT_EQ(scpi("*IDN?", &answer), 1);

    // Opening again closes the open link first.
    morvane::set_attach_timeout_ms(3000);
    EXPECT_EQ(qelInitLib(), 0);
    EXPECT_EQ(scpi("*IDN?", &answer), 1);
    EXPECT_EQ(qelCloseLib(), 0);
    EXPECT_EQ(isPwrSensorConnected(), 0);
    EXPECT_EQ(qelCloseLib(), 0);
    EXPECT_EQ(scpi("*IDN?", &answer), 0);  // the closed link's device is gone
}

}  // namespace
