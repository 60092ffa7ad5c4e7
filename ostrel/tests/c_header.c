/* The public header compiles as C99 and its exports link from C: a straight-line fit. */
#include <stdio.h>

#include "ostrel.h"

int main(void)
{
    const double x[3] = {0.0, 1.0, 2.0};
    const double y[3] = {1.0, 3.0, 5.0};
    performCurveFit(3, x, y, 1);
    printf("%f\n", responseOfCurveFit(4.0));
    purgeCurveFitResources();
    return dumpDspVectorAllocInfo() < 0;
}
