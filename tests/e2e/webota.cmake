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
