/* Compiled as C99: the public header is usable from C, and a C program links the library.
 * Without an open link the sensor is not connected and a command fails. */
#include <stdio.h>

#include "morvane.h"

int main(void)
{
    const uint16_t command[] = {'*', 'I', 'D', 'N', '?', 0};
    uint16_t answer[1002] = {7};
    int rc = exeScpiCmd(command, answer);
    printf("%d %d %d\n", fnusbdll(), isPwrSensorConnected(), rc);
    return answer[0] == 7 ? 0 : 1;
}
