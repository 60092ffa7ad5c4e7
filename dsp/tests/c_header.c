/* Compiled as C99: the public header is usable from C, and a C program links the library. */
#include <stdio.h>

#include "dsp.h"

int main(void)
{
    dsp_vector v;
    dsp_init(&v);
    v.points = 4;
    if (dsp_alloc(&v) != 0)
        return 1;
    dsp_destroy(&v);
    printf("%d\n", dsp_version());
    return 0;
}
