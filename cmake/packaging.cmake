# What a Windows user downloads: `cpack` in the win32 build tree makes
# voltlink-<version>-win32.zip with the plug-in, the capture host, an example
# settings file and a plain-text install guide, all in one folder.
configure_file("${PROJECT_SOURCE_DIR}/packaging/INSTALL.txt.in"
               "${PROJECT_BINARY_DIR}/generated/INSTALL-lf.txt" @ONLY)

# The download's text files get Windows line ends: Notepad before Windows 10
# shows a file with bare LF ends as one long line.
function(voltlink_windows_text source destination)
  file(READ "${source}" _text)
  string(REPLACE "\r\n" "\n" _text "${_text}")
  string(REPLACE "\n" "\r\n" _text "${_text}")
  file(WRITE "${destination}" "${_text}")
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
endfunction()
set(_text_dir "${PROJECT_BINARY_DIR}/generated/download")
voltlink_windows_text("${PROJECT_BINARY_DIR}/generated/INSTALL-lf.txt" "${_text_dir}/INSTALL.txt")
voltlink_windows_text("${PROJECT_SOURCE_DIR}/packaging/voltlink.cfg" "${_text_dir}/voltlink.cfg")
# The install guide points to the user's guide (README.txt) for every log line and option:
# the guide as plain text whose lines fit a Notepad window (tables as entries, no pictures).
find_package(Python3 COMPONENTS Interpreter REQUIRED)
execute_process(COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/cmake/guide_to_text.py"
                        "${PROJECT_SOURCE_DIR}/docs/guide.md" "${PROJECT_BINARY_DIR}/generated/README-lf.txt"
                COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${PROJECT_SOURCE_DIR}/cmake/guide_to_text.py")
voltlink_windows_text("${PROJECT_BINARY_DIR}/generated/README-lf.txt" "${_text_dir}/README.txt")
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${PROJECT_SOURCE_DIR}/docs/guide.md")

# Only the files themselves: the DLL's import library is for linkers, not users.
install(PROGRAMS "$<TARGET_FILE:voltlink>" DESTINATION .)
if(TARGET voltlink-capture)
  install(PROGRAMS "$<TARGET_FILE:voltlink-capture>" DESTINATION .)
endif()
install(FILES "${_text_dir}/voltlink.cfg" "${_text_dir}/INSTALL.txt" "${_text_dir}/README.txt"
        DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME voltlink)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Bus Pirate oscilloscope plug-in for Wavedeck")
set(CPACK_PACKAGE_FILE_NAME "voltlink-${PROJECT_VERSION}-win32")
# Unpacking gives one folder named like the archive, not loose files.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
