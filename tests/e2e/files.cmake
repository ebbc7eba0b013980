# File saving in the real web view: the page's file handling saves documents through save_file.
brenk_e2e_program(e2e_files_save_from_page TARGET brenk_e2e_files TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/files/save_from_page_main.cc
  ARGS ${CMAKE_SOURCE_DIR}/web/public/files.js)
