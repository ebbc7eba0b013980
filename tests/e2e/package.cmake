# The Debian package built from this build folder, unpacked into a scratch root.
if(TARGET brenk-desktop)
  add_test(NAME e2e_package
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/package/package_test.sh ${CMAKE_BINARY_DIR}
            ${PROJECT_VERSION} ${BRENK_OWNER_ACTION})
  set_tests_properties(e2e_package PROPERTIES TIMEOUT 300)
endif()
