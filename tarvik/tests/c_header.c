/* Compiled as C99: the public header is usable from C, and a C program links the library.
 * Without an open link the board is not ready and register calls answer 53. */
#include <stdio.h>

#include "tarvik.h"

int main(void)
{
    int value = 0;
    int rc = ReadSharedMemAddr(0x10, &value);
    printf("%d %d\n", isMeasHWReady(), rc);
    return value == -1 ? 0 : 1;
}
