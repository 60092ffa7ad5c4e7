// The kernel path of the sequencer: the one the dsp library chose for the process.
#include "kernels.h"

#include <cstring>

#include "dsp.h"

namespace ostrel {

bool kernels_avx2()
{
#if defined(RF_DISPATCH_AVX2)
    static const bool avx2 = std::strcmp(dsp_kernel_path(), "avx2") == 0;
    return avx2;
#else
    return false;
#endif
}

}  // namespace ostrel
