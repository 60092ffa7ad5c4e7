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

# Instruction set. "auto" compiles for x86-64-v3 (AVX2, FMA) when the build machine has it,
# else for the baseline; SIMD kernels pick their path at compile time from the predefined
# macros (__AVX2__, __SSE2__) and keep a portable scalar twin.
set(RF_ARCH "auto" CACHE STRING "Target instruction set: auto, native, baseline or a -march value")
if(RF_ARCH STREQUAL "auto")
  try_run(rf_avx2_run rf_avx2_compiled ${CMAKE_BINARY_DIR}/rf_arch_probe
          ${PROJECT_SOURCE_DIR}/cmake/avx2_probe.c)
  if(rf_avx2_compiled AND rf_avx2_run EQUAL 0)
    set(rf_march x86-64-v3)
  endif()
elseif(NOT RF_ARCH STREQUAL "baseline")
  set(rf_march ${RF_ARCH})
endif()
if(rf_march)
  add_compile_options(-march=${rf_march})
  message(STATUS "Instruction set: -march=${rf_march}")
endif()
# No silent fused multiply-add: tuned kernels and their scalar twins must round alike.
add_compile_options(-ffp-contract=off)
