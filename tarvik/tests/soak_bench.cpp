// Soak: the board link on the simulated bench (RF_USB_BACKEND=sim:board, as the application
// runs without hardware) through the exports, for tens of thousands of transfers: FIFO reads
// of 16 KB, register writes and reads, block writes, revision reads. After a warm-up that fills
// the bench's transfer log, the heap in use must stay flat; every value read must be right.
//   tarvik_soak [ROUNDS]   (default 5000; five or six transfers a round)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "soak.h"
#include "tarvik.h"

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5000;
    setenv("RF_USB_BACKEND", "sim:board", 1);
    unsetenv("RF_SIM_LOG");  // the default log capacity
    if (qelInitLib() != TARVIK_OK) {
        std::printf("qelInitLib failed\n");
        return 1;
    }
    std::vector<int> fifo(4096), block(64);
    uint32_t next = 0;  // the board's FIFO counts up from 0
    const int warmup = 1000;
    soak::Mark base;
    long transfers = 0;
    int failures = 0;
    auto fail = [&](const char *what, int round) {
        if (++failures <= 5)
            std::printf("round %d: %s\n", round, what);
    };
    for (int r = 0; r < warmup + rounds; ++r) {
        if (r == warmup)
            base = soak::Mark();
        if (GetFifoData(4096, fifo.data()) != TARVIK_OK)
            fail("GetFifoData failed", r);
        for (int w : fifo)
            if (static_cast<uint32_t>(w) != next++) {
                fail("FIFO words out of sequence", r);
                break;
            }
        int value = -1;
        if (WriteSharedMemAddr(0x40 + 4 * (r % 8), r) != TARVIK_OK ||
            ReadSharedMemAddr(0x40 + 4 * (r % 8), &value) != TARVIK_OK || value != r)
            fail("register write and read back", r);
        for (int i = 0; i < 64; ++i)
            block[i] = r + i;
        if (WriteMultiple(block.data(), 64) != TARVIK_OK)
            fail("WriteMultiple failed", r);
        int moved = 5;
        if (r % 100 == 0) {
            uint16_t text[7];
            if (ReadCypressRevision(text) != TARVIK_OK || text[0] != '1')
                fail("revision read", r);
            moved += 2;
        }
        if (r >= warmup)
            transfers += moved;
    }
    const soak::Mark end;
    qelCloseLib();
    std::printf("%d rounds (%ld transfers, %ld MB of FIFO data) after %d to warm up\n", rounds,
                transfers, static_cast<long>(rounds) * 16384 / (1 << 20), warmup);
    const bool ok = soak::flat("transfers", base, end, 256 * 1024, 8 * 1024 * 1024);
    return ok && failures == 0 ? 0 : 1;
}
