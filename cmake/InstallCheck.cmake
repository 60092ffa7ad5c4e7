cmake_minimum_required(VERSION 3.25)
# Installs the build tree BUILD_DIR into PREFIX and checks the installed tree: for every
# "<library>|<consumer.c>" in CHECKS the consumer is built against the installed library with
# find_package and with pkg-config and run; every program of PROGRAMS (in PREFIX/BINDIR)
# answers --help and --version from there with no library search path and has its man page
# when MAN_PAGES is true; every file of FILES (relative to PREFIX) is installed. Fails at the
# first step that fails (ConsumerChecks.cmake). Run by the install.check test:
#   cmake -DBUILD_DIR=... -DPREFIX=... -DWORK=... -DLIBDIR=lib -DCC=cc "-DCHECKS=a|a.c;b|b.c"
#         -DBINDIR=bin -DMANDIR=share/man -DMAN_PAGES=1 "-DPROGRAMS=p;q" "-DFILES=f;g"
#         -P InstallCheck.cmake
foreach(var BUILD_DIR PREFIX WORK LIBDIR CC CHECKS BINDIR MANDIR MAN_PAGES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "InstallCheck.cmake needs -D${var}=...")
  endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/ConsumerChecks.cmake)

file(REMOVE_RECURSE ${PREFIX} ${WORK})
run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})
rf_check_consumers(${PREFIX} ${LIBDIR} ${WORK} ${CC} "${CHECKS}")
rf_check_programs(${PREFIX} ${BINDIR} ${MANDIR} ${MAN_PAGES} "${PROGRAMS}")
foreach(file ${FILES})
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${PREFIX}/${file}")
  endif()
endforeach()
