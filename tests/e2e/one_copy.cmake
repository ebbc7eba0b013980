# One program per user: the real program started twice on one home, with and without a session
# bus; and its restart, which must leave no defunct child and no descriptor of the old process,
# and must come back with the print dialog open.
brenk_e2e_script(e2e_one_copy SCRIPT ${CMAKE_CURRENT_LIST_DIR}/host/one_copy.sh
  TIMEOUT 300 ARGS ${BRENK_WEB_DIST})
brenk_e2e_script(e2e_restart SCRIPT ${CMAKE_CURRENT_LIST_DIR}/host/restart.sh
  TIMEOUT 300 ARGS ${BRENK_WEB_DIST})
# The print dialog runs a loop of its own: an exit (the page's process plugin) with it open still
# ends the process with the code, its state saved (the restart with it open is in restart.sh).
brenk_e2e_program(e2e_print_exit TARGET brenk_e2e_print_exit TIMEOUT 180
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/host/print_exit_main.cc)
