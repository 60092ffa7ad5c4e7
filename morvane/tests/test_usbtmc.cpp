// USBTMC messages byte for byte, the bTag sequence, reading an answer out of what arrived, and
// the text conversions between the exports and the wire.
#include <gtest/gtest.h>

#include <algorithm>

#include "text.h"
#include "usbtmc.h"

using namespace morvane;
using namespace morvane::usbtmc;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes(const std::string &s) { return Bytes(s.begin(), s.end()); }

// The left operand is taken by value and grown in place, so a chain such as header + text +
// padding leaves its named operands unchanged.
Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Usbtmc, CommandMessages)
{
    // The header takes 12 bytes, so 1012 characters make 12 + 1012 = 1024. 1012 is 0x3F4, which
    // the header carries low byte first as F4 03. One character more must give an empty message
    // rather than a cut one.
    const std::string max(1012, 'C');
    struct Case {
        uint8_t tag;
        std::string text;
        Bytes want;
    } cases[] = {
        // A 5-character query: 20 bytes, 3 of them padding.
        {2, "*IDN?",
         Bytes{0x01, 0x02, 0xFD, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00} +
             bytes("*IDN?") + Bytes{0, 0, 0}},
        {255, "SYST:PRES",
         Bytes{0x01, 0xFF, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00} +
             bytes("SYST:PRES") + Bytes{0, 0, 0}},
        {0x5A, "ABCD",
         Bytes{0x01, 0x5A, 0xA5, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00} +
             bytes("ABCD")},
        {7, "", Bytes{0x01, 0x07, 0xF8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}},
        // The longest text fills the 1024-byte send buffer exactly.
        {3, max,
         Bytes{0x01, 0x03, 0xFC, 0x00, 0xF4, 0x03, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00} +
             bytes(max)},
        {3, max + "C", Bytes{}},
    };
    for (const auto &c : cases) {
        // Only the first 16 characters go into the trace, or the 1012-character cases would flood
        // a failure report.
        SCOPED_TRACE(c.text.substr(0, 16));
        EXPECT_EQ(command_message(c.tag, c.text), c.want);
    }
}

