# Installs a library with its public header, a CMake package config (find_package(<name>))
# and a pkg-config file (pkg-config --cflags --libs <name>): the shared object in component
# runtime, the rest in dev (the Debian packages, packaging/). CONSUMER names a small C program
# that the install.check test builds against the installed library both ways and runs (it
# must exit 0).
include(CMakePackageConfigHelpers)

function(rf_install_library target)
  cmake_parse_arguments(ARG "" "DESCRIPTION;CONSUMER" "HEADERS;REQUIRES;PC_REQUIRES" ${ARGN})
  if(ARG_CONSUMER)
    set_property(GLOBAL APPEND PROPERTY RF_INSTALL_CHECKS "${target}|${ARG_CONSUMER}")
  endif()
  install(TARGETS ${target} EXPORT ${target}Targets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
          INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(FILES ${ARG_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
  install(EXPORT ${target}Targets NAMESPACE ${target}::
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${target} COMPONENT dev)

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
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${target} COMPONENT dev)

  # The .pc file finds its prefix from its own location, so an installed tree can move.
  file(RELATIVE_PATH RF_PC_PREFIX_REL "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
  string(REGEX REPLACE "/$" "" RF_PC_PREFIX_REL "${RF_PC_PREFIX_REL}")
  set(RF_PC_DESCRIPTION "${ARG_DESCRIPTION}")
  string(JOIN " " RF_PC_REQUIRES ${ARG_PC_REQUIRES})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/library.pc.in
                 ${CMAKE_CURRENT_BINARY_DIR}/${target}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${target}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
endfunction()

# Installs a program (component tools) that starts from any prefix without LD_LIBRARY_PATH: its
# RUNPATH points from the program's folder to the libraries' ($ORIGIN/../lib). Its man page is
# made from --help and --version by help2man when that is installed (not in cross builds,
# whose programs cannot run here). The install.check test runs the installed program's --help.
#   rf_install_program(<target> <one-line description for the man page's NAME>)
find_program(RF_HELP2MAN help2man)
function(rf_install_program target description)
  file(RELATIVE_PATH to_libs "/${CMAKE_INSTALL_BINDIR}" "/${CMAKE_INSTALL_LIBDIR}")
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${to_libs}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  set_property(GLOBAL APPEND PROPERTY RF_INSTALLED_PROGRAMS ${target})
  if(RF_HELP2MAN AND NOT CMAKE_CROSSCOMPILING)
    set(page ${CMAKE_BINARY_DIR}/man/${target}.1)
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${RF_HELP2MAN} --no-info --section=1 "--name=${description}"
              --output=${page} $<TARGET_FILE:${target}>
      DEPENDS ${target}
      COMMENT "Man page of ${target} (help2man)"
      VERBATIM)
    add_custom_target(${target}_man ALL DEPENDS ${page})
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
  endif()
endfunction()
