# The real program under Xvfb: start-up, launch log, the page on the own origin, a deep link.
brenk_e2e_script(e2e_startup SCRIPT ${CMAKE_CURRENT_LIST_DIR}/host/startup.sh
  ARGS ${PROJECT_VERSION} TIMEOUT 120)
