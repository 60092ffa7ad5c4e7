// A program that opens the board link on the simulated FX2 without firmware and reports how
// it went: the tests copy it into a directory beside a fw.hex of their making, so that the
// firmware is read from the program's own directory as on an instrument.
//   fw_probe ATTACH_TIMEOUT_MS
// prints "<qelInitLib result>\n<last-error text>" and exits 0.
#include <cstdio>
#include <cstdlib>

#include "firmware.h"
#include "tarvik.h"
#include "tarvik_internal.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fw_probe ATTACH_TIMEOUT_MS\n");
        return 2;
    }
    setenv("RF_USB_BACKEND", "sim:fx2", 1);
    tarvik::set_attach_timeout_ms(static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)));
    const int rc = qelInitLib();
    std::printf("%d\n%s", rc, tarvik::last_error());
    qelCloseLib();
    return 0;
}
