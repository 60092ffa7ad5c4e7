// USBTMC bulk messages as the link builds and reads them (all numbers little-endian):
//
//   byte   command (DEV_DEP_MSG_OUT)        answer request (REQUEST_DEV_DEP_MSG_IN)
//   0      MsgID 1                          MsgID 2
//   1      bTag                             bTag
//   2      ~bTag                            ~bTag
//   3      0                                0
//   4-7    TransferSize = text length       TransferSize = 1024
//   8      0x01 (end of message)            0x00 (no terminating character)
//   9-11   0                                0
//   12-    the text, zero bytes up to a     nothing (12 bytes in all)
//          multiple of 4
//
// The answer (DEV_DEP_MSG_IN) starts with the same 12-byte header; its bytes 4-7 count the
// answer bytes that follow.
#ifndef MORVANE_USBTMC_H
#define MORVANE_USBTMC_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace morvane::usbtmc {

constexpr uint32_t kHeaderBytes = 12;
constexpr uint32_t kBufferBytes = 1024;                                // send and answer buffers
constexpr uint32_t kMaxCommandBytes = kBufferBytes - kHeaderBytes;     // 1012
constexpr uint32_t kAnswerRequestSize = 1024;                          // TransferSize asked for
constexpr uint32_t kAnswerReadBytes = 1013;                            // bytes read for an answer
constexpr uint32_t kMaxAnswerBytes = kAnswerReadBytes - kHeaderBytes;  // 1001

constexpr uint8_t kDevDepMsgOut = 1;
constexpr uint8_t kRequestDevDepMsgIn = 2;
constexpr uint8_t kEndOfMessage = 0x01;

// The bTag after counter: counter + 1 modulo 256, where 0 becomes 2. From the initial counter
// 1 the tags run 2, 3, ..., 255, 2, ...
constexpr uint8_t next_tag(uint8_t counter)
{
    const uint8_t t = static_cast<uint8_t>(counter + 1);
    return t == 0 ? 2 : t;
}

// DEV_DEP_MSG_OUT carrying text (at most kMaxCommandBytes bytes; longer text gives an empty
// vector): the header, the text, zero bytes up to a multiple of 4.
std::vector<uint8_t> command_message(uint8_t tag, const std::string &text);

// REQUEST_DEV_DEP_MSG_IN for up to kAnswerRequestSize bytes.
std::array<uint8_t, kHeaderBytes> answer_request(uint8_t tag);

// The answer text of a DEV_DEP_MSG_IN of which count bytes were received in received. With n
// the header's TransferSize: n = 0 (or no header) gives ""; when all n bytes arrived, the
// first n - 1 (the last, the line end, is dropped); when fewer arrived (n beyond the
// transfer or beyond kMaxAnswerBytes), every answer byte that arrived. Bytes outside the
// received data are never used. The text ends at its first zero byte, if any.
std::string answer_text(const uint8_t *received, uint32_t count);

}  // namespace morvane::usbtmc

#endif
