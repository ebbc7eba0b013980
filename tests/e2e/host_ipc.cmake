# The command channel in the real web view: scheme, fallback, raw bytes, invoke key.
if(TARGET brenk_gtk)
  add_executable(brenk_e2e_ipc_channel ${CMAKE_CURRENT_LIST_DIR}/host/ipc_channel_main.cc)
  target_link_libraries(brenk_e2e_ipc_channel PRIVATE brenk_gtk brenk)
  add_test(NAME e2e_host_ipc_channel
    COMMAND xvfb-run -a -s "-screen 0 1600x1000x24" $<TARGET_FILE:brenk_e2e_ipc_channel>
            ${CMAKE_BINARY_DIR}/e2e-artifacts/ipc-channel)
  set_tests_properties(e2e_host_ipc_channel PROPERTIES TIMEOUT 180
    ENVIRONMENT "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent")
endif()
