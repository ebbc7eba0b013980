# File saving in the real web view: the page's file handling saves documents through save_file.
if(TARGET brenk_gtk)
  add_executable(brenk_e2e_files ${CMAKE_CURRENT_LIST_DIR}/files/save_from_page_main.cc)
  target_link_libraries(brenk_e2e_files PRIVATE brenk_gtk brenk)
  add_test(NAME e2e_files_save_from_page
    COMMAND xvfb-run -a -s "-screen 0 1600x1000x24" $<TARGET_FILE:brenk_e2e_files>
            ${CMAKE_SOURCE_DIR}/web/public/files.js ${CMAKE_BINARY_DIR}/e2e-artifacts/files)
  set_tests_properties(e2e_files_save_from_page PROPERTIES TIMEOUT 120
    ENVIRONMENT "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent")
endif()
