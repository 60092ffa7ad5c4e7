// The USBTMC sensor model, driven through the kit with hand-built messages: what it refuses,
// how it splits and times answers, and its SCPI commands.
#include <gtest/gtest.h>

#include "kit_test_util.h"
#include "usbkit.h"
#include "usbkit_models.h"
#include "usbkit_sim.h"

using namespace usbkit;
using namespace usbkit::sim;
using kittest::bulk_in;
using kittest::bulk_out;

namespace {

constexpr MatchEntry kSensorIds[] = {{kSensorVendor, kSensorProduct, 0, 0, 0, 0, 0, 0}};
// Bit 7 of an endpoint address marks the IN direction, hence 0x82 for answers.
constexpr uint8_t kOut = 0x01, kIn = 0x82;

using Bytes = std::vector<uint8_t>;

// Builds the 12-byte USBTMC bulk header: the tag followed by its bitwise inverse, then the size,
// low byte first. The size counts the payload alone, without header or padding.
Bytes header(uint8_t msg_id, uint8_t tag, uint32_t size, uint8_t attributes)
{
    return {msg_id,
            tag,
            static_cast<uint8_t>(~tag),
            0,
            static_cast<uint8_t>(size),
            static_cast<uint8_t>(size >> 8),
            static_cast<uint8_t>(size >> 16),
            static_cast<uint8_t>(size >> 24),
            attributes,
            0,
            0,
            0};
}

// MsgID 1 carries command text. With end false the end-of-message bit stays clear, and the model
// waits for more text before running anything.
Bytes command(uint8_t tag, const std::string &text, bool end = true)
{
    Bytes m = header(1, tag, static_cast<uint32_t>(text.size()), end ? 1 : 0);
    m.insert(m.end(), text.begin(), text.end());
    // Messages are padded with zeros to a multiple of 4: "*IDN?" gives 12 + 5 = 17 bytes, sent as
    // 20.
    m.resize((m.size() + 3) / 4 * 4, 0);
    return m;
}

// MsgID 2 asks for an answer; size is the most payload bytes the reply may carry, and no payload
// follows the header.
Bytes request(uint8_t tag, uint32_t size = 1024) { return header(2, tag, size, 0); }

class SensorModel : public kittest::SimDriverTest {
protected:
    void SetUp() override
    {
        // The base fixture has to be set up before the bench and driver are used. A failed
        // assertion in SetUp() keeps the test body from running with a null handle.
        SimDriverTest::SetUp();
        Bench::instance().plug(sensor);
        ASSERT_EQ(start(kSensorIds, 1), kSuccess);
        ASSERT_TRUE(cb.wait_attached(1));
        h = cb.attached().at(0).handle;
    }
    // Sends text and asks for an answer: its data, or "<none>" when the read times out.
    std::string ask(const std::string &text)
    {
        // Tags 5 and 6 are reused by every call, so tests built on ask() do not check tag
        // handling.
        EXPECT_EQ(bulk_out(h, kOut, command(5, text)), kSuccess);
        EXPECT_EQ(bulk_out(h, kOut, request(6)), kSuccess);
        Bytes in(1024);
        Status st = bulk_in(h, kIn, in);
        if (st != kSuccess || in.size() < 12)
            return st == kTimeout ? "<none>" : "<failed>";
        // Two bytes of the size field are enough, as the request allows at most 1024. Cutting at n
        // leaves the padding out of the returned text.
        uint32_t n = in[4] | in[5] << 8;
        return std::string(in.begin() + 12, in.begin() + 12 + n);
    }

    // Made with the fixture, so it exists before SetUp() plugs it, and tests can set or inspect it
    // directly while the driver holds the device.
    std::shared_ptr<UsbtmcSensorModel> sensor = std::make_shared<UsbtmcSensorModel>();
    DeviceHandle h = nullptr;
};

TEST_F(SensorModel, MalformedMessagesStall)
{
    // Takes the message by value, so idn itself stays intact and each case differs from a good
    // message in one respect.
    auto with = [](Bytes m, size_t at, uint8_t v) {
        if (at < m.size())
            m[at] = v;
        return m;
    };
    const Bytes idn = command(2, "*IDN?");
    Bytes unpadded = idn;
    // 17 bytes is header plus text with the three zero bytes cut off; index 19 below is the last
    // of those three.
    unpadded.resize(17);
    Bytes dirty_pad = with(idn, 19, 'x');
    Bytes long_request = request(3);
    long_request.resize(16, 0);
    // The size cases rest on idn being 20 bytes long. A size of 9 needs 12 + 9 = 21, more than was
    // sent; a size of 1 needs 13, padded to 16, so 20 bytes is too much padding.
    struct Case {
        const char *what;
        Bytes message;
    } cases[] = {
        {"bTag 0", command(0, "*IDN?")},
        {"bTag inverse wrong", with(idn, 2, 0x00)},
        {"byte 3 set", with(idn, 3, 1)},
        {"reserved byte set", with(idn, 10, 1)},
        {"TransferSize beyond the transfer", with(idn, 4, 9)},
        {"padding too long", with(idn, 4, 1)},
        {"no padding", unpadded},
        {"padding not zero", dirty_pad},
        {"unknown MsgID", with(idn, 0, 0x7E)},
        {"shorter than a header", Bytes(idn.begin(), idn.begin() + 8)},
        {"request with a terminating character", with(request(3), 8, 0x02)},
        {"request of 0 bytes", request(3, 0)},
        {"request longer than a header", long_request},
    };
    unsigned bad = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(bulk_out(h, kOut, c.message), kStall);
        // Every refused message must be counted exactly once, which the running count checks case
        // by case.
        EXPECT_EQ(sensor->bad_messages(), ++bad);
    }
    // None of the refused messages may have left a command behind, and the good message afterwards
    // must run without adding to the count.
    EXPECT_TRUE(sensor->commands().empty());
    EXPECT_EQ(bulk_out(h, kOut, idn), kSuccess);
    EXPECT_EQ(sensor->bad_messages(), bad);
    EXPECT_EQ(sensor->commands(), std::vector<std::string>{"*IDN?"});
}

