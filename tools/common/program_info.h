// --version of the installed programs: the program's name and version, then the dsp library's
// version and the vector kernels this process runs, with a note when RF_CPU asked for a path
// that is not running (the library itself never reports it).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dsp.h"

namespace rf {

// "dsp library 205, vector kernels: avx2" and the RF_CPU note, if any.
inline void print_kernels()
{
    const char *path = dsp_kernel_path();
    std::printf("dsp library %d, vector kernels: %s\n", dsp_version(), path);
    const char *want = std::getenv("RF_CPU");
    if (want == nullptr || *want == '\0')
        return;
    if (std::strcmp(want, "baseline") != 0 && std::strcmp(want, "avx2") != 0)
        std::printf("RF_CPU=%s is not a kernel path (baseline or avx2) and was ignored\n", want);
    else if (std::strcmp(want, "avx2") == 0 && std::strcmp(path, "avx2") != 0)
        std::printf("RF_CPU=avx2: no AVX2+FMA kernels for this CPU or build, %s runs\n", path);
}

// "<program> <version>" and the kernels.
inline void print_version(const char *program)
{
    std::printf("%s %s\n", program, RF_PROJECT_VERSION);
    print_kernels();
}

}  // namespace rf
