# Steps shared by the install and package checks (InstallCheck.cmake, PackageCheck.cmake), run
# in script mode on an installed tree: a prefix holding lib/, bin/, include/ ...

# run(<what> <command>...): runs the command, fails with its output when it fails; its standard
# output is left in last_output.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

# For every "<library>|<consumer.c>" of checks: builds the consumer against the library
# installed in prefix twice, with find_package(<library>) and with pkg-config --cflags --libs
# <library>, in folders under work, and runs both builds.
function(rf_check_consumers prefix libdir work cc checks)
  foreach(check ${checks})
    string(REPLACE "|" ";" parts "${check}")
    list(GET parts 0 lib)
    list(GET parts 1 consumer)

    # find_package(<lib>) in a project of its own.
    set(src ${work}/${lib}-cmake)
    file(MAKE_DIRECTORY ${src})
    file(WRITE ${src}/CMakeLists.txt
      "cmake_minimum_required(VERSION 3.25)\n"
      "project(${lib}_consumer C)\n"
      "find_package(${lib} REQUIRED)\n"
      "add_executable(consumer \"${consumer}\")\n"
      "target_link_libraries(consumer PRIVATE ${lib}::${lib})\n")
    run("${lib}: configure with find_package" ${CMAKE_COMMAND} -S ${src} -B ${src}/build
        -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${cc})
    run("${lib}: build with find_package" ${CMAKE_COMMAND} --build ${src}/build)
    run("${lib}: run the find_package consumer" ${src}/build/consumer)
    message(STATUS "${lib} via find_package: ${last_output}")

    # pkg-config --cflags --libs <lib>, from the installed .pc file.
    set(ENV{PKG_CONFIG_PATH} ${prefix}/${libdir}/pkgconfig)
    run("${lib}: pkg-config" pkg-config --cflags --libs ${lib})
    string(STRIP "${last_output}" flags)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    set(exe ${work}/${lib}-pkgconfig)
    run("${lib}: build with pkg-config" ${cc} ${consumer} ${flags}
        -Wl,-rpath,${prefix}/${libdir} -o ${exe})
    run("${lib}: run the pkg-config consumer" ${exe})
    message(STATUS "${lib} via pkg-config: ${last_output}")
  endforeach()
endfunction()

# Every program of programs, installed in prefix/bindir, answers --help and --version from there
# on its own RUNPATH (no library search path), and has its man page in prefix/mandir/man1 when
# man_pages is true.
function(rf_check_programs prefix bindir mandir man_pages programs)
  unset(ENV{LD_LIBRARY_PATH})
  foreach(program ${programs})
    run("${program} --help from ${prefix}" ${prefix}/${bindir}/${program} --help)
    run("${program} --version from ${prefix}" ${prefix}/${bindir}/${program} --version)
    string(REGEX REPLACE "\n.*" "" first_line "${last_output}")
    message(STATUS "${program}: ${first_line}")
    if(man_pages AND NOT EXISTS ${prefix}/${mandir}/man1/${program}.1)
      message(FATAL_ERROR "${program}: no man page at ${prefix}/${mandir}/man1/${program}.1")
    endif()
  endforeach()
endfunction()
