# Common compile settings for every target of the project.
add_library(rf_warnings INTERFACE)
target_compile_options(rf_warnings INTERFACE
  -Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion -Wpointer-arith -Wformat=2
  -Wcast-qual -Wundef -Wnull-dereference
  $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual>)
if(RF_WERROR)
  target_compile_options(rf_warnings INTERFACE -Werror)
endif()

if(RF_SANITIZE AND RF_TSAN)
  message(FATAL_ERROR "RF_SANITIZE and RF_TSAN cannot be combined")
endif()
if(RF_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(RF_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Tests: every <dir>/test_*.cpp becomes one GoogleTest binary named <label>_test_<x>, linked
# with the given libraries (a library's static twin, to reach its internals).
function(rf_add_gtests dir label)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/test_*.cpp)
  foreach(src ${sources})
    get_filename_component(name ${src} NAME_WE)
    set(target ${label}_${name})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main rf_warnings)
    target_include_directories(${target} PRIVATE ${dir})
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${label})
  endforeach()
endfunction()

# Cross-checks against numpy/scipy: every tests/peer_*.py runs as one CTest test with
# RF_LIBDIR pointing at the built shared objects.
function(rf_add_peer_tests dir lib)
  # A Python interpreter cannot load sanitizer-instrumented objects without preloading
  # the runtime; the sanitizer builds run the GoogleTest suites only.
  if(NOT RF_PYTHON OR RF_SANITIZE OR RF_TSAN)
    return()
  endif()
  file(GLOB scripts CONFIGURE_DEPENDS ${dir}/peer_*.py)
  foreach(script ${scripts})
    get_filename_component(name ${script} NAME_WE)
    add_test(NAME ${lib}.${name} COMMAND ${RF_PYTHON} ${script})
    rf_peer_test_properties(${lib}.${name} ${lib})
  endforeach()
endfunction()

# Labels a cross-check test of lib and gives it the harness's environment: RF_LIBDIR at the
# built shared objects, tests/peer on the Python path.
function(rf_peer_test_properties test lib)
  set_tests_properties(${test} PROPERTIES LABELS "${lib};peer"
    ENVIRONMENT "RF_LIBDIR=${CMAKE_LIBRARY_OUTPUT_DIRECTORY};PYTHONPATH=${PROJECT_SOURCE_DIR}/tests/peer;PYTHONDONTWRITEBYTECODE=1")
endfunction()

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
