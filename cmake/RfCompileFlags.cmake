# Compile settings of every target: the warning set (rf_warnings, linked by every target of the
# project), the instruction set and the floating-point contraction rule.
add_library(rf_warnings INTERFACE)
target_compile_options(rf_warnings INTERFACE
  -Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion -Wpointer-arith -Wformat=2
  -Wcast-qual -Wundef -Wnull-dereference
  $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual>)
if(RF_WERROR)
  target_compile_options(rf_warnings INTERFACE -Werror)
endif()

# Instruction set. "dispatch" (the default) builds for the baseline of the target and, on
# x86-64, compiles every kernel file (src/*_kernels.cpp) a second time with AVX2 and FMA; the
# library picks one path per process from the CPU (dsp/src/kernels.h). "baseline" builds the
# baseline only; "native" or another -march value builds everything for that CPU, kernels once.
set(RF_ARCH "dispatch" CACHE STRING "Target instruction set: dispatch, baseline, native or a -march value")
set(RF_DISPATCH_AVX2 OFF)
if(RF_ARCH STREQUAL "dispatch" OR RF_ARCH STREQUAL "auto")
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(RF_DISPATCH_AVX2 ON)
    message(STATUS "Instruction set: baseline, AVX2+FMA kernels chosen at run time")
  endif()
elseif(NOT RF_ARCH STREQUAL "baseline")
  add_compile_options(-march=${RF_ARCH})
  message(STATUS "Instruction set: -march=${RF_ARCH}")
endif()
# Compile options of the AVX2 copy of the kernel files.
set(RF_AVX2_FLAGS -mavx2 -mfma)
# 32-bit targets: 64-bit file offsets and inode numbers, so large vector files open and
# directories on large file systems list (readdir fails with EOVERFLOW otherwise).
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  add_compile_definitions(_FILE_OFFSET_BITS=64)
endif()
# No silent fused multiply-add: tuned kernels and their scalar twins must round alike.
add_compile_options(-ffp-contract=off)
