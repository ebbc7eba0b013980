# The page's desktop Google sign-in gate in the real web view: the host's version query and the
# shell's google_desktop_ready open it; older versions and failures keep the button hidden.
brenk_e2e_program(e2e_signin_gate TARGET brenk_e2e_signin_gate TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/signin/gate_main.cc
  ARGS ${CMAKE_SOURCE_DIR}/web/public/signin.js)
