# Builds the loader firmware with sdcc and regenerates its table.
#   cmake -DSDCC=... -DPYTHON=... -DSOURCE_DIR=<tarvik> -DWORK_DIR=<dir> [-DUPDATE=ON] -P loader_table.cmake
# Without UPDATE it fails when the committed tarvik/src/loader_table.inc differs from the
# rebuilt one; with UPDATE it replaces the committed file.
cmake_minimum_required(VERSION 3.25)
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(
  COMMAND ${SDCC} -mmcs51 --code-size 0x1000 -o ${WORK_DIR}/loader.ihx ${SOURCE_DIR}/firmware/loader.c
  WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "sdcc failed on loader.c")
endif()
execute_process(
  COMMAND ${PYTHON} ${SOURCE_DIR}/firmware/gen_loader_table.py ${WORK_DIR}/loader.ihx ${WORK_DIR}/loader_table.inc
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gen_loader_table.py failed")
endif()
set(committed ${SOURCE_DIR}/src/loader_table.inc)
if(UPDATE)
  file(COPY_FILE ${WORK_DIR}/loader_table.inc ${committed} ONLY_IF_DIFFERENT)
  message(STATUS "loader table: ${committed}")
else()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/loader_table.inc ${committed}
                  RESULT_VARIABLE differ)
  if(differ)
    message(FATAL_ERROR "tarvik/src/loader_table.inc is out of date: build the tarvik_loader_table target")
  endif()
  message(STATUS "loader table matches loader.c")
endif()
