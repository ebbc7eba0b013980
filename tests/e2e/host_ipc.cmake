# The command channel in the real web view: scheme, fallback, raw bytes, invoke key.
brenk_e2e_program(e2e_host_ipc_channel TARGET brenk_e2e_ipc_channel TIMEOUT 180
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/host/ipc_channel_main.cc)
# Pages of other origins (frames inside the own page, the main frame sent elsewhere) get neither
# the bridge nor the key, and none of their calls runs.
brenk_e2e_program(e2e_host_foreign_pages TARGET brenk_e2e_foreign_pages TIMEOUT 180
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/host/foreign_pages_main.cc)
