// Run-time choice of the sequencer's vector kernels, the scheme of dsp/src/kernels.h: a kernel
// file (src/<family>_kernels.cpp) is compiled once with the library's flags into namespace
// ostrel::base and, on x86-64, again with AVX2 and FMA into ostrel::avx2 (RF_KERNEL_AVX2); its
// family header declares a table of kernels with OST_DECLARE_KERNELS, and the callers pick the
// table with OST_KERNELS. The path is the one dsp chose for the process (dsp_kernel_path(), from
// RF_CPU and the CPU), so both libraries run the same instruction set.
//
// As in dsp, everything a kernel file defines with external linkage lives inside OST_KNS and a
// kernel file calls no inline function of the standard library (the ostrel.kernel_symbols test).
#pragma once

namespace ostrel {

// Whether this process runs the AVX2 kernels (read once).
bool kernels_avx2();

}  // namespace ostrel

#if defined(RF_KERNEL_AVX2)
#define OST_KNS avx2
#else
#define OST_KNS base
#endif

#if defined(RF_DISPATCH_AVX2)
#define OST_DECLARE_KERNELS(Table, name)                                                           \
    namespace base {                                                                               \
    extern const Table name;                                                                       \
    }                                                                                              \
    namespace avx2 {                                                                               \
    extern const Table name;                                                                       \
    }
#define OST_KERNELS(name) (::ostrel::kernels_avx2() ? ::ostrel::avx2::name : ::ostrel::base::name)
#else
#define OST_DECLARE_KERNELS(Table, name)                                                           \
    namespace base {                                                                               \
    extern const Table name;                                                                       \
    }
#define OST_KERNELS(name) (::ostrel::base::name)
#endif
