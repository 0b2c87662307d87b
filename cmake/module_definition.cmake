# voltlink.def, the DLL's exported names and ordinals, made from the export
# list (src/host_interface/export_list.h) at build time:
#   voltlink_module_definition(<output .def>)
# The compiler's preprocessor expands the list into rows (def_rows.cpp); this
# file, run as a script, turns the rows into the .def: each stdcall export as
# "name" and "name@argBytes" at two consecutive ordinals, the cdecl one by its
# plain name, ordinals from 1 in the list's order.
#
# Why the preprocessor and not a small generator program: the .def is needed
# to link the DLL in the cross build, where a program built for the target
# cannot run without Wine, and a host-built generator would need a second
# (native) toolchain inside the Win32 tree. The cross compiler's own
# preprocessor reads export_list.h exactly as the DLL's code does, so the rows
# cannot drift from the declarations; the regular expressions below only read
# the four plain fields of each expanded row, and a unit test compares the
# written .def with the compiled list.
if(CMAKE_SCRIPT_MODE_FILE)
  # A script sets no policies of its own: without this every list(GET) below
  # warns about CMP0007 once a row, some sixty lines of noise a build.
  cmake_minimum_required(VERSION 3.25)
  file(READ "${ROWS}" text)
  string(REGEX MATCHALL "VOLTLINK_DEF_ROW" marks "${text}")
  # A row ends with its argBytes, a plain number ("2+2" is no row).
  string(REGEX MATCHALL "VOLTLINK_DEF_ROW[ \t\r\n]+[A-Z]+[ \t\r\n]+[A-Za-z_][A-Za-z_0-9]*[ \t\r\n]+[0-9]+([ \t\r\n]|$)"
         rows "${text}")
  list(LENGTH marks expected)
  list(LENGTH rows found)
  if(found EQUAL 0 OR NOT found EQUAL expected)
    message(FATAL_ERROR "export_list.h: ${found} of ${expected} export rows read as "
                        "(ret, conv, name, argBytes, ...); fix the row that is not")
  endif()
  set(def "LIBRARY voltlink.dll\nEXPORTS\n")
  set(ordinal 0)
  foreach(row ${rows})
    string(REGEX REPLACE "[ \t\r\n]+" ";" fields "${row}")
    list(GET fields 1 conv)
    list(GET fields 2 name)
    list(GET fields 3 bytes)
    math(EXPR ordinal "${ordinal} + 1")
    string(APPEND def "  ${name} @${ordinal}\n")
    if(conv STREQUAL "STDCALL")
      math(EXPR ordinal "${ordinal} + 1")
      string(APPEND def "  ${name}@${bytes} @${ordinal}\n")
    elseif(NOT conv STREQUAL "CDECL")
      message(FATAL_ERROR "export_list.h: ${name} has convention ${conv}, not STDCALL or CDECL")
    endif()
  endforeach()
  file(WRITE "${OUT}" "${def}")
  return()
endif()

set(_voltlink_module_definition_script "${CMAKE_CURRENT_LIST_FILE}")
function(voltlink_module_definition out)
  set(src "${PROJECT_SOURCE_DIR}/src")
  set(rows "${out}.rows")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND "${CMAKE_CXX_COMPILER}" -E -P -x c++ "-I${src}" "${src}/host_interface/def_rows.cpp"
            -o "${rows}"
    COMMAND "${CMAKE_COMMAND}" "-DROWS=${rows}" "-DOUT=${out}"
            -P "${_voltlink_module_definition_script}"
    DEPENDS "${src}/host_interface/def_rows.cpp" "${src}/host_interface/export_list.h"
            "${_voltlink_module_definition_script}"
    COMMENT "Writing voltlink.def from the export list"
    VERBATIM)
endfunction()
