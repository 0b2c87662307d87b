# What a Windows user downloads: `cpack` in the win32 build tree makes
# voltlink-<version>-win32.zip with the plug-in, the capture host, an example
# settings file and a plain-text install guide, all in one folder.
configure_file("${PROJECT_SOURCE_DIR}/packaging/INSTALL.txt.in"
               "${PROJECT_BINARY_DIR}/generated/INSTALL.txt" @ONLY)

# Only the files themselves: the DLL's import library is for linkers, not users.
install(PROGRAMS "$<TARGET_FILE:voltlink>" DESTINATION .)
if(TARGET voltlink-capture)
  install(PROGRAMS "$<TARGET_FILE:voltlink-capture>" DESTINATION .)
endif()
install(FILES "${PROJECT_SOURCE_DIR}/packaging/voltlink.cfg"
              "${PROJECT_BINARY_DIR}/generated/INSTALL.txt" DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME voltlink)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Bus Pirate oscilloscope plug-in for Wavedeck")
set(CPACK_PACKAGE_FILE_NAME "voltlink-${PROJECT_VERSION}-win32")
# Unpacking gives one folder named like the archive, not loose files.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
