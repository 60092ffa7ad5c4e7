# Test helpers: GoogleTest binaries, the numpy/scipy cross-checks and the Python interpreter
# they run under (RF_PYTHON, RfPython.cmake). Included when RF_BUILD_TESTS is on.
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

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
  # the runtime, nor the objects of another CPU: the sanitizer and cross builds run the
  # GoogleTest suites only.
  if(NOT RF_PYTHON OR RF_SANITIZE OR RF_TSAN OR CMAKE_CROSSCOMPILING)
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
