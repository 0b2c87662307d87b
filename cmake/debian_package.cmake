# What a Linux user installs: `cpack -G DEB` in a native build tree makes
# voltlink_<version>_<arch>.deb with the capture tool, the native library it
# loads, the device emulator and their manual pages (made by help2man from
# each program's --help and --version). The capture tool and the library sit
# side by side in lib/voltlink/, as the tool finds its library beside its own
# file; bin/ holds a link to the tool and the emulator itself.
include(GNUInstallDirs)
set(_package_dir "lib/voltlink")
set(_man_dir "${PROJECT_BINARY_DIR}/generated/man")

find_program(VOLTLINK_HELP2MAN help2man)
if(NOT VOLTLINK_HELP2MAN)
  message(WARNING "help2man not found (bash scripts/setup installs it): the package has no manual pages")
else()
  set(_pages)
  set(_name_voltlink-capture "capture a Bus Pirate's voltages through the voltlink plug-in")
  set(_name_voltlink-emulator "play a Bus Pirate on a pty, to try voltlink without hardware")
  foreach(tool voltlink-capture voltlink-emulator)
    set(_page "${_man_dir}/${tool}.1")
    add_custom_command(
      OUTPUT "${_page}.gz"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${_man_dir}"
      COMMAND "${VOLTLINK_HELP2MAN}" --no-info --section 1 --source "voltlink ${PROJECT_VERSION}"
              --name "${_name_${tool}}"
              --output "${_page}" "$<TARGET_FILE:${tool}>"
      # -n: no time stamp, so a rebuild makes the same bytes.
      COMMAND gzip -9nf "${_page}"
      DEPENDS ${tool}
      COMMENT "Writing the manual page of ${tool}"
      VERBATIM)
    list(APPEND _pages "${_page}.gz")
  endforeach()
  add_custom_target(voltlink_man_pages ALL DEPENDS ${_pages})
  install(FILES ${_pages} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT voltlink)
endif()

install(TARGETS voltlink LIBRARY DESTINATION "${_package_dir}" COMPONENT voltlink)
install(TARGETS voltlink-capture RUNTIME DESTINATION "${_package_dir}" COMPONENT voltlink)
install(TARGETS voltlink-emulator RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT voltlink)
# A relative link, so the package works wherever it is unpacked.
file(CREATE_LINK "../${_package_dir}/voltlink-capture" "${PROJECT_BINARY_DIR}/generated/voltlink-capture"
     SYMBOLIC)
install(FILES "${PROJECT_BINARY_DIR}/generated/voltlink-capture" DESTINATION "${CMAKE_INSTALL_BINDIR}"
        COMPONENT voltlink)

set(CPACK_GENERATOR DEB)
set(CPACK_COMPONENTS_ALL voltlink)
set(CPACK_PACKAGE_NAME voltlink)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "voltlink developers <voltlink@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Bus Pirate oscilloscope capture tool, plug-in library and emulator")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "voltlink-capture loads the voltlink plug-in (the native build of the\n"
    " Wavedeck plug-in) as the host does and captures a Bus Pirate's voltage\n"
    " samples to CSV, sigrok session files or a live page in the browser;\n"
    " voltlink-emulator plays a Bus Pirate on a pty.")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
