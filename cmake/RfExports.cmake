# Exports exactly what a public header declares with its export macro (XXX_API): a linker
# version script generated from the header keeps everything else local, including the
# instantiations of standard templates over built-in types (std::sort<double *>, ...), which
# the compiler emits with default visibility whatever -fvisibility says.
include(${CMAKE_CURRENT_LIST_DIR}/RfHeaderExports.cmake)

function(rf_export_declared target header)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
  rf_header_exports(${header} declared)
  set(names "")
  foreach(name ${declared})
    string(APPEND names "    ${name};\n")
  endforeach()
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  # Rewritten only when the list changes, so that an unrelated header edit does not relink.
  file(CONFIGURE OUTPUT ${map} CONTENT "{\n  global:\n${names}  local: *;\n};\n" @ONLY)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${map}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()
