# Installing the program and building its Debian package (cpack -G DEB, see scripts/package.sh).
# The owner check's polkit action installs itself beside its source (src/CMakeLists.txt).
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

set(BRENK_PACKAGE_MAINTAINER "BRENK <desktop@brenk.app>" CACHE STRING
  "Maintainer field of the Debian package: a name and an address in angle brackets")
# Build folders made before the address was part of the setting hold the bare name.
if(BRENK_PACKAGE_MAINTAINER STREQUAL "BRENK")
  set_property(CACHE BRENK_PACKAGE_MAINTAINER PROPERTY VALUE "BRENK <desktop@brenk.app>")
endif()
if(NOT BRENK_PACKAGE_MAINTAINER MATCHES "^[^<>,]*[^<>, ] <[^<>@ ]+@[^<> ]+>$")
  message(FATAL_ERROR "BRENK_PACKAGE_MAINTAINER must be a name and an address, "
    "like \"BRENK <desktop@brenk.app>\": ${BRENK_PACKAGE_MAINTAINER}")
endif()

# The package's own documents: a machine-readable copyright file and the changelog, which names
# this version first and is compressed the way Debian expects (gzip -9n, no name or time).
set(_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/brenk-desktop)
set(_changelog ${CMAKE_SOURCE_DIR}/packaging/linux/changelog)
file(STRINGS ${_changelog} _changelog_head LIMIT_COUNT 1)
if(NOT _changelog_head MATCHES "^brenk-desktop \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/linux/changelog must begin with an entry for ${PROJECT_VERSION}")
endif()
configure_file(${_changelog} ${CMAKE_BINARY_DIR}/package/changelog @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/linux/copyright ${CMAKE_BINARY_DIR}/package/copyright
  @ONLY)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/package/changelog.gz
  COMMAND gzip -9nf -k ${CMAKE_BINARY_DIR}/package/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/package/changelog)
# The manual page, compressed the same way.
configure_file(${CMAKE_SOURCE_DIR}/packaging/linux/brenk-desktop.1.in
  ${CMAKE_BINARY_DIR}/package/brenk-desktop.1 @ONLY)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/package/brenk-desktop.1.gz
  COMMAND gzip -9nf -k ${CMAKE_BINARY_DIR}/package/brenk-desktop.1
  DEPENDS ${CMAKE_BINARY_DIR}/package/brenk-desktop.1)
add_custom_target(brenk_package_docs ALL DEPENDS ${CMAKE_BINARY_DIR}/package/changelog.gz
  ${CMAKE_BINARY_DIR}/package/brenk-desktop.1.gz)
install(FILES ${CMAKE_BINARY_DIR}/package/copyright ${CMAKE_BINARY_DIR}/package/changelog.gz
  DESTINATION ${_doc_dir})
install(FILES ${CMAKE_BINARY_DIR}/package/brenk-desktop.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brenk-desktop)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${BRENK_PACKAGE_SUMMARY})
set(CPACK_PACKAGE_DESCRIPTION_FILE ${CMAKE_SOURCE_DIR}/packaging/linux/description)
set(CPACK_PACKAGE_CONTACT ${BRENK_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Links and folders open with xdg-open, so the program needs it; shared libraries come from
# dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils")
# The owner check asks the polkit authority over the system bus and the owner key lives in a
# Secret Service on the session bus (libsecret). Without them the program runs with those two
# unavailable, so they are recommended, not required.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "polkitd, gnome-keyring")
set(CPACK_STRIP_FILES ON)
include(CPack)
