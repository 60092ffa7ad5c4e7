# The exports a public header declares: every function declared with the library's export
# macro (XXX_API) at the start of a line. Used at configure time (RfExports.cmake) and by the
# exports test in script mode (CheckExports.cmake), so both read the header the same way.
function(rf_header_exports header out)
  file(READ ${header} text)
  string(REGEX MATCHALL "\n[A-Z]+_API [^\n;(]*[ *]([A-Za-z_][A-Za-z0-9_]*)[ ]*\\(" decls "${text}")
  set(names "")
  foreach(d ${decls})
    string(REGEX REPLACE ".*[ *]([A-Za-z_][A-Za-z0-9_]*)[ ]*\\($" "\\1" name "${d}")
    list(APPEND names ${name})
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()
