/* A power-sensor session from an unpacked package: the link finds the sensor through the
 * registry store named by RF_REGISTRY (the installed sample) on the simulated bench
 * (RF_USB_BACKEND=sim:sensor) and asks it for its identity. Prints the answer; exits 0 when the
 * link opened and answered. */
#include <stdint.h>
#include <stdio.h>

#include "morvane.h"

int main(void)
{
    const uint16_t command[] = {'*', 'I', 'D', 'N', '?', 0};
    uint16_t answer[1002] = {0};
    char text[1002];
    int i, rc = qelInitLib();
    if (rc != 0) {
        printf("qelInitLib: %d\n", rc);
        return 1;
    }
    rc = exeScpiCmd(command, answer);
    for (i = 0; i < 1001 && answer[i] != 0; ++i)
        text[i] = (char)answer[i];
    text[i] = '\0';
    printf("%s\n", text);
    qelCloseLib();
    return rc == 1 && i > 0 ? 0 : 2;
}
