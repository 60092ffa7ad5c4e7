// SCPI commands over USBTMC: exeScpiCmd.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "morvane.h"
#include "morvane_internal.h"
#include "text.h"
#include "usbkit.h"
#include "usbtmc.h"

namespace morvane {

namespace {

// Every bulk transfer of the exchange waits this long: a sensor that does not answer blocks
// the caller for about 17 minutes.
constexpr uint32_t kTransferTimeoutMs = 1000000;

std::atomic<uint8_t> g_tag_counter{1};

uint8_t take_tag()
{
    uint8_t counter = g_tag_counter.load();
    uint8_t tag;
    do {
        tag = usbtmc::next_tag(counter);
    } while (!g_tag_counter.compare_exchange_weak(counter, tag));
    return tag;
}

// One bulk-out transfer of the whole message; a short one counts as a failure.
bool send(const uint8_t *message, uint32_t length)
{
    uint32_t moved = 0;
    // An out transfer only reads the buffer.
    usbkit::Status st =
        WDU_TransferBulk(current_device(), out_endpoint(), 0, 0, const_cast<uint8_t *>(message),
                         length, &moved, kTransferTimeoutMs);
    return st == usbkit::kSuccess && moved == length;
}

int execute(const uint16_t *command, uint16_t *answer)
{
    if (!command || !answer)
        return 0;
    std::string text;
    if (!utf16_to_utf8(command, usbtmc::kMaxCommandBytes, &text))
        return 0;

    const std::vector<uint8_t> message = usbtmc::command_message(take_tag(), text);
    if (!send(message.data(), static_cast<uint32_t>(message.size())))
        return 0;
    if (text.find('?') == std::string::npos) {
        answer[0] = 0;
        return 1;
    }

    const auto request = usbtmc::answer_request(take_tag());
    if (!send(request.data(), static_cast<uint32_t>(request.size())))
        return 0;
    std::array<uint8_t, usbtmc::kBufferBytes> received{};
    uint32_t count = 0;
    if (WDU_TransferBulk(current_device(), in_endpoint(), 1, 0, received.data(),
                         usbtmc::kAnswerReadBytes, &count, kTransferTimeoutMs) != usbkit::kSuccess)
        return 0;
    utf8_to_utf16(usbtmc::answer_text(received.data(), count), answer);
    return 1;
}

}  // namespace

void set_tag_counter(uint8_t counter) { g_tag_counter = counter; }

}  // namespace morvane

extern "C" int exeScpiCmd(const uint16_t *command, uint16_t *answer)
{
    // 0 when an exception escapes: no memory for the text.
    return morvane::guarded(0, [&] { return morvane::execute(command, answer); });
}
