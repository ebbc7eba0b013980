# The real program under Xvfb: start-up, launch log, the page on the own origin, a deep link.
if(TARGET brenk-desktop)
  add_test(NAME e2e_startup
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/host/startup.sh $<TARGET_FILE:brenk-desktop> ${BRENK_IDENTIFIER}
            ${CMAKE_BINARY_DIR}/e2e-artifacts/startup)
  set_tests_properties(e2e_startup PROPERTIES TIMEOUT 120)
endif()
