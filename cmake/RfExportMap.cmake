# rf_export_map(<target> <header>): links the shared library <target> with a version script
# that keeps only the functions <header> declares with its export macro (XXX_API) global.
# -fvisibility=hidden leaves the standard library's template instantiations visible; the
# script makes them local too, so only the exports remain.
function(rf_export_map target header)
  file(READ ${header} text)
  string(REGEX MATCHALL "\n[A-Z]+_API [^\n;(]*[ *]([A-Za-z_][A-Za-z0-9_]*)[ ]*\\(" decls "${text}")
  set(names "")
  foreach(d ${decls})
    string(REGEX REPLACE ".*[ *]([A-Za-z_][A-Za-z0-9_]*)[ ]*\\($" "\\1" name "${d}")
    string(APPEND names "    ${name};\n")
  endforeach()
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  file(WRITE ${map} "{\n  global:\n${names}  local:\n    *;\n};\n")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
  target_link_options(${target} PRIVATE -Wl,--version-script=${map})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()
