cmake_minimum_required(VERSION 3.25)
# Makes the Debian packages of the build tree BUILD_DIR (cpack -G DEB), unpacks each with
# dpkg-deb -x into WORK/root and checks the unpacked /usr there: a C consumer of every library
# of CHECKS built with find_package and with pkg-config and run; the programs of PROGRAMS
# started from it (--help, --version, man pages, and real work); the udev rules naming the
# board and the sensor vendor VENDOR; a power-sensor session (SENSOR_CHECK) on the installed
# sample registry store with the simulated bench. Run by the package.deb test:
#   cmake -DBUILD_DIR=... -DWORK=... -DLIBDIR=lib -DBINDIR=bin -DMANDIR=share/man
#         -DMAN_PAGES=1 -DCC=cc "-DCHECKS=a|a.c" "-DPROGRAMS=p;q" -DSENSOR_CHECK=x.c
#         -DVENDOR=1209 -P PackageCheck.cmake
foreach(var BUILD_DIR WORK LIBDIR BINDIR MANDIR MAN_PAGES CC CHECKS PROGRAMS SENSOR_CHECK VENDOR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "PackageCheck.cmake needs -D${var}=...")
  endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/ConsumerChecks.cmake)
get_filename_component(cmake_bin ${CMAKE_COMMAND} DIRECTORY)

file(REMOVE_RECURSE ${WORK})
run("cpack -G DEB" ${cmake_bin}/cpack -G DEB --config ${BUILD_DIR}/CPackConfig.cmake
    -B ${WORK}/debs)
file(GLOB debs ${WORK}/debs/*.deb)
set(root ${WORK}/root)
set(names "")
foreach(deb ${debs})
  run("dpkg-deb -x ${deb}" dpkg-deb -x ${deb} ${root})
  run("dpkg-deb -f ${deb}" dpkg-deb -f ${deb} Package Version Depends)
  string(REGEX MATCH "Package: ([^\n]*)" _ "${last_output}")
  set(name ${CMAKE_MATCH_1})
  list(APPEND names ${name})
  string(REPLACE "\n" "; " fields "${last_output}")
  message(STATUS "${fields}")
  if(NOT name STREQUAL "librfcore2" AND NOT last_output MATCHES "Depends: [^\n]*librfcore2 \\(= ")
    message(FATAL_ERROR "${name} does not depend on its own version of librfcore2")
  endif()
endforeach()
list(SORT names)
if(NOT names STREQUAL "librfcore-dev;librfcore2;rfcore-tools")
  message(FATAL_ERROR "packages made: '${names}', not librfcore2, librfcore-dev, rfcore-tools")
endif()

set(prefix ${root}/usr)
rf_check_consumers(${prefix} ${LIBDIR} ${WORK}/consumers ${CC} "${CHECKS}")
rf_check_programs(${prefix} ${BINDIR} ${MANDIR} ${MAN_PAGES} "${PROGRAMS}")

# The tools at work.
set(bin ${prefix}/${BINDIR})
run("dspvec generate" ${bin}/dspvec generate cexp -n 1024 -f 0.125 -o ${WORK}/tone.bin)
run("dspvec convert" ${bin}/dspvec convert -t summary ${WORK}/tone.bin)
if(NOT last_output MATCHES "1024")
  message(FATAL_ERROR "dspvec convert -t summary: unexpected output\n${last_output}")
endif()
run("rf_demo" ${bin}/rf_demo --points 4096)
run("rf_sweep_demo" ${bin}/rf_sweep_demo --sweeps 1 --check 0.45 --csv - --png -)

# The system files.
file(READ ${prefix}/lib/udev/rules.d/60-rfcore.rules rules)
foreach(want "\"04b4\", ATTR{idProduct}==\"8613\"" "\"04b4\", ATTR{idProduct}==\"1004\""
        "ATTR{idVendor}==\"${VENDOR}\", MODE=\"0660\", GROUP=\"plugdev\"")
  string(FIND "${rules}" "${want}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "60-rfcore.rules lacks ${want}")
  endif()
endforeach()

# A sensor session on the sample store, built against the unpacked libmorvane.
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
run("pkg-config morvane" pkg-config --cflags --libs morvane)
string(STRIP "${last_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run("build the sensor session" ${CC} ${SENSOR_CHECK} ${flags} -Wl,-rpath,${prefix}/${LIBDIR}
    -o ${WORK}/sensor_check)
set(ENV{RF_REGISTRY} ${prefix}/share/rfcore/registry.sample)
set(ENV{RF_USB_BACKEND} sim:sensor)
unset(ENV{RF_SENSOR_VENDOR_ID})
run("the sensor session on the sample registry store" ${WORK}/sensor_check)
message(STATUS "sensor on the sample store: ${last_output}")
