# The owner key and the owner check against the real system services: gnome-keyring's Secret
# Service in a private session bus, and polkit on a private system bus where it can run here.
file(GLOB BRENK_OWNER_KEY_E2E CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/owner_key/*_test.cc)
add_executable(brenk_owner_key_e2e ${BRENK_OWNER_KEY_E2E}
  ${CMAKE_SOURCE_DIR}/tests/support/openssl_cli.cc ${CMAKE_SOURCE_DIR}/tests/support/temp_dir.cc
  ${CMAKE_SOURCE_DIR}/tests/support/call.cc ${CMAKE_SOURCE_DIR}/tests/support/dumped_memory.cc)
target_include_directories(brenk_owner_key_e2e PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(brenk_owner_key_e2e PRIVATE brenk GTest::gtest GTest::gtest_main)

add_test(NAME e2e_owner_key_secret_service
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/owner_key/secret_service.sh
          $<TARGET_FILE:brenk_owner_key_e2e>)
set_tests_properties(e2e_owner_key_secret_service PROPERTIES TIMEOUT 240)

# Needs root (to run polkitd) and the installed policy file; skipped otherwise.
add_test(NAME e2e_owner_check_polkit
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/owner_key/polkit.sh
          $<TARGET_FILE:brenk_owner_key_e2e> ${BRENK_OWNER_ACTION})
set_tests_properties(e2e_owner_check_polkit PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)
