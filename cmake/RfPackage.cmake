# Installs a library with its public header, a CMake package config (find_package(<name>))
# and a pkg-config file (pkg-config --cflags --libs <name>). CONSUMER names a small C program
# that the install.check test builds against the installed library both ways and runs (it
# must exit 0).
include(CMakePackageConfigHelpers)

function(rf_install_library target)
  cmake_parse_arguments(ARG "" "DESCRIPTION;CONSUMER" "HEADERS;REQUIRES;PC_REQUIRES" ${ARGN})
  if(ARG_CONSUMER)
    set_property(GLOBAL APPEND PROPERTY RF_INSTALL_CHECKS "${target}|${ARG_CONSUMER}")
  endif()
  install(TARGETS ${target} EXPORT ${target}Targets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
          INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(FILES ${ARG_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(EXPORT ${target}Targets NAMESPACE ${target}::
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${target})

  set(RF_PKG_NAME ${target})
  set(RF_PKG_REQUIRES "")
  foreach(dep ${ARG_REQUIRES})
    string(APPEND RF_PKG_REQUIRES "find_dependency(${dep})\n")
  endforeach()
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/PackageConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/${target}Config.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${target})
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/${target}ConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${target}Config.cmake
                ${CMAKE_CURRENT_BINARY_DIR}/${target}ConfigVersion.cmake
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${target})

  # The .pc file finds its prefix from its own location, so an installed tree can move.
  file(RELATIVE_PATH RF_PC_PREFIX_REL "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
  string(REGEX REPLACE "/$" "" RF_PC_PREFIX_REL "${RF_PC_PREFIX_REL}")
  set(RF_PC_DESCRIPTION "${ARG_DESCRIPTION}")
  string(JOIN " " RF_PC_REQUIRES ${ARG_PC_REQUIRES})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/library.pc.in
                 ${CMAKE_CURRENT_BINARY_DIR}/${target}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${target}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()
