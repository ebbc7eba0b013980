# The menu bar in the real window: a real Ctrl+3 key press moves the real page to "/money";
# real Ctrl+Z and Ctrl+Shift+Z undo and redo in a text field the page leaves them to.
brenk_e2e_program(e2e_menu_keys TARGET brenk_e2e_menu_keys TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell/menu_keys_main.cc
  ARGS ${BRENK_WEB_DIST})
if(TARGET brenk_e2e_menu_keys)
  add_dependencies(brenk_e2e_menu_keys brenk_web_dist)
endif()

# The About window opened from the real menu shows the build's version and the program's icon.
brenk_e2e_program(e2e_about_window TARGET brenk_e2e_about_window TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell/about_window_main.cc
  ARGS ${PROJECT_VERSION})
