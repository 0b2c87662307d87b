# libzip for the Win32 capture tool's sigrok session files, with the zlib it
# needs: Debian's source packages (fetched into .cache/ by scripts/setup),
# cross-built by their own CMake with this tree's toolchain, once per build
# tree, into build/win32/third_party/ (a few seconds). Only the deflate codec:
# no crypto, bzip2, lzma or zstd, no tools or tests.
set(_zip_prefix "${PROJECT_BINARY_DIR}/third_party")
foreach(_name zlib libzip)
  file(GLOB _roots LIST_DIRECTORIES true "${PROJECT_SOURCE_DIR}/.cache/${_name}-*")
  list(FILTER _roots EXCLUDE REGEX "\\.(tar|dsc|xz|gz|bz2)$")
  if(NOT _roots)
    message(FATAL_ERROR "${_name} source not found under .cache/: run scripts/setup first")
  endif()
  list(GET _roots 0 _root_${_name})
endforeach()

function(_voltlink_cross_build what source)
  set(_build "${_zip_prefix}/build-${what}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${source}" -B "${_build}" -G "${CMAKE_GENERATOR}"
            "-DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}" -DCMAKE_BUILD_TYPE=Release
            "-DCMAKE_INSTALL_PREFIX=${_zip_prefix}" -Wno-dev ${ARGN}
    OUTPUT_QUIET ERROR_VARIABLE _err RESULT_VARIABLE _rc)
  if(_rc EQUAL 0)
    execute_process(COMMAND "${CMAKE_COMMAND}" --build "${_build}" ${_VOLTLINK_TARGET}
                    OUTPUT_QUIET ERROR_VARIABLE _err RESULT_VARIABLE _rc)
  endif()
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "cross-building ${what} failed:\n${_err}")
  endif()
endfunction()

if(NOT EXISTS "${_zip_prefix}/lib/libzip.a")
  message(STATUS "Cross-building zlib and libzip for the Win32 capture tool")
  # zlib: the static library alone (the DLL's resource file is not in
  # Debian's source), installed by hand under the name libzip looks for.
  set(_VOLTLINK_TARGET --target zlibstatic)
  _voltlink_cross_build(zlib "${_root_zlib}")
  file(COPY "${_root_zlib}/zlib.h" "${_zip_prefix}/build-zlib/zconf.h"
       DESTINATION "${_zip_prefix}/include")
  file(MAKE_DIRECTORY "${_zip_prefix}/lib")
  file(COPY_FILE "${_zip_prefix}/build-zlib/libzlibstatic.a" "${_zip_prefix}/lib/libz.a")
  set(_VOLTLINK_TARGET --target install)
  _voltlink_cross_build(libzip "${_root_libzip}" -DBUILD_SHARED_LIBS=OFF
    -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF
    -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
    "-DZLIB_INCLUDE_DIR=${_zip_prefix}/include" "-DZLIB_LIBRARY=${_zip_prefix}/lib/libz.a")
endif()

add_library(voltlink_zlib STATIC IMPORTED)
set_target_properties(voltlink_zlib PROPERTIES IMPORTED_LOCATION "${_zip_prefix}/lib/libz.a")
add_library(voltlink_libzip STATIC IMPORTED)
set_target_properties(voltlink_libzip PROPERTIES
  IMPORTED_LOCATION "${_zip_prefix}/lib/libzip.a"
  INTERFACE_INCLUDE_DIRECTORIES "${_zip_prefix}/include"
  # The static library: without ZIP_STATIC its header declares DLL imports.
  INTERFACE_COMPILE_DEFINITIONS ZIP_STATIC
  INTERFACE_LINK_LIBRARIES "voltlink_zlib;advapi32")
