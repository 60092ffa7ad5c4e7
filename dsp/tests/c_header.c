/* Compiled as C99: the public header is usable from C, and a C program links the library.
 * <complex.h> comes before dsp.h (or after it, with DSP_TEST_COMPLEX_H_AFTER): the record keeps
 * its layout either way and the complex macro works after the header. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#if !defined(DSP_TEST_COMPLEX_H_AFTER)
#include <complex.h>
#endif
#include "dsp.h"
#if defined(DSP_TEST_COMPLEX_H_AFTER)
#include <complex.h>
#endif

/* The layout applications depend on, spelled out with another name for the flag. */
struct layout {
    double delta;
    double *data;
    int allocated;
    int points;
    int is_complex;
    unsigned int type;
};

#define SAME_OFFSET(field) (offsetof(dsp_vector, field) == offsetof(struct layout, field))
typedef char layout_check[(SAME_OFFSET(delta) && SAME_OFFSET(data) && SAME_OFFSET(allocated) &&
                           SAME_OFFSET(points) && SAME_OFFSET(type) &&
                           sizeof(dsp_vector) == sizeof(struct layout))
                              ? 1
                              : -1];

int main(void)
{
    dsp_vector v;
    int flag = 0;
    double complex z = 1.0 + 2.0 * I; /* the macro is back after dsp.h */
    dsp_init(&v);
    v.points = 4;
    /* The flag lies where the layout puts it, between points and type. */
    dsp_set_complex(&v, 1);
    memcpy(&flag, (const char *)&v + offsetof(struct layout, is_complex), sizeof flag);
    if (flag != 1 || dsp_is_complex(&v) != 1 || v.type != 0u || v.points != 4)
        return 2;
    if (dsp_alloc(&v) != 0 || v.allocated != 8)
        return 1;
    dsp_set_complex(&v, 0);
    dsp_destroy(&v);
    if (cimag(z) != 2.0)
        return 3;
    printf("%d\n", dsp_version());
    return 0;
}
