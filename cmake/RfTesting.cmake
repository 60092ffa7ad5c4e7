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

# A target that builds every target of the test directories labelled <label>: a directory
# takes a label with set_property(DIRECTORY PROPERTY LABELS <label>), which also gives it to
# every test the directory adds. Called once all directories are added.
function(rf_add_label_target name label)
  add_custom_target(${name})
  set(pending ${PROJECT_SOURCE_DIR})
  while(pending)
    list(POP_FRONT pending dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${subdirs})
    get_property(labels DIRECTORY ${dir} PROPERTY LABELS)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    if(label IN_LIST labels AND targets)
      add_dependencies(${name} ${targets})
    endif()
  endwhile()
endfunction()

# Python in the sanitizer builds: an interpreter loads instrumented shared objects (ctypes)
# only with the sanitizer runtimes loaded before everything else. RF_PYTHON_SANITIZER_ENV is
# that environment (empty in other builds): the runtimes the compiler links preloaded, and leak
# detection off, since the interpreter keeps its own allocations until it exits. Programs the
# test starts inherit it. rf_python_test_environment(test) gives it to a test run by RF_PYTHON.
set(RF_PYTHON_SANITIZER_ENV "")
if(RF_SANITIZE)
  set(preload "")
  foreach(runtime asan ubsan)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=lib${runtime}.so
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
      message(FATAL_ERROR "lib${runtime}.so not found (${CMAKE_CXX_COMPILER} -print-file-name)")
    endif()
    list(APPEND preload "${path}")
  endforeach()
  list(JOIN preload ":" preload)
  set(RF_PYTHON_SANITIZER_ENV "LD_PRELOAD=${preload}" "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"
      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

function(rf_python_test_environment test)
  if(RF_PYTHON_SANITIZER_ENV)
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT ${RF_PYTHON_SANITIZER_ENV})
  endif()
endfunction()

# Cross-checks against numpy/scipy: every tests/peer_*.py runs as one CTest test with
# RF_LIBDIR pointing at the built shared objects, in the ASan+UBSan build too. The
# ThreadSanitizer build runs the GoogleTest suites only.
function(rf_add_peer_tests dir lib)
  # A cross build's objects cannot load into the host's interpreter.
  if(NOT RF_PYTHON OR RF_TSAN OR CMAKE_CROSSCOMPILING)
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
# built shared objects, tests/peer on the Python path (and the sanitizer runtimes, above).
function(rf_peer_test_properties test lib)
  set_tests_properties(${test} PROPERTIES LABELS "${lib};peer"
    ENVIRONMENT "RF_LIBDIR=${CMAKE_LIBRARY_OUTPUT_DIRECTORY};PYTHONPATH=${PROJECT_SOURCE_DIR}/tests/peer;PYTHONDONTWRITEBYTECODE=1")
  rf_python_test_environment(${test})
endfunction()

# pytest suites, beside the cross-checks: rf_add_pytest(<test> <script> <lib> [ENV <var=value>...])
# runs pytest on script as the test <test>, labelled lib and pytest, with the cross-checks'
# environment (and the sanitizer runtimes) plus the variables given. Not registered in the
# ThreadSanitizer build or without python3-pytest.
if(RF_PYTHON AND NOT DEFINED RF_PYTEST)
  execute_process(COMMAND ${RF_PYTHON} -c "import pytest" RESULT_VARIABLE rc OUTPUT_QUIET
                  ERROR_QUIET)
  if(rc EQUAL 0)
    set(RF_PYTEST ON CACHE INTERNAL "python3-pytest is available")
  else()
    set(RF_PYTEST OFF CACHE INTERNAL "python3-pytest is available")
    message(STATUS "python3-pytest not found: the pytest suites are not registered")
  endif()
endif()

function(rf_add_pytest test script lib)
  cmake_parse_arguments(ARG "" "" "ENV" ${ARGN})
  if(NOT RF_PYTHON OR NOT RF_PYTEST OR RF_TSAN)
    return()
  endif()
  add_test(NAME ${test} COMMAND ${RF_PYTHON} -m pytest -q -p no:cacheprovider ${script})
  set_tests_properties(${test} PROPERTIES LABELS "${lib};pytest"
    ENVIRONMENT "RF_LIBDIR=${CMAKE_LIBRARY_OUTPUT_DIRECTORY};PYTHONPATH=${PROJECT_SOURCE_DIR}/tests/peer;PYTHONDONTWRITEBYTECODE=1;${ARG_ENV}")
  rf_python_test_environment(${test})
endfunction()
