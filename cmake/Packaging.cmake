# Installing the program and building its Debian package (cpack -G DEB, see scripts/package.sh).
# The owner check's polkit policy installs itself beside its source (src/CMakeLists.txt).
include(GNUInstallDirs)

install(TARGETS brenk-desktop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/linux/brenk-desktop.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(pair "32x32.png;32" "128x128.png;128" "128x128@2x.png;256" "icon.png;512")
  list(GET pair 0 file)
  list(GET pair 1 size)
  install(FILES ${BRENK_ICON_DIR}/${file}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME brenk-desktop.png)
endforeach()

set(BRENK_PACKAGE_MAINTAINER "BRENK" CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brenk-desktop)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "BRENK Quillmarch for Mac")
set(CPACK_PACKAGE_CONTACT ${BRENK_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The owner check asks polkit; the owner key lives in the Secret Service.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "polkitd | policykit-1, gnome-keyring")
set(CPACK_STRIP_FILES ON)
include(CPack)
