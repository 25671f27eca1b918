# Install rules and packages. Everything talvoro uses lies beside its
# executable, so each package installs one self-contained directory:
#
#   Linux:   cpack -G DEB   a Debian package: /opt/talvoro/ with the program and
#                           an example sync.yaml (a conffile), a system user
#                           talvoro owning that directory, and a systemd service
#                           with an hourly timer (packaging/systemd/).
#   Windows: cpack -G ZIP   talvoro.exe, the example sync.yaml and a script that
#                           registers a scheduled task (packaging/windows/).
#
# Included at the end of the top-level CMakeLists.txt, after the talvoro target.

set(TALVORO_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR}/../packaging)

if(NOT PROJECT_VERSION)
  set(CPACK_PACKAGE_VERSION 1.0.0)
endif()
set(CPACK_PACKAGE_NAME talvoro)
set(CPACK_PACKAGE_VENDOR talvoro)
set(CPACK_PACKAGE_CONTACT "talvoro maintainers <talvoro@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "keeps local files identical to published files, verified by SHA-256")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  install(TARGETS talvoro RUNTIME DESTINATION .)
  install(FILES ${TALVORO_PACKAGING_DIR}/sync.yaml DESTINATION .)
  install(FILES ${TALVORO_PACKAGING_DIR}/windows/register-task.ps1 DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_PACKAGE_FILE_NAME talvoro-${CPACK_PACKAGE_VERSION}-windows-x64)
else()
  # Paths below are relative to the package root.
  set(CPACK_PACKAGING_INSTALL_PREFIX /)
  install(TARGETS talvoro RUNTIME DESTINATION opt/talvoro)
  install(FILES ${TALVORO_PACKAGING_DIR}/sync.yaml DESTINATION opt/talvoro
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  install(FILES ${TALVORO_PACKAGING_DIR}/systemd/talvoro.service
                ${TALVORO_PACKAGING_DIR}/systemd/talvoro.timer
    DESTINATION lib/systemd/system
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION net)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "passwd")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "systemd")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${TALVORO_PACKAGING_DIR}/debian/conffiles
    ${TALVORO_PACKAGING_DIR}/debian/postinst
    ${TALVORO_PACKAGING_DIR}/debian/prerm
    ${TALVORO_PACKAGING_DIR}/debian/postrm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

include(CPack)
