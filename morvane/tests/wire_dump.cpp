// Runs SCPI commands through exeScpiCmd against the simulated sensor and prints every bulk
// transfer, for the cross-check of the USBTMC messages (peer_usbtmc.py):
//
//   morvane_wire_dump [--counter N] COMMAND...
//
// --counter sets the bTag counter first (1, as at load, by default). Each command is given
// as its UTF-16 code units, four hexadecimal digits each. Output, one line each:
//   out|in <endpoint> <status> <bytes>   a transfer (hexadecimal; in: the bytes received)
//   result <rc> <answer>                 exeScpiCmd's result, then the answer's characters
//                                        up to its terminator and one more (the answer
//                                        buffer starts filled with 0xAAAA)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "morvane.h"
#include "morvane_internal.h"
#include "morvane_test_util.h"
#include "usbkit_models.h"
#include "usbkit_sim.h"

namespace {

std::string hex(const std::vector<uint8_t> &bytes)
{
    std::string s;
    char b[3];
    for (uint8_t x : bytes) {
        std::snprintf(b, sizeof b, "%02x", x);
        s += b;
    }
    return s.empty() ? "-" : s;
}

// Four hexadecimal digits per 16-bit character.
std::vector<uint16_t> units(const char *hex_text)
{
    std::vector<uint16_t> w;
    for (size_t i = 0; hex_text[i] && hex_text[i + 1] && hex_text[i + 2] && hex_text[i + 3]; i += 4)
        w.push_back(
            static_cast<uint16_t>(std::strtoul(std::string(hex_text + i, 4).c_str(), nullptr, 16)));
    w.push_back(0);
    return w;
}

}  // namespace

int main(int argc, char **argv)
{
    using usbkit::sim::Bench;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--counter") == 0) {
        morvane::set_tag_counter(static_cast<uint8_t>(std::atoi(argv[2])));
        first = 3;
    }
    morvanetest::TempRegistry registry(morvanetest::clients({"4617_4097"}));
    usbkit::force_backend(usbkit::sim_backend());
    Bench::instance().plug(std::make_shared<usbkit::sim::UsbtmcSensorModel>());
    int rc = qelInitLib();
    if (rc != 0) {
        std::fprintf(stderr, "qelInitLib: 0x%X\n", static_cast<unsigned>(rc));
        return 1;
    }
    for (int i = first; i < argc; ++i) {
        Bench::instance().clear_log();
        std::vector<uint16_t> answer(1003, 0xAAAA);
        rc = exeScpiCmd(units(argv[i]).data(), answer.data());
        for (const auto &r : Bench::instance().log())
            if (r.op == usbkit::sim::Record::Op::Bulk)
                std::printf("%s %02x %08x %s\n", r.in ? "in" : "out", r.pipe, r.status,
                            hex(r.data).c_str());
        std::printf("result %d ", rc);
        for (size_t k = 0; k < answer.size() - 1; ++k) {
            std::printf("%04x", answer[k]);
            if (answer[k] == 0 || answer[k] == 0xAAAA) {
                std::printf("%04x", answer[k + 1]);
                break;
            }
        }
        std::printf("\n");
    }
    qelCloseLib();
    return 0;
}
