// The kernel path of the process: chosen once from the CPU and the RF_CPU setting.
#include "dsp_internal.h"
#include "kernels.h"

#include <cstdlib>
#include <cstring>

namespace dsp {

bool cpu_has_avx2()
{
#if defined(RF_DISPATCH_AVX2)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

namespace {

KernelPath choose_path()
{
    const char *want = std::getenv("RF_CPU");
    if (want != nullptr && std::strcmp(want, "baseline") == 0)
        return KernelPath::base;
    // "avx2", an unknown value or none: the best path the CPU has.
    return cpu_has_avx2() ? KernelPath::avx2 : KernelPath::base;
}

}  // namespace

KernelPath kernel_path()
{
    static const KernelPath path = choose_path();
    return path;
}

}  // namespace dsp

extern "C" const char *dsp_kernel_path(void)
{
    return dsp::guarded([&]() -> const char * {
        if (dsp::kernel_path() == dsp::KernelPath::avx2)
            return "avx2";
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
        return "neon";
#elif defined(__x86_64__) || defined(__SSE2__)
        return "baseline";
#else
        return "portable";
#endif
    });
}
