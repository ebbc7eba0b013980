# The page's self-check mode in the real program under Xvfb, judged from the launch log.
brenk_e2e_script(e2e_page_selfcheck SCRIPT ${CMAKE_CURRENT_LIST_DIR}/page/selfcheck.sh
  TIMEOUT 120)