TEST(Usbtmc, AnswerRequest)
{
    // Bytes 4 to 7 are the size asked for, low byte first: 00 04 00 00 is 1024. Byte 2 is the
    // complement of the tag, so tag 255 gives 0x00 and tag 2 gives 0xFD.
    const std::array<uint8_t, 12> want{0x02, 0xFF, 0x00, 0x00, 0x00, 0x04,
                                       0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(answer_request(255), want);
    EXPECT_EQ(answer_request(2)[2], 0xFD);
}

TEST(Usbtmc, TagsRunFromTwoTo255AndWrapToTwo)
{
    // Starting from 1, the first tag handed out is 2. Three rounds of 254 tags cross the wrap from
    // 255 to 2 twice, and neither 0 nor 1 may turn up.
    uint8_t counter = 1;  // at load
    for (int round = 0; round < 3; ++round)
        for (int want = 2; want <= 255; ++want) {
            counter = next_tag(counter);
            // An assertion that stops the test, because after one wrong tag every later comparison
            // could fail as well.
            ASSERT_EQ(counter, want) << "round " << round;
        }
}

// A DEV_DEP_MSG_IN as the sensor sends it: header with the TransferSize n, then data.
Bytes answer_message(uint32_t n, const std::string &data)
{
    // n is written as given and never checked against data.size(), which lets the cases below
    // announce more or fewer bytes than they carry.
    Bytes m{0x02,
            0x03,
            0xFC,
            0x00,
            static_cast<uint8_t>(n),
            static_cast<uint8_t>(n >> 8),
            static_cast<uint8_t>(n >> 16),
            static_cast<uint8_t>(n >> 24),
            0x01,
            0,
            0,
            0};
    return m + bytes(data);
}

TEST(Usbtmc, AnswerTextComesOnlyFromTheReceivedBytes)
{
    // 1001 data bytes and the 12-byte header make the 1013 received bytes used below. When the
    // whole TransferSize arrived its last byte is dropped, even an 'x', leaving 1000 characters;
    // when it was cut short, all 1001 stay.
    const std::string full(1001, 'x');
    struct Case {
        const char *what;
        Bytes message;
        uint32_t count;  // bytes received; the rest of the buffer holds 'Z'
        std::string want;
    } cases[] = {
        {"the line end is dropped", answer_message(10, std::string("-1.25E+01\n\0\0", 12)), 24,
         "-1.25E+01"},
        {"padding after the answer is ignored", answer_message(3, std::string("+1\n\0", 4)), 16,
         "+1"},
        {"only a line end", answer_message(1, "\n"), 13, ""},
        {"TransferSize 0", answer_message(0, "abc\n"), 16, ""},
        {"TransferSize beyond the transfer", answer_message(50, "-1.25E+01\n"), 22, "-1.25E+01\n"},
        {"TransferSize beyond the buffer", answer_message(4096, full), 1013, full},
        {"the largest whole answer", answer_message(1001, full), 1013, full.substr(1)},
        {"all of a 0xFFFFFFFF TransferSize that arrived", answer_message(0xFFFFFFFF, "12"), 14,
         "12"},
        {"a header without data", answer_message(10, ""), 12, ""},
        {"half a header", answer_message(10, ""), 8, ""},
        {"nothing", Bytes{}, 0, ""},
        {"a zero byte ends the text", answer_message(6, std::string("ab\0cd\n", 6)), 18, "ab"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The 'Z' filling makes a read beyond the received count visible in the text.
        Bytes buffer(1024, 'Z');
        // The smaller length wins: half a header copies 8 of its 12 bytes, and the empty message
        // copies none.
        std::copy_n(c.message.begin(), std::min<size_t>(c.message.size(), c.count), buffer.begin());
        EXPECT_EQ(answer_text(buffer.data(), c.count), c.want);
    }
}

TEST(Text, CommandsBecomeUtf8WithinTheLimit)
{
    std::string out;
    // 0xD83D 0xDE00 is a surrogate pair for U+1F600 and gives four bytes. The lone 0xDC00 and the
    // lone 0xD800 before the terminator each become U+FFFD, EF BF BD.
    const std::vector<uint16_t> mixed{'P', 0x00B5, 0x20AC, 0xD83D, 0xDE00, 0xDC00, 'x', 0xD800, 0};
    ASSERT_TRUE(utf16_to_utf8(mixed.data(), 100, &out));
    EXPECT_EQ(out, "P\xC2\xB5\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBDx\xEF\xBF\xBD");

    // 506 two-byte characters are 1012 bytes; one more ASCII character is too many.
    std::vector<uint16_t> micro(506, 0x00B5);
    micro.push_back(0);
    EXPECT_TRUE(utf16_to_utf8(micro.data(), 1012, &out));
    EXPECT_EQ(out.size(), 1012u);
    // The old terminator becomes the extra character, so a new one has to follow: 1012 + 1 = 1013
    // bytes, over the limit.
    micro.back() = 'A';
    micro.push_back(0);
    EXPECT_FALSE(utf16_to_utf8(micro.data(), 1012, &out));
}

TEST(Text, AnswersBecomeUtf16PaddedToAnEvenCount)
{
    // The expected units include the terminator and then a second zero if the count is odd: "abc"
    // gives 3 + 1 = 4, "ab" gives 2 + 1 + 1 = 4. The "\xB0" "C" literal is split because C is a
    // hexadecimal digit and would join the escape.
    struct Case {
        std::string text;
        std::vector<uint16_t> want;
    } cases[] = {
        {"abc", {'a', 'b', 'c', 0}},
        {"ab", {'a', 'b', 0, 0}},
        {"", {0, 0}},
        {"\xC2\xB5W", {0x00B5, 'W', 0, 0}},
        {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00, 0, 0}},
        // Bytes that start no valid sequence stand for themselves.
        {"\xB0"
         "C",
         {0x00B0, 'C', 0, 0}},
        {"\xE2\x82", {0x00E2, 0x0082, 0, 0}},
        {"\xC0\xAF", {0x00C0, 0x00AF, 0, 0}},           // overlong
        {"\xED\xA0\x80", {0x00ED, 0x00A0, 0x0080, 0}},  // a surrogate
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // The 0xAAAA filling shows a terminator or padding zero that was counted but not written.
        // Four spare units leave room for both.
        std::vector<uint16_t> out(c.text.size() + 4, 0xAAAA);
        EXPECT_EQ(utf8_to_utf16(c.text, out.data()), c.want.size());
        out.resize(c.want.size());
        EXPECT_EQ(out, c.want);
    }
}

}  // namespace
