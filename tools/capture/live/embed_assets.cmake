# Writes OUT, a C++ file defining one char array per asset: the page and its
# script become part of the program. Run by the build (cmake -P) whenever an
# asset changes. Each asset is a raw string literal; the build fails if an
# asset ever holds the literal's closing delimiter.
set(_text "// Generated from tools/capture/live/assets/ by embed_assets.cmake.\n#include \"live/live_assets.h\"\n\nnamespace capture::live {\n")
string(REPLACE "," ";" ASSETS "${ASSETS}")
foreach(_pair IN LISTS ASSETS)
  string(REPLACE "=" ";" _pair "${_pair}")
  list(GET _pair 0 _name)
  list(GET _pair 1 _file)
  file(READ "${_file}" _content)
  string(FIND "${_content}" ")vlasset\"" _clash)
  if(NOT _clash EQUAL -1)
    message(FATAL_ERROR "${_file} holds )vlasset\", which ends the literal it is embedded in")
  endif()
  string(APPEND _text "\nextern const char ${_name}[] = R\"vlasset(${_content})vlasset\";\n")
endforeach()
string(APPEND _text "\n}  // namespace capture::live\n")
file(WRITE "${OUT}.tmp" "${_text}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
