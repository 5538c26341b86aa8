# The fuzz targets' entry points in the normal test build: each target is
# compiled with its LLVMFuzzerTestOneInput renamed, and corpus_test.cpp
# feeds every file of tests/fuzz/corpus/<name> to it. This needs no second
# compiler; the fuzzing itself stays in tests/fuzz/run.sh.
set(_fuzz_dir ${CMAKE_CURRENT_LIST_DIR})
file(GLOB _fuzz_targets CONFIGURE_DEPENDS ${_fuzz_dir}/*_fuzz.cpp)
list(SORT _fuzz_targets)
set(_entries "")
set(SKARVELONS_FUZZ_CORPUS_TEST_SOURCES ${_fuzz_dir}/corpus_test.cpp)
foreach(_t IN LISTS _fuzz_targets)
  get_filename_component(_stem ${_t} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" _stem ${_stem})
  set_source_files_properties(${_t} PROPERTIES
    COMPILE_DEFINITIONS LLVMFuzzerTestOneInput=skarvelons_fuzz_${_stem})
  string(APPEND _entries "SKARVELONS_FUZZ_TARGET(${_stem})\n")
  list(APPEND SKARVELONS_FUZZ_CORPUS_TEST_SOURCES ${_t})
endforeach()
set(_inc ${CMAKE_CURRENT_BINARY_DIR}/fuzz_targets.inc)
file(CONFIGURE OUTPUT ${_inc} CONTENT "${_entries}")
set_source_files_properties(${_fuzz_dir}/corpus_test.cpp PROPERTIES COMPILE_DEFINITIONS
  "SKARVELONS_FUZZ_CORPUS_DIR=\"${_fuzz_dir}/corpus\";SKARVELONS_FUZZ_TARGETS=\"${_inc}\"")
