# One program per user: the real program started twice on one home, with and without a session
# bus; and its restart, which must leave no defunct child and no descriptor of the old process.
brenk_e2e_script(e2e_one_copy SCRIPT ${CMAKE_CURRENT_LIST_DIR}/host/one_copy.sh
  TIMEOUT 300 ARGS ${BRENK_WEB_DIST})
brenk_e2e_script(e2e_restart SCRIPT ${CMAKE_CURRENT_LIST_DIR}/host/restart.sh
  TIMEOUT 300 ARGS ${BRENK_WEB_DIST})
