# The build's identity: the last commit and its time, so that a rebuild of the same commit
# produces the same version.json.
execute_process(
  COMMAND git log -1 --format=%H:%ct
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  OUTPUT_VARIABLE _brenk_git OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_QUIET RESULT_VARIABLE _brenk_git_rc)
if(_brenk_git_rc EQUAL 0 AND _brenk_git MATCHES "^([0-9a-f]+):([0-9]+)$")
  set(BRENK_COMMIT "${CMAKE_MATCH_1}")
  set(BRENK_BUILT_AT_S "${CMAKE_MATCH_2}")
else()
  set(BRENK_COMMIT "0000000000000000000000000000000000000000")
  set(BRENK_BUILT_AT_S "0")
endif()
