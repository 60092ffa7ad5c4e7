// USBTMC message building and answer reading.
#include "usbtmc.h"

#include <algorithm>

namespace morvane::usbtmc {

namespace {

// Builds the two messages the host sends and cuts the text out of the answer. Both builders fill
// their header here, shifting the size out lowest byte first, so the layout does not depend on the
// host's byte order; answer_text reads the size back the same way and bounds it by the bytes
// received.
void put_header(uint8_t *h, uint8_t msg_id, uint8_t tag, uint32_t transfer_size, uint8_t attributes)
{
    h[0] = msg_id;
    h[1] = tag;
    h[2] = static_cast<uint8_t>(~tag);
    h[3] = 0;
    for (int i = 0; i < 4; ++i)
        h[4 + i] = static_cast<uint8_t>(transfer_size >> (8 * i));
    h[8] = attributes;
    h[9] = h[10] = h[11] = 0;
}

}  // namespace

std::vector<uint8_t> command_message(uint8_t tag, const std::string &text)
{
    if (text.size() > kMaxCommandBytes)
        return {};
    // Rounds up to a multiple of 4: 5 characters take 8 bytes, 20 with the header, while
    // TransferSize stays 5.
    const size_t padded = (text.size() + 3) / 4 * 4;
    std::vector<uint8_t> msg(kHeaderBytes + padded, 0);
    put_header(msg.data(), kDevDepMsgOut, tag, static_cast<uint32_t>(text.size()), kEndOfMessage);
    std::copy(text.begin(), text.end(), msg.begin() + kHeaderBytes);
    return msg;
}

std::array<uint8_t, kHeaderBytes> answer_request(uint8_t tag)
{
    std::array<uint8_t, kHeaderBytes> msg{};
    put_header(msg.data(), kRequestDevDepMsgIn, tag, kAnswerRequestSize, 0);
    return msg;
}

std::string answer_text(const uint8_t *received, uint32_t count)
{
    if (count < kHeaderBytes)
        return {};
    const uint32_t n =
        static_cast<uint32_t>(received[4]) | static_cast<uint32_t>(received[5]) << 8 |
        static_cast<uint32_t>(received[6]) << 16 | static_cast<uint32_t>(received[7]) << 24;
    const uint32_t arrived = std::min(count - kHeaderBytes, kMaxAnswerBytes);
    uint32_t length = 0;
    // With 39 bytes received, 27 follow the header: n = 27 gives 26 characters, n = 28 or more
    // gives all 27.
    if (n == 0)
        length = 0;
    else if (n <= arrived)
        length = n - 1;
    else
        length = arrived;  // the line end did not arrive: keep everything that did
    const uint8_t *text = received + kHeaderBytes;
    const uint8_t *end = std::find(text, text + length, 0);
    return std::string(text, end);
}

}  // namespace morvane::usbtmc
