# libFuzzer targets (RF_FUZZ=ON, clang only). In such a build every object carries the fuzzer's
# coverage instrumentation and AddressSanitizer + UBSan, so a target reaches the library code
# it drives instrumented through the library's static twin.
#
# Layout of a library's fuzzing: <lib>/fuzz/fuzz_<name>.cpp (the target, LLVMFuzzerTestOneInput),
# <lib>/fuzz/seeds/ (valid inputs to start from), <lib>/fuzz/regressions/ (every input that once
# broke the parser, named after what broke; replayed by the fuzz stage and by the library's
# tests), <lib>/fuzz/options (libFuzzer options of the stage, one per line, optional).
# scripts/fuzz.sh <lib> <name> runs one stage; scripts/test.d/fuzz-<name>.sh call it.
if(RF_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "RF_FUZZ needs clang (libFuzzer): configure with CC=clang CXX=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# rf_add_fuzzer(<lib> <name> [LINK <libraries>...]): the target <lib>_fuzz_<name> from
# <lib>/fuzz/fuzz_<name>.cpp, linked with <lib>_internal and LINK. Does nothing unless RF_FUZZ.
function(rf_add_fuzzer lib name)
  if(NOT RF_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
  set(target ${lib}_fuzz_${name})
  add_executable(${target} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/fuzz_${name}.cpp)
  target_link_libraries(${target} PRIVATE ${lib}_internal rf_warnings ${ARG_LINK})
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
endfunction()
