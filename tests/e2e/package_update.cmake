# The packaged program, unpacked into a scratch root, is offered no program update by a loopback
# feed that has a newer release, while a single copy of it is.
if(TARGET brenk-desktop)
  add_executable(brenk_e2e_package_update
    ${CMAKE_CURRENT_LIST_DIR}/package/package_update_main.cc
    ${CMAKE_SOURCE_DIR}/tests/support/https_server.cc
    ${CMAKE_SOURCE_DIR}/tests/support/update_tools.cc
    ${CMAKE_SOURCE_DIR}/tests/support/temp_dir.cc)
  target_include_directories(brenk_e2e_package_update PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(brenk_e2e_package_update PRIVATE brenk)
  add_test(NAME e2e_package_update
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/package/package_update_test.sh ${CMAKE_BINARY_DIR}
            $<TARGET_FILE:brenk_e2e_package_update>)
  set_tests_properties(e2e_package_update PROPERTIES TIMEOUT 300)
endif()
