# A directory of stand-ins for the headers the core must not use: each one
# stops the compile with an #error naming the rule. The core compiles with it
# first on its include path, so it cannot see Asio, ngtcp2, GnuTLS, libedit,
# libpng or the client libraries even though they sit in the system's
# include directory. The include check (check_layers.cmake) says the same
# before anything compiles; this makes the compiler agree.
set(SKARVELONS_LAYER_GUARD_DIR ${CMAKE_BINARY_DIR}/layer_guard)
find_path(_guard_system_include asio.hpp)
if(_guard_system_include)
  set(_guard_roots "")
  foreach(_pattern asio.hpp asio/* gnutls/* ngtcp2/* histedit.h editline/* png.h pngconf.h pnglibconf.h
                   SDL2/* GL/* epoxy/* imgui/* AL/*)
    file(GLOB_RECURSE _found RELATIVE ${_guard_system_include} ${_guard_system_include}/${_pattern})
    list(APPEND _guard_roots ${_found})
  endforeach()
  foreach(_header IN LISTS _guard_roots)
    set(_stand_in ${SKARVELONS_LAYER_GUARD_DIR}/${_header})
    if(NOT EXISTS ${_stand_in})
      file(WRITE ${_stand_in}
        "#error \"<${_header}> is not for the core: it belongs to the net or client library (cmake/layers.cmake)\"\n")
    endif()
  endforeach()
endif()
