# The page's program update in the real web view, in a fresh home with the window open first:
# check, download and Restart to update against a loopback feed with a package signed by the
# minisign tool, then the restarted run's clean-up of earlier downloads.
brenk_e2e_program(e2e_update_page TARGET brenk_e2e_update_page TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/update/update_page_main.cc
          ${CMAKE_SOURCE_DIR}/tests/support/https_server.cc
          ${CMAKE_SOURCE_DIR}/tests/support/update_tools.cc
  ARGS ${CMAKE_SOURCE_DIR}/web/public)
