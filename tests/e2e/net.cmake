# The page's service calls in the real web view: through net_fetch to a loopback HTTPS server,
# streamed ones and every one after the shell answers that it lacks net_fetch through the HTTP
# plugin.
brenk_e2e_program(e2e_net_page_fetch TARGET brenk_e2e_net TIMEOUT 180
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/net/page_fetch_main.cc
          ${CMAKE_SOURCE_DIR}/tests/support/https_server.cc
  ARGS ${CMAKE_SOURCE_DIR}/web/public/net.js)
# The page's network trace: one "net" note per bridged request while its switch is on.
brenk_e2e_program(e2e_net_page_trace TARGET brenk_e2e_net_trace TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/net/page_trace_main.cc
          ${CMAKE_SOURCE_DIR}/tests/support/https_server.cc
  ARGS ${CMAKE_SOURCE_DIR}/web/public)
# Keepalive requests sent from "pagehide" as the page reloads reach the service once each; a
# keepalive body over 64 KiB fails its fetch.
brenk_e2e_program(e2e_net_keepalive TARGET brenk_e2e_net_keepalive TIMEOUT 180
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/net/keepalive_main.cc
          ${CMAKE_SOURCE_DIR}/tests/support/https_server.cc
  ARGS ${CMAKE_SOURCE_DIR}/web/public/net.js)
# Large streamed answers taken through the web-process extension: in pieces, whole, their download
# paused while the page asks for nothing, a failure after some pieces with the client's words, and
# a pull ended with its page.
brenk_e2e_program(e2e_net_pulls TARGET brenk_e2e_net_pulls TIMEOUT 180
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/net/pulls_main.cc
          ${CMAKE_SOURCE_DIR}/tests/support/https_server.cc ${CMAKE_SOURCE_DIR}/tests/support/call.cc)
