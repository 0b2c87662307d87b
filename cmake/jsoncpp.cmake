# JsonCpp from the Debian source package fetched by scripts/setup into .cache/.
# Built as a static library for every target so the Win32 DLL carries it inside
# and the native build uses exactly the same code.
file(GLOB _jsoncpp_roots LIST_DIRECTORIES true "${PROJECT_SOURCE_DIR}/.cache/libjsoncpp-*")
list(FILTER _jsoncpp_roots EXCLUDE REGEX "\\.(tar|dsc|xz|gz)")
if(NOT _jsoncpp_roots)
  message(FATAL_ERROR "JsonCpp source not found under .cache/: run scripts/setup first")
endif()
list(GET _jsoncpp_roots 0 JSONCPP_ROOT)
file(GLOB _jsoncpp_sources "${JSONCPP_ROOT}/src/lib_json/*.cpp")
add_library(voltlink_jsoncpp STATIC ${_jsoncpp_sources})
target_include_directories(voltlink_jsoncpp SYSTEM PUBLIC "${JSONCPP_ROOT}/include")
target_include_directories(voltlink_jsoncpp PRIVATE "${JSONCPP_ROOT}/src/lib_json")
set_target_properties(voltlink_jsoncpp PROPERTIES POSITION_INDEPENDENT_CODE ON)
