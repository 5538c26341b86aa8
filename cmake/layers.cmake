# The libraries, in order, and the top-level folders of src/ that make each.
# A file may include headers of its own library and of those before it; the
# top-level folder alone decides (sources.cmake sorts the sources by it,
# check_layers.cmake checks the includes by it).
#
#   png     the PNG reader and writer, the one user of libpng
#   core    the shared simulation (world, blocks), the game server's rules,
#           the wire records, the logger, the command line, small utilities:
#           the standard library, fmt and png only
#   net     what waits on the async runtime: QUIC/TLS, sockets, streams,
#           discovery, the server process and its console
#   client  the window, rendering, GUI, sound, and the command-line modes
#           that start the client or the server
set(SKARVELONS_PNG_DIRS png)
set(SKARVELONS_CORE_DIRS utils log cli world blocks wire rules)
set(SKARVELONS_NET_DIRS net)
set(SKARVELONS_CLIENT_DIRS client modes)

# Sets `out` to png, core, net or client for a path relative to src/. A file
# directly in src/ (build_info.hpp) is core; a folder not listed is an error.
function(skarvelons_layer_of rel out)
  string(FIND "${rel}" "/" _slash)
  if(_slash EQUAL -1)
    set(${out} core PARENT_SCOPE)
    return()
  endif()
  string(SUBSTRING "${rel}" 0 ${_slash} _top)
  foreach(_layer PNG CORE NET CLIENT)
    if(_top IN_LIST SKARVELONS_${_layer}_DIRS)
      string(TOLOWER ${_layer} _kind)
      set(${out} ${_kind} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "src/${_top}/ belongs to no library: list it in cmake/layers.cmake")
endfunction()
