# cpp-httplib, the live scope's web server, from the Debian source package
# fetched by scripts/setup into .cache/: its single header is the whole
# library, so the native and the Win32 build compile the same code. (Debian's
# -dev package ships the split form, whose implementation is a native .so.)
file(GLOB _httplib_roots LIST_DIRECTORIES true "${PROJECT_SOURCE_DIR}/.cache/cpp-httplib-*")
list(FILTER _httplib_roots EXCLUDE REGEX "\\.(tar|dsc|xz|gz)$")
if(NOT _httplib_roots)
  message(FATAL_ERROR "cpp-httplib source not found under .cache/: run scripts/setup first")
endif()
list(GET _httplib_roots 0 HTTPLIB_ROOT)
add_library(voltlink_httplib INTERFACE)
target_include_directories(voltlink_httplib SYSTEM INTERFACE "${HTTPLIB_ROOT}")
if(WIN32)
  target_link_libraries(voltlink_httplib INTERFACE ws2_32)
endif()
