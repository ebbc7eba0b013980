# The page's self-check mode in the real program under Xvfb, judged from the launch log.
if(TARGET brenk-desktop)
  add_test(NAME e2e_page_selfcheck
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/page/selfcheck.sh $<TARGET_FILE:brenk-desktop> ${BRENK_IDENTIFIER}
            ${CMAKE_BINARY_DIR}/e2e-artifacts/page-selfcheck)
  set_tests_properties(e2e_page_selfcheck PROPERTIES TIMEOUT 120)
endif()
