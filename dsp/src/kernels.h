// Run-time choice of the vector kernels.
//
// A kernel file (src/<family>_kernels.cpp) is compiled once with the library's own flags, into
// namespace dsp::base (SSE2 on x86-64, NEON on ARM, plain C++ elsewhere), and on x86-64 a second
// time with AVX2 and FMA, into namespace dsp::avx2 (RF_KERNEL_AVX2 defined; the build defines
// RF_DISPATCH_AVX2 for every file of the library when it does). Inside a kernel file DSP_KNS
// names the namespace being compiled; a family's kernel header declares its table of kernels
// for every namespace with DSP_DECLARE_KERNELS, and the family picks the table with
// DSP_KERNELS, which reads the path chosen once per process (kernel_path()).
//
// Everything a kernel file defines with external linkage must live inside namespace DSP_KNS,
// and a kernel file calls no inline function or template of the standard library (use the
// builtins below): such functions are emitted under the same name in both compilations and the
// linker keeps one of them, so AVX2 code could run on a CPU without it. The dsp.kernel_symbols
// test checks the AVX2 objects for it.
#pragma once

namespace dsp {

enum class KernelPath {
    base,  // the library's own instruction set
    avx2,  // x86-64 with AVX2 and FMA
};

// The path of this process: RF_CPU=baseline forces the base kernels, RF_CPU=avx2 asks for the
// AVX2 ones (given only where the CPU has them); otherwise the best the CPU has. Read once.
KernelPath kernel_path();

// Whether this CPU can run the AVX2 kernels (false when they are not built).
bool cpu_has_avx2();

}  // namespace dsp

#if defined(RF_KERNEL_AVX2)
#define DSP_KNS avx2
#else
#define DSP_KNS base
#endif

#if defined(RF_DISPATCH_AVX2)
#define DSP_DECLARE_KERNELS(Table, name)                                                           \
    namespace base {                                                                               \
    extern const Table name;                                                                       \
    }                                                                                              \
    namespace avx2 {                                                                               \
    extern const Table name;                                                                       \
    }
#define DSP_KERNELS(name)                                                                          \
    (::dsp::kernel_path() == ::dsp::KernelPath::avx2 ? ::dsp::avx2::name : ::dsp::base::name)
#else
#define DSP_DECLARE_KERNELS(Table, name)                                                           \
    namespace base {                                                                               \
    extern const Table name;                                                                       \
    }
#define DSP_KERNELS(name) (::dsp::base::name)
#endif

// Builtins for kernel files in place of <cmath>'s inline wrappers (see above).
namespace dsp {
namespace DSP_KNS {
inline double k_fma(double a, double b, double c) { return __builtin_fma(a, b, c); }
inline float k_fma(float a, float b, float c) { return __builtin_fmaf(a, b, c); }
inline double k_sqrt(double x) { return __builtin_sqrt(x); }
inline double k_fabs(double x) { return __builtin_fabs(x); }
}  // namespace DSP_KNS
}  // namespace dsp
