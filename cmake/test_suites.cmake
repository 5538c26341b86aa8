# One CTest test per GoogleTest suite: `<Suite>.*` runs the suite's tests in
# one process. Each process of a sanitizer build pays about a second before
# and after its tests (the AddressSanitizer runtime registers and, at exit,
# scans well over a million globals, most of them the UndefinedBehaviorSanitizer's
# check records), which a test per process paid a thousand times a run.
#
#   skarvelons_add_test_suites(<target> [FILTER <gtest filter>] [PROPERTIES <name> <value>...])
#
# Like gtest_discover_tests(... DISCOVERY_MODE PRE_TEST): the suites are
# listed when ctest runs (again after each build of the executable), with
# FILTER applied to both the listing and each suite's run. Each suite's COST
# is its number of tests, so that the larger ones start first.

if(NOT DEFINED SKARVELONS_SUITES_OUTPUT)
  set(_skarvelons_test_suites_script ${CMAKE_CURRENT_LIST_FILE})

  function(skarvelons_add_test_suites target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "FILTER" "PROPERTIES")
    set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites")
    # The arguments go through the generated file as bracket arguments.
    string(CONCAT content
      "if(EXISTS [==[$<TARGET_FILE:${target}>]==])\n"
      "  if(NOT EXISTS [==[${base}_tests.cmake]==] OR\n"
      "     NOT [==[${base}_tests.cmake]==] IS_NEWER_THAN [==[$<TARGET_FILE:${target}>]==] OR\n"
      "     NOT [==[${base}_tests.cmake]==] IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")\n"
      "    set(SKARVELONS_SUITES_EXECUTABLE [==[$<TARGET_FILE:${target}>]==])\n"
      "    set(SKARVELONS_SUITES_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])\n"
      "    set(SKARVELONS_SUITES_FILTER [==[${arg_FILTER}]==])\n"
      "    set(SKARVELONS_SUITES_PROPERTIES [==[${arg_PROPERTIES}]==])\n"
      "    set(SKARVELONS_SUITES_OUTPUT [==[${base}_tests.cmake]==])\n"
      "    include([==[${_skarvelons_test_suites_script}]==])\n"
      "  endif()\n"
      "  include([==[${base}_tests.cmake]==])\n"
      "else()\n"
      "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
      "endif()\n")
    file(GENERATE OUTPUT "${base}_include.cmake" CONTENT "${content}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
  endfunction()
  return()
endif()

# Included by the generated file when ctest reads the tests, with the
# SKARVELONS_SUITES_* variables set.
set(filter "")
if(SKARVELONS_SUITES_FILTER)
  set(filter "--gtest_filter=${SKARVELONS_SUITES_FILTER}")
endif()
execute_process(
  COMMAND "${SKARVELONS_SUITES_EXECUTABLE}" --gtest_list_tests ${filter}
  WORKING_DIRECTORY "${SKARVELONS_SUITES_DIR}"
  TIMEOUT 60
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${SKARVELONS_SUITES_EXECUTABLE} --gtest_list_tests: ${result}\n${listing}")
endif()

# A suite's line ends with "." (and a "# TypeParam = ..." comment for typed
# suites); its tests follow, indented.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( *#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(count_${suite} 0)
  elseif(suite AND line MATCHES "^  [^ ]")
    math(EXPR count_${suite} "${count_${suite}} + 1")
  endif()
endforeach()

# The suite's own pattern, with the filter's negative part (a filter that
# starts with "-" is all negative).
set(negative "")
if(SKARVELONS_SUITES_FILTER MATCHES "^-(.*)$")
  set(negative "-${CMAKE_MATCH_1}")
elseif(SKARVELONS_SUITES_FILTER MATCHES "^[^-]*(-.*)$")
  set(negative "${CMAKE_MATCH_1}")
endif()

set(script "")
foreach(suite IN LISTS suites)
  string(APPEND script
    "add_test([==[${suite}]==] [==[${SKARVELONS_SUITES_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*${negative}]==])\n"
    "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${SKARVELONS_SUITES_DIR}]==] "
    "COST ${count_${suite}}")
  foreach(p IN LISTS SKARVELONS_SUITES_PROPERTIES)
    string(APPEND script " [==[${p}]==]")
  endforeach()
  string(APPEND script ")\n")
endforeach()
file(WRITE "${SKARVELONS_SUITES_OUTPUT}" "${script}")
