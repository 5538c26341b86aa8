# Sources are found by globbing; the library a file belongs to is decided by
# its directory. Add a directory to a list below when a new module needs the
# net or client libraries.
file(GLOB_RECURSE _all_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.cpp)
list(REMOVE_ITEM _all_sources ${CMAKE_SOURCE_DIR}/src/main.cpp)

# Directories (or single files, relative to src/) that link ngtcp2, GnuTLS,
# sockets or libedit.
set(SKARVELONS_NET_DIRS
  net/utils
  net/klev/conn
  net/message_stream/networked
  net/server/endpoint
  net/server/console
  net/server/run.cpp
  net/lan_discovery
  net/client
  net/info/request
  net/discovery/request
)
# Directories whose files link SDL2, OpenGL, ImGui or OpenAL.
# modes: the dispatcher starts the graphical client as well as the server.
set(SKARVELONS_CLIENT_DIRS
  modes
  game
  playing
  gui
  ombrivex
  platform
)

set(SKARVELONS_CORE_SOURCES "")
set(SKARVELONS_NET_SOURCES "")
set(SKARVELONS_CLIENT_SOURCES "")
foreach(_src IN LISTS _all_sources)
  file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR}/src ${_src})
  set(_kind core)
  foreach(_dir IN LISTS SKARVELONS_NET_DIRS)
    if(_rel MATCHES "^${_dir}(/|$)")
      set(_kind net)
    endif()
  endforeach()
  foreach(_dir IN LISTS SKARVELONS_CLIENT_DIRS)
    if(_rel MATCHES "^${_dir}/")
      set(_kind client)
    endif()
  endforeach()
  if(_kind STREQUAL "net")
    list(APPEND SKARVELONS_NET_SOURCES ${_src})
  elseif(_kind STREQUAL "client")
    list(APPEND SKARVELONS_CLIENT_SOURCES ${_src})
  else()
    list(APPEND SKARVELONS_CORE_SOURCES ${_src})
  endif()
endforeach()

# Each library needs at least one source to be a real archive.
foreach(_lib CORE NET CLIENT)
  if(NOT SKARVELONS_${_lib}_SOURCES)
    string(TOLOWER ${_lib} _l)
    set(_stub ${CMAKE_BINARY_DIR}/generated/stub_${_l}.cpp)
    file(WRITE ${_stub} "// empty library placeholder\n")
    set(SKARVELONS_${_lib}_SOURCES ${_stub})
  endif()
endforeach()
