# The install.check test: installs the build into a prefix under the build tree, builds each
# library's consumer program against it with find_package and with pkg-config, and runs every
# installed program's --help and --version from the prefix (see InstallCheck.cmake). Libraries
# join with rf_install_library(... CONSUMER <file.c>), programs with rf_install_program, other
# installed files (relative to the prefix) with the global property RF_INSTALLED_FILES.
# Included at the end of the top-level CMakeLists, after every library has registered.
get_property(rf_install_checks GLOBAL PROPERTY RF_INSTALL_CHECKS)
get_property(rf_installed_programs GLOBAL PROPERTY RF_INSTALLED_PROGRAMS)
get_property(rf_installed_files GLOBAL PROPERTY RF_INSTALLED_FILES)
# Sanitizer-built libraries need their runtime loaded first; plain consumers cannot load them.
# A cross build's consumers would run on another CPU.
if(RF_BUILD_TESTS AND rf_install_checks AND NOT RF_SANITIZE AND NOT RF_TSAN
   AND NOT CMAKE_CROSSCOMPILING)
  find_program(RF_PKG_CONFIG pkg-config)
  if(RF_PKG_CONFIG)
    add_test(NAME install.check
      COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
              -DPREFIX=${CMAKE_BINARY_DIR}/install-check/prefix
              -DWORK=${CMAKE_BINARY_DIR}/install-check/work
              -DLIBDIR=${CMAKE_INSTALL_LIBDIR} -DCC=${CMAKE_C_COMPILER}
              "-DCHECKS=${rf_install_checks}" "-DPROGRAMS=${rf_installed_programs}"
              -DBINDIR=${CMAKE_INSTALL_BINDIR} -DMANDIR=${CMAKE_INSTALL_MANDIR}
              -DMAN_PAGES=$<BOOL:${RF_HELP2MAN}> "-DFILES=${rf_installed_files}"
              -P ${PROJECT_SOURCE_DIR}/cmake/InstallCheck.cmake)
    set_tests_properties(install.check PROPERTIES LABELS install TIMEOUT 300
      RESOURCE_LOCK install-check)
  else()
    message(STATUS "pkg-config not found: the install check is not run")
  endif()
endif()