TEST_F(SensorModel, AnswersComeInPiecesAsRequested)
{
    Bytes in(64);
    EXPECT_EQ(bulk_in(h, kIn, in), kTimeout);  // nothing requested
    ASSERT_EQ(bulk_out(h, kOut, request(2)), kSuccess);
    in.resize(64);
    EXPECT_EQ(bulk_in(h, kIn, in), kTimeout);  // nothing to say yet

    // A command split over two messages runs once the second ends it.
    ASSERT_EQ(bulk_out(h, kOut, command(3, "*ID", false)), kSuccess);
    EXPECT_TRUE(sensor->commands().empty());
    ASSERT_EQ(bulk_out(h, kOut, command(4, "N?")), kSuccess);
    EXPECT_EQ(sensor->commands(), std::vector<std::string>{"*IDN?"});

    // 10 bytes at a time: the end-of-message bit only on the last piece.
    std::string answer;
    // The answer is 27 bytes, so requests of 10 bring 10, 10 and 7 under tags 5, 6 and 7. The
    // earlier unanswered request with tag 2 must not show up in a reply.
    for (int tag = 5; answer.size() < 27; ++tag) {
        ASSERT_EQ(bulk_out(h, kOut, request(static_cast<uint8_t>(tag), 10)), kSuccess);
        in.resize(64);
        ASSERT_EQ(bulk_in(h, kIn, in), kSuccess);
        // Replies are padded as well: 12 + 10 = 22 goes out as 24, and the last piece, 12 + 7 =
        // 19, as 20.
        ASSERT_EQ(in.size() % 4, 0u);
        EXPECT_EQ(in[0], 2);
        EXPECT_EQ(in[1], tag);
        EXPECT_EQ(in[2], static_cast<uint8_t>(~tag));
        answer.append(in.begin() + 12, in.begin() + 12 + in[4]);
        EXPECT_EQ(in[8], answer.size() == 27 ? 1 : 0);
    }
    EXPECT_EQ(answer, "RFCORE,SIM-PWR,000001,1.00\n");

    // A read too short for the answer message overruns and drops it.
    ASSERT_EQ(bulk_out(h, kOut, command(20, "*IDN?")), kSuccess);
    ASSERT_EQ(bulk_out(h, kOut, request(21)), kSuccess);
    // 39 bytes would hold the header and all 27 bytes of text; the single padding byte is enough
    // to overrun.
    in.resize(39);  // the message is 40 bytes with its padding
    EXPECT_EQ(bulk_in(h, kIn, in), kDataOverrun);
    // A new request finds nothing, which shows the overrun discarded the answer instead of keeping
    // it for a retry.
    ASSERT_EQ(bulk_out(h, kOut, request(22)), kSuccess);
    in.resize(64);
    EXPECT_EQ(bulk_in(h, kIn, in), kTimeout);
}

TEST_F(SensorModel, ScpiCommands)
{
    // Headers match in any letter case, in the short form here and the long form below.
    EXPECT_EQ(ask("meas:pow?"), "-1.25000E+01\n");
    EXPECT_EQ(ask("MEASURE:POWER?"), "-1.25000E+01\n");
    // 0 dBm is 1 mW, so after the switch to watts the reading must be 1.00000E-03.
    sensor->set_power_dbm(0.0);
    // A leading colon, mixed case and a trailing newline are all accepted.
    EXPECT_EQ(ask(":UNIT:POWer W\n"), "<none>");  // a command queues nothing: the read times out
    EXPECT_EQ(ask("READ?"), "+1.00000E-03\n");
    EXPECT_EQ(ask("fetc?"), "+1.00000E-03\n");
    EXPECT_EQ(ask("SENS:FREQ 2.4e9"), "<none>");
    EXPECT_DOUBLE_EQ(sensor->frequency_hz(), 2.4e9);
    EXPECT_EQ(ask("SENSE:FREQUENCY?"), "+2.400000E+09\n");
    // *RST undoes both settings made above: the unit goes back to DBM and the frequency to 50 MHz.
    EXPECT_EQ(ask("*RST"), "<none>");
    EXPECT_EQ(sensor->power_unit(), "DBM");
    EXPECT_DOUBLE_EQ(sensor->frequency_hz(), 50e6);

    // Errors queue up in order; *CLS empties the queue.
    EXPECT_EQ(ask("SENS:FREQ -1"), "<none>");
    EXPECT_EQ(ask("MEASU:POW?"), "<none>");  // neither short nor long form
    // Each query removes the oldest error, so the bad frequency comes out before the unknown
    // header, and the third query finds the queue empty.
    EXPECT_EQ(ask("SYST:ERR?"), "-224,\"Illegal parameter value\"\n");
    EXPECT_EQ(ask("SYSTEM:ERROR:NEXT?"), "-113,\"Undefined header\"\n");
    EXPECT_EQ(ask("SYST:ERR?"), "0,\"No error\"\n");
    EXPECT_EQ(ask("UNIT:POW PERCENT"), "<none>");
    EXPECT_EQ(ask("*CLS"), "<none>");
    EXPECT_EQ(ask("SYST:ERR?"), "0,\"No error\"\n");
    EXPECT_EQ(ask("*OPC?"), "1\n");
    // SCPI errors arrive in well-formed messages, so they must not count as bad ones.
    EXPECT_EQ(sensor->bad_messages(), 0u);
}

}  // namespace
