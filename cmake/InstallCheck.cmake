cmake_minimum_required(VERSION 3.25)
# Installs the build tree BUILD_DIR into PREFIX and, for every "<library>|<consumer.c>" in
# CHECKS, builds the consumer against the installed library twice, with find_package(<library>)
# and with pkg-config --cflags --libs <library>, and runs both builds. Fails at the first
# step that fails. Run by the install.check test:
#   cmake -DBUILD_DIR=... -DPREFIX=... -DWORK=... -DLIBDIR=lib -DCC=cc "-DCHECKS=a|a.c;b|b.c"
#         -P InstallCheck.cmake
foreach(var BUILD_DIR PREFIX WORK LIBDIR CC CHECKS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "InstallCheck.cmake needs -D${var}=...")
  endif()
endforeach()

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${PREFIX} ${WORK})
run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})

foreach(check ${CHECKS})
  string(REPLACE "|" ";" parts "${check}")
  list(GET parts 0 lib)
  list(GET parts 1 consumer)

  # find_package(<lib>) in a project of its own.
  set(src ${WORK}/${lib}-cmake)
  file(MAKE_DIRECTORY ${src})
  file(WRITE ${src}/CMakeLists.txt
    "cmake_minimum_required(VERSION 3.25)\n"
    "project(${lib}_consumer C)\n"
    "find_package(${lib} REQUIRED)\n"
    "add_executable(consumer \"${consumer}\")\n"
    "target_link_libraries(consumer PRIVATE ${lib}::${lib})\n")
  run("${lib}: configure with find_package" ${CMAKE_COMMAND} -S ${src} -B ${src}/build
      -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_C_COMPILER=${CC})
  run("${lib}: build with find_package" ${CMAKE_COMMAND} --build ${src}/build)
  run("${lib}: run the find_package consumer" ${src}/build/consumer)
  message(STATUS "${lib} via find_package: ${last_output}")

  # pkg-config --cflags --libs <lib>, from the installed .pc file.
  set(ENV{PKG_CONFIG_PATH} ${PREFIX}/${LIBDIR}/pkgconfig)
  run("${lib}: pkg-config" pkg-config --cflags --libs ${lib})
  string(STRIP "${last_output}" flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(exe ${WORK}/${lib}-pkgconfig)
  run("${lib}: build with pkg-config" ${CC} ${consumer} ${flags} -Wl,-rpath,${PREFIX}/${LIBDIR}
      -o ${exe})
  run("${lib}: run the pkg-config consumer" ${exe})
  message(STATUS "${lib} via pkg-config: ${last_output}")
endforeach()
