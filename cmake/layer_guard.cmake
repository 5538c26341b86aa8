# A directory of stand-ins for the headers the core must not use: each one
# stops the compile with an #error naming the rule. The core compiles with it
# first on its include path, so it cannot see Asio, ngtcp2, GnuTLS, libedit,
# libpng or the client libraries even though they sit in the system's
# include directory. The include check (check_layers.cmake) says the same
# before anything compiles; this makes the compiler agree.
#
# The core's tests get a second directory without the libpng stand-ins: they
# may write their PNG fixtures with libpng itself, apart from the reader and
# writer under test.
set(SKARVELONS_LAYER_GUARD_DIR ${CMAKE_BINARY_DIR}/layer_guard)
set(SKARVELONS_TEST_LAYER_GUARD_DIR ${CMAKE_BINARY_DIR}/layer_guard_tests)
find_path(_guard_system_include asio.hpp)

function(_skarvelons_layer_guard dir what)
  if(NOT _guard_system_include)
    return()
  endif()
  set(_roots "")
  foreach(_pattern IN LISTS ARGN)
    file(GLOB_RECURSE _found RELATIVE ${_guard_system_include} ${_guard_system_include}/${_pattern})
    list(APPEND _roots ${_found})
  endforeach()
  foreach(_header IN LISTS _roots)
    set(_stand_in ${dir}/${_header})
    if(NOT EXISTS ${_stand_in})
      file(WRITE ${_stand_in}
        "#error \"<${_header}> is not for ${what}: cmake/layers.cmake says which library wraps it\"\n")
    endif()
  endforeach()
endfunction()

set(_guard_not_png asio.hpp asio/* gnutls/* ngtcp2/* histedit.h editline/* SDL2/* GL/* epoxy/* imgui/* AL/*)
_skarvelons_layer_guard(${SKARVELONS_LAYER_GUARD_DIR} "the core" ${_guard_not_png} png.h pngconf.h pnglibconf.h)
_skarvelons_layer_guard(${SKARVELONS_TEST_LAYER_GUARD_DIR} "the core's tests" ${_guard_not_png})
