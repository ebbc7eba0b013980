# Shared pieces of the end-to-end tests: the page harness library and the two ways to declare a
# test (a program in the real window, a script around the real program). Included by the tests
# and by benchmarks that drive the real window.
include_guard(GLOBAL)

if(TARGET brenk_host_gtk)
  add_library(brenk_e2e_harness STATIC
    ${CMAKE_CURRENT_LIST_DIR}/page_harness.cc ${CMAKE_SOURCE_DIR}/tests/support/temp_dir.cc)
  target_include_directories(brenk_e2e_harness PUBLIC ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(brenk_e2e_harness PUBLIC brenk_host_gtk brenk)
endif()

# The folder a test leaves its screenshots and data in: e2e_host_ipc_channel ->
# <build>/e2e-artifacts/host-ipc-channel.
function(brenk_e2e_artifacts test out)
  string(REGEX REPLACE "^e2e_" "" name ${test})
  string(REPLACE "_" "-" name ${name})
  set(${out} ${CMAKE_BINARY_DIR}/e2e-artifacts/${name} PARENT_SCOPE)
endfunction()

# brenk_e2e_program(<test name> TARGET <program> SOURCES <files...> [ARGS <args...>]
#                   TIMEOUT <seconds>)
# A test program built on the page harness and run under Xvfb with its artifact folder as the last
# argument.
# The test displays' server: no reset when its last client leaves, since a program started while
# the server resets (a restart, or the next start right after a stop) cannot open the display.
set(BRENK_E2E_SCREEN "-screen 0 1600x1000x24 -noreset")

# brenk_e2e_display(<out var>): where a test starts its search for a free display, a number of
# its own: xvfb-run -a alone lets tests started at the same moment pick the same display.
function(brenk_e2e_display out)
  get_property(display GLOBAL PROPERTY BRENK_E2E_NEXT_DISPLAY)
  if(NOT display)
    set(display 100)
  endif()
  math(EXPR next "${display} + 5")
  set_property(GLOBAL PROPERTY BRENK_E2E_NEXT_DISPLAY ${next})
  set(${out} ${display} PARENT_SCOPE)
endfunction()

function(brenk_e2e_program test)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TARGET;TIMEOUT" "SOURCES;ARGS")
  if(NOT TARGET brenk_e2e_harness)
    return()
  endif()
  brenk_e2e_artifacts(${test} artifacts)
  add_executable(${arg_TARGET} ${arg_SOURCES})
  target_link_libraries(${arg_TARGET} PRIVATE brenk_e2e_harness)
  # No session bus, so nothing in the web view waits for one.
  brenk_e2e_display(display)
  add_test(NAME ${test}
    COMMAND xvfb-run -a -n ${display} -s "${BRENK_E2E_SCREEN}" $<TARGET_FILE:${arg_TARGET}> ${arg_ARGS}
            ${artifacts})
  set_tests_properties(${test} PROPERTIES TIMEOUT ${arg_TIMEOUT}
    ENVIRONMENT "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent")
endfunction()

# brenk_e2e_script(<test name> SCRIPT <script> TIMEOUT <seconds> [ARGS <args...>]
#                  [LABELS <labels...>])
# A script run as: bash <script> <brenk-desktop> <identifier> <artifact folder> <args...>; the
# script puts itself under Xvfb (tests/e2e/lib.sh).
function(brenk_e2e_script test)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SCRIPT;TIMEOUT" "ARGS;LABELS")
  if(NOT TARGET brenk-desktop)
    return()
  endif()
  brenk_e2e_artifacts(${test} artifacts)
  add_test(NAME ${test}
    COMMAND bash ${arg_SCRIPT} $<TARGET_FILE:brenk-desktop> ${BRENK_IDENTIFIER}
            ${artifacts} ${arg_ARGS})
  brenk_e2e_display(display)
  set_tests_properties(${test} PROPERTIES TIMEOUT ${arg_TIMEOUT}
    ENVIRONMENT "BRENK_E2E_DISPLAY=${display};BRENK_E2E_SCREEN=${BRENK_E2E_SCREEN}")
  if(arg_LABELS)
    set_tests_properties(${test} PROPERTIES LABELS "${arg_LABELS}")
  endif()
endfunction()
