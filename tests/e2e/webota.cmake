# Web bundle updates in the real web view under Xvfb: the page's start asks for a check, the
# shell stages a bundle from a signed feed on a loopback HTTPS server, and the page hears of it.
if(TARGET brenk_web_feed_core)
  brenk_e2e_program(e2e_web_bundle_staged TARGET brenk_e2e_web_staged TIMEOUT 180
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/webota/staged_main.cc
            ${CMAKE_SOURCE_DIR}/tests/support/https_server.cc
            ${CMAKE_SOURCE_DIR}/tests/support/web_feed_fixture.cc
    ARGS ${CMAKE_SOURCE_DIR}/web/public)
  if(TARGET brenk_e2e_web_staged)
    target_link_libraries(brenk_e2e_web_staged PRIVATE brenk_web_feed_core)
  endif()
endif()
# Web bundle trials in the real program: a bundle staged before start is confirmed by its page,
# and one staged while it runs is applied by the menu's Reload and confirmed.
brenk_e2e_script(e2e_webota_trial_start SCRIPT ${CMAKE_CURRENT_LIST_DIR}/webota/trial_start.sh
  TIMEOUT 180 ARGS ${BRENK_WEB_DIST})
# A bundle whose page never confirms is rolled back after 90 counted seconds: over 90 s, so it
# carries the label "slow" (ctest -LE slow leaves it out).
brenk_e2e_script(e2e_webota_trial_rollback
  SCRIPT ${CMAKE_CURRENT_LIST_DIR}/webota/trial_rollback.sh
  TIMEOUT 300 ARGS ${BRENK_WEB_DIST} LABELS slow)
# The page's apply on return in the real web view, against a stand-in for the shell's updater.
brenk_e2e_program(e2e_webota_apply_on_return TARGET brenk_e2e_apply_on_return TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/webota/apply_on_return_main.cc
  ARGS ${CMAKE_SOURCE_DIR}/web/public)
# A web-bundle folder another user made first is refused by the real program: the built-in page
# shows and nothing is written there (needs root to plant; skipped otherwise).
brenk_e2e_script(e2e_webota_planted_root SCRIPT ${CMAKE_CURRENT_LIST_DIR}/webota/planted_root.sh
  TIMEOUT 120)
if(TEST e2e_webota_planted_root)
  set_tests_properties(e2e_webota_planted_root PROPERTIES SKIP_RETURN_CODE 77)
endif()
