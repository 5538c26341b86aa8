# Commit hash and tag come from git when the source is a checkout; both stay
# empty otherwise (a source archive). Configuration re-runs when HEAD moves, so
# the hash always names the revision that was built.
set(SKARVELONS_GIT_HASH "")
set(SKARVELONS_GIT_TAG "")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS ${CMAKE_SOURCE_DIR}/.git)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse HEAD
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE SKARVELONS_GIT_HASH
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  execute_process(COMMAND ${GIT_EXECUTABLE} describe --tags --exact-match
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE SKARVELONS_GIT_TAG
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE _git_dir
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --git-common-dir
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE _git_common_dir
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  execute_process(COMMAND ${GIT_EXECUTABLE} symbolic-ref -q HEAD
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE _git_ref
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(_git_common_dir AND NOT IS_ABSOLUTE ${_git_common_dir})
    get_filename_component(_git_common_dir ${_git_common_dir} ABSOLUTE BASE_DIR ${CMAKE_SOURCE_DIR})
  endif()
  set(_git_watch "")
  if(_git_dir AND EXISTS ${_git_dir}/HEAD)
    list(APPEND _git_watch ${_git_dir}/HEAD)
  endif()
  if(_git_common_dir AND _git_ref AND EXISTS ${_git_common_dir}/${_git_ref})
    list(APPEND _git_watch ${_git_common_dir}/${_git_ref})
  endif()
  if(_git_common_dir AND EXISTS ${_git_common_dir}/packed-refs)
    list(APPEND _git_watch ${_git_common_dir}/packed-refs)
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_git_watch})
endif()
set(SKARVELONS_BUILD_INFO_SOURCE ${CMAKE_BINARY_DIR}/generated/build_info_generated.cpp)
configure_file(${CMAKE_SOURCE_DIR}/cmake/build_info_generated.cpp.in ${SKARVELONS_BUILD_INFO_SOURCE} @ONLY)
