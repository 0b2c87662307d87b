# Each room shows the compiler only its own headers. A room's include root is
# a folder in the build tree holding one link, named as the room's include
# prefix, to the room's source folder: build/rooms/scope/scope -> src/scope.
# A target sees a room's headers only when it links that room's library (or
# one that links it), so an include from a room it may not use ("scope/...",
# as "..." or <...>) is "No such file or directory" in the normal build. The
# test room_includes (tests/layering/check_rooms.py) names the arrow that is
# not allowed.
#
#   voltlink_room_include(<target> <PUBLIC|INTERFACE> <source folder>)
function(voltlink_room_include target scope folder)
  get_filename_component(folder "${folder}" ABSOLUTE)
  get_filename_component(prefix "${folder}" NAME)
  set(root "${PROJECT_BINARY_DIR}/rooms/${prefix}")
  if(NOT IS_SYMLINK "${root}/${prefix}")
    file(MAKE_DIRECTORY "${root}")
    file(CREATE_LINK "${folder}" "${root}/${prefix}" SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} "${root}")
endfunction()

# A chosen set of a room's headers under an include root of their own, for
# targets that may use those headers but not the room (the host interface's
# declarations for the programs that load the plug-in):
#   voltlink_room_headers(<target> <PUBLIC|INTERFACE> <root name> <base folder> <header>...)
# where each header is a path below the base folder, as it is included.
function(voltlink_room_headers target scope name base)
  set(root "${PROJECT_BINARY_DIR}/rooms/${name}")
  foreach(header ${ARGN})
    if(NOT IS_SYMLINK "${root}/${header}")
      get_filename_component(dir "${root}/${header}" DIRECTORY)
      file(MAKE_DIRECTORY "${dir}")
      file(CREATE_LINK "${base}/${header}" "${root}/${header}" SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} ${scope} "${root}")
endfunction()

# Every header of a room compiled alone, seeing only what the room's library
# sees: a header that includes from a room above fails here even when no
# source of its own room includes it, and a header-only room (protocol,
# host_records) is held to its arrows too. New headers are picked up when the
# build reconfigures.
#   voltlink_room_headers_alone(<room library> <source folder>)
function(voltlink_room_headers_alone room folder)
  get_filename_component(folder "${folder}" ABSOLUTE)
  get_filename_component(prefix "${folder}" NAME)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE "${folder}" "${folder}/*.h")
  set(sources "")
  foreach(header ${headers})
    # The other OS's implementation headers are not this build's.
    if(WIN32 AND header MATCHES "^posix/" OR NOT WIN32 AND header MATCHES "^win32/")
      continue()
    endif()
    string(MAKE_C_IDENTIFIER "${header}" stem)
    set(source "${PROJECT_BINARY_DIR}/rooms_alone/${prefix}/${stem}.cpp")
    file(CONFIGURE OUTPUT "${source}" CONTENT "#include \"${prefix}/${header}\"\n")
    list(APPEND sources "${source}")
  endforeach()
  add_library(${room}_headers_alone OBJECT ${sources})
  target_link_libraries(${room}_headers_alone PRIVATE ${room} voltlink_warnings)
endfunction()
