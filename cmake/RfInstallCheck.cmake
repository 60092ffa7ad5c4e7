# The install.check test: installs the build into a prefix under the build tree and builds
# each library's consumer program against it with find_package and with pkg-config (see
# InstallCheck.cmake). Libraries join with rf_install_library(... CONSUMER <file.c>).
# Included at the end of the top-level CMakeLists, after every library has registered.
get_property(rf_install_checks GLOBAL PROPERTY RF_INSTALL_CHECKS)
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
              "-DCHECKS=${rf_install_checks}"
              -P ${PROJECT_SOURCE_DIR}/cmake/InstallCheck.cmake)
    set_tests_properties(install.check PROPERTIES LABELS install TIMEOUT 300
      RESOURCE_LOCK install-check)
  else()
    message(STATUS "pkg-config not found: the install check is not run")
  endif()
endif()
