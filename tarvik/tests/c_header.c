/* Compiled as C99: the public header is usable from C, and a C program links the library.
 * Without an open link the board is not ready and register calls answer TARVIK_NOT_READY. */
#include <stdio.h>

#include "tarvik.h"

int main(void)
{
    int value = 0;
    int rc = ReadSharedMemAddr(0x10, &value);
    printf("%d %d\n", isMeasHWReady(), rc);
    return value == -1 && rc == TARVIK_NOT_READY ? 0 : 1;
}
