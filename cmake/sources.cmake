# Sources are found by globbing; the library a file belongs to is decided by
# its directory (cmake/layers.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)

file(GLOB_RECURSE _all_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.cpp)
list(REMOVE_ITEM _all_sources ${CMAKE_SOURCE_DIR}/src/main.cpp)

set(SKARVELONS_PNG_SOURCES "")
set(SKARVELONS_CORE_SOURCES "")
set(SKARVELONS_NET_SOURCES "")
set(SKARVELONS_CLIENT_SOURCES "")
foreach(_src IN LISTS _all_sources)
  file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR}/src ${_src})
  skarvelons_layer_of(${_rel} _kind)
  string(TOUPPER ${_kind} _KIND)
  list(APPEND SKARVELONS_${_KIND}_SOURCES ${_src})
endforeach()

# Each library needs at least one source to be a real archive.
foreach(_lib PNG CORE NET CLIENT)
  if(NOT SKARVELONS_${_lib}_SOURCES)
    string(TOLOWER ${_lib} _l)
    set(_stub ${CMAKE_BINARY_DIR}/generated/stub_${_l}.cpp)
    file(WRITE ${_stub} "// empty library placeholder\n")
    set(SKARVELONS_${_lib}_SOURCES ${_stub})
  endif()
endforeach()
