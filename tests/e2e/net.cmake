# The page's service calls in the real web view: through net_fetch to a loopback HTTPS server,
# streamed ones and every one after the shell answers that it lacks net_fetch through the HTTP
# plugin.
if(TARGET brenk_gtk)
  add_executable(brenk_e2e_net ${CMAKE_CURRENT_LIST_DIR}/net/page_fetch_main.cc
    ${CMAKE_SOURCE_DIR}/tests/support/https_server.cc ${CMAKE_SOURCE_DIR}/tests/support/temp_dir.cc)
  target_include_directories(brenk_e2e_net PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(brenk_e2e_net PRIVATE brenk_gtk brenk)
  add_test(NAME e2e_net_page_fetch
    COMMAND xvfb-run -a -s "-screen 0 1600x1000x24" $<TARGET_FILE:brenk_e2e_net>
            ${CMAKE_SOURCE_DIR}/web/public/net.js ${CMAKE_BINARY_DIR}/e2e-artifacts/net)
  set_tests_properties(e2e_net_page_fetch PROPERTIES TIMEOUT 180
    ENVIRONMENT "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent")
endif()
