# One library of the project, from its folder: sources src/*.cpp, public header
# include/<name>.h, tests in tests/.
#
#   rf_add_library(<name> DESCRIPTION <text>
#                  [LINK <libraries>...] [INTERNAL_LINK <libraries>...]
#                  [PC_REQUIRES <packages>...] [SYMBOLIC] [INSTALL_RPATH <path>])
#
# Makes <name>_objects (compiled once, with <NAME>_BUILDING defined), the shared object <name>
# exporting exactly what the header declares (SOVERSION 2), and its static twin
# <name>_internal, which tests and benchmarks link to reach the internals (it publishes src/
# as well as include/). LINK goes to the objects and, privately, to the shared object;
# INTERNAL_LINK (LINK when not given) publicly to the static twin. SYMBOLIC binds the
# library's own calls to its own definitions even when another loaded library exports the
# same names. The library installs with its header, package config and .pc file, and
# tests/c_header.c becomes its install check. Sets <name>_sources in the caller's scope and
# adds tests/ when RF_BUILD_TESTS is on.
function(rf_add_library name)
  cmake_parse_arguments(ARG "SYMBOLIC" "DESCRIPTION;INSTALL_RPATH" "LINK;INTERNAL_LINK;PC_REQUIRES" ${ARGN})
  if(NOT DEFINED ARG_INTERNAL_LINK)
    set(ARG_INTERNAL_LINK ${ARG_LINK})
  endif()
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  set(header ${dir}/include/${name}.h)
  string(TOUPPER ${name} upper)

  file(GLOB sources CONFIGURE_DEPENDS ${dir}/src/*.cpp)
  set(${name}_sources ${sources} PARENT_SCOPE)
  add_library(${name}_objects OBJECT ${sources})
  target_include_directories(${name}_objects PUBLIC
    $<BUILD_INTERFACE:${dir}/include>
    $<BUILD_INTERFACE:${dir}/src>)
  target_compile_definitions(${name}_objects PRIVATE ${upper}_BUILDING)
  target_link_libraries(${name}_objects PRIVATE rf_warnings ${ARG_LINK})

  # Kernel files: compiled again with AVX2 and FMA into namespace <lib>::avx2 (kernels.h).
  set(objects $<TARGET_OBJECTS:${name}_objects>)
  file(GLOB kernel_sources CONFIGURE_DEPENDS ${dir}/src/*_kernels.cpp)
  if(RF_DISPATCH_AVX2 AND kernel_sources)
    add_library(${name}_kernels_avx2 OBJECT ${kernel_sources})
    target_include_directories(${name}_kernels_avx2 PRIVATE ${dir}/include ${dir}/src)
    target_compile_definitions(${name}_kernels_avx2 PRIVATE ${upper}_BUILDING RF_KERNEL_AVX2
                               RF_DISPATCH_AVX2)
    target_compile_options(${name}_kernels_avx2 PRIVATE ${RF_AVX2_FLAGS})
    target_link_libraries(${name}_kernels_avx2 PRIVATE rf_warnings ${ARG_LINK})
    target_compile_definitions(${name}_objects PRIVATE RF_DISPATCH_AVX2)
    list(APPEND objects $<TARGET_OBJECTS:${name}_kernels_avx2>)
  endif()

  add_library(${name} SHARED ${objects})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${dir}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_link_libraries(${name} PRIVATE ${ARG_LINK})
  if(ARG_SYMBOLIC)
    target_link_options(${name} PRIVATE -Wl,-Bsymbolic -Wl,--no-undefined)
  endif()
  set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION 2)
  if(DEFINED ARG_INSTALL_RPATH)
    set_target_properties(${name} PROPERTIES INSTALL_RPATH "${ARG_INSTALL_RPATH}")
  endif()
  rf_export_declared(${name} ${header})

  add_library(${name}_internal STATIC ${objects})
  target_include_directories(${name}_internal PUBLIC ${dir}/include ${dir}/src)
  if(RF_DISPATCH_AVX2 AND kernel_sources)
    target_compile_definitions(${name}_internal PUBLIC RF_DISPATCH_AVX2)
  endif()
  target_link_libraries(${name}_internal PUBLIC ${ARG_INTERNAL_LINK})

  rf_install_library(${name}
    DESCRIPTION "${ARG_DESCRIPTION}"
    HEADERS ${header}
    PC_REQUIRES ${ARG_PC_REQUIRES}
    CONSUMER ${dir}/tests/c_header.c)

  if(RF_BUILD_TESTS)
    add_subdirectory(tests)
  endif()
endfunction()

# The checks every library's tests/CMakeLists.txt makes of its public interface:
# <name>.c_header, the header compiled as C99 and linked from C (tests/c_header.c, whose output
# must match OUTPUT), <name>.exports, only the declared exports visible in the shared object, and
# <name>.kernel_symbols where the library has AVX2 kernels.
function(rf_add_interface_tests name output)
  add_executable(${name}_c_header ${CMAKE_CURRENT_SOURCE_DIR}/c_header.c)
  target_link_libraries(${name}_c_header PRIVATE ${name})
  target_compile_options(${name}_c_header PRIVATE -std=c99 -pedantic -Wall -Wextra -Werror)
  add_test(NAME ${name}.c_header COMMAND ${name}_c_header)
  set_tests_properties(${name}.c_header PROPERTIES PASS_REGULAR_EXPRESSION "${output}" LABELS ${name})

  add_test(NAME ${name}.exports
    COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:${name}>
            -DHEADER=${PROJECT_SOURCE_DIR}/${name}/include/${name}.h
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckExports.cmake)
  set_tests_properties(${name}.exports PROPERTIES LABELS ${name})

  # The AVX2 copy of the kernel files defines nothing linkable outside <lib>::avx2 (kernels.h).
  if(TARGET ${name}_kernels_avx2)
    add_test(NAME ${name}.kernel_symbols
      COMMAND ${CMAKE_COMMAND} "-DOBJECTS=$<JOIN:$<TARGET_OBJECTS:${name}_kernels_avx2>,|>"
              -DNAMESPACE=${name}::avx2:: -P ${PROJECT_SOURCE_DIR}/cmake/CheckKernelSymbols.cmake)
    set_tests_properties(${name}.kernel_symbols PROPERTIES LABELS ${name})
  endif()
endfunction()
