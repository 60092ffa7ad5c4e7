# pytest suites as CTest tests, beside rf_add_peer_tests: one test per script, run by the
# distribution's python3 (RF_PYTHON) with python3-pytest, left out of the sanitizer builds as the
# cross-checks are (an interpreter cannot load instrumented objects without preloading the
# runtime).
include_guard(GLOBAL)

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

# rf_add_pytest(<test> <script> <lib> [PROGRAMS_ONLY] [ENV <var=value>...]): runs pytest on
# script as the test <test>, labelled lib and pytest, with the environment of
# rf_pytest_properties. PROGRAMS_ONLY: the script loads no library into the interpreter, it only
# runs the project's programs, so it runs in the sanitizer builds too (on instrumented programs).
function(rf_add_pytest test script lib)
  cmake_parse_arguments(ARG "PROGRAMS_ONLY" "" "ENV" ${ARGN})
  if(NOT RF_PYTHON OR NOT RF_PYTEST OR ((RF_SANITIZE OR RF_TSAN) AND NOT ARG_PROGRAMS_ONLY))
    return()
  endif()
  add_test(NAME ${test} COMMAND ${RF_PYTHON} -m pytest -q -p no:cacheprovider ${script})
  rf_pytest_properties(${test} ${lib} ${ARG_ENV})
endfunction()

# Labels a pytest test of lib and gives it the cross-checks' environment (RF_LIBDIR at the built
# shared objects, tests/peer on the Python path) and the extra variables given.
function(rf_pytest_properties test lib)
  set_tests_properties(${test} PROPERTIES LABELS "${lib};pytest"
    ENVIRONMENT "RF_LIBDIR=${CMAKE_LIBRARY_OUTPUT_DIRECTORY};PYTHONPATH=${PROJECT_SOURCE_DIR}/tests/peer;PYTHONDONTWRITEBYTECODE=1;${ARGN}")
endfunction()
