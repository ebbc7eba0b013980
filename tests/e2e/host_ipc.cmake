# The command channel in the real web view: scheme, fallback, raw bytes, invoke key.
brenk_e2e_program(e2e_host_ipc_channel TARGET brenk_e2e_ipc_channel TIMEOUT 180
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/host/ipc_channel_main.cc)
# Pages of other origins (frames inside the own page, the main frame sent elsewhere) get neither
# the bridge nor the key, and none of their calls runs.
brenk_e2e_program(e2e_host_foreign_pages TARGET brenk_e2e_foreign_pages TIMEOUT 180
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/host/foreign_pages_main.cc)
# A call whose scheme request fails after the host took it (a reload while it runs, or a forced
# failure) is sent once more over the message channel and still runs once: the service sees one
# net_fetch POST.
brenk_e2e_program(e2e_host_call_once TARGET brenk_e2e_call_once TIMEOUT 180
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/host/call_once_main.cc
          ${CMAKE_SOURCE_DIR}/tests/support/https_server.cc
  ARGS ${CMAKE_SOURCE_DIR}/web/public/net.js)
