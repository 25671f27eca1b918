# Install rules and packages. The program finds everything beside its
# executable; each package puts the program in one directory, and the Debian
# one reaches its configuration and log there through links:
#
#   Linux:   cpack -G DEB   a Debian package, made from the hardened Release
#                           build (scripts/setup --release): the program in
#                           /opt/talvoro/, the example sync.yaml as a conffile
#                           in /etc/talvoro/, the log in /var/log/talvoro/ with
#                           a logrotate rule, a system user talvoro owning the
#                           log directory and writing in /opt/talvoro, a
#                           systemd service with an hourly timer
#                           (packaging/systemd/), the manual page, the README's
#                           parts for an operator, copyright and changelog
#                           (packaging/debian/). The maintainer scripts make
#                           the links /opt/talvoro/sync.yaml and
#                           /opt/talvoro/sync.log and set the owners and modes.
#   Windows: cpack -G ZIP   talvoro.exe, the Windows example sync.yaml and a
#                           script that registers a scheduled task
#                           (packaging/windows/);
#            target msi     an installer with the same three files, for one
#                           directory under ProgramData, which can register
#                           the task itself (packaging/windows/).
#
# Included at the end of the top-level CMakeLists.txt, after the talvoro target.

set(TALVORO_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR}/../packaging)

# The package's version; packaging/debian/changelog's first entry names it.
set(CPACK_PACKAGE_VERSION 1.1.0)
set(CPACK_PACKAGE_NAME talvoro)
set(CPACK_PACKAGE_VENDOR talvoro)
set(TALVORO_PACKAGE_CONTACT "talvoro maintainers <maintainers@talvoro.example>" CACHE STRING
  "The packages' maintainer, as \"name <address>\"")
set(CPACK_PACKAGE_CONTACT "${TALVORO_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "keeps local files identical to published files, verified by SHA-256")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${TALVORO_PACKAGING_DIR}/debian/description)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # The executable that both packages ship: ASLR with high entropy and DEP
  # (binutils' defaults, made explicit), and a version resource with the
  # package's version.
  target_link_options(talvoro PRIVATE -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat)
  enable_language(RC)
  string(REPLACE "." "," version_commas "${CPACK_PACKAGE_VERSION},0")
  set(description "talvoro: keeps local files identical to published files, verified by SHA-256")
  configure_file(${TALVORO_PACKAGING_DIR}/windows/talvoro.rc.in ${CMAKE_BINARY_DIR}/packaging/talvoro.rc
    @ONLY)
  target_sources(talvoro PRIVATE ${CMAKE_BINARY_DIR}/packaging/talvoro.rc)

  # No DLL of the executable is looked for beside it, where the account that
  # runs it may write. The loader resolves the imports at the start without
  # the program's say, from the executable's directory first, but for the
  # system's known DLLs (kernel32, advapi32, msvcrt, ws2_32), which it maps
  # from the system directory. So the other system DLLs that the program and
  # its libraries call are delay-loaded: linked through delay-load import
  # libraries made here, found first under their usual names, they load at
  # their first call, after prepareProcess() has limited DLLs to the system
  # directory (src/os/process_windows.cpp). packaging/test-zip checks the
  # import table.
  set(delay_dir ${CMAKE_BINARY_DIR}/delay-imports)
  set(delay_libs)
  foreach(dll crypt32 bcrypt)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=lib${dll}.a
      OUTPUT_VARIABLE import_lib OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    add_custom_command(OUTPUT ${delay_dir}/lib${dll}.a
      COMMAND ${CMAKE_COMMAND} -DIMPORT_LIB=${import_lib} -DDLL=${dll}.dll -DNM=${CMAKE_NM}
              -DDLLTOOL=${CMAKE_DLLTOOL} -DOUTPUT=${delay_dir}/lib${dll}.a
              -P ${CMAKE_CURRENT_LIST_DIR}/delay_import.cmake
      DEPENDS ${import_lib} ${CMAKE_CURRENT_LIST_DIR}/delay_import.cmake
      COMMENT "Making the delay-load import library of ${dll}.dll" VERBATIM)
    list(APPEND delay_libs ${delay_dir}/lib${dll}.a)
  endforeach()
  add_custom_target(talvoro_delay_imports DEPENDS ${delay_libs})
  add_dependencies(talvoro talvoro_delay_imports)
  target_link_directories(talvoro BEFORE PRIVATE ${delay_dir})
  set_property(TARGET talvoro APPEND PROPERTY LINK_DEPENDS ${delay_libs})

  install(TARGETS talvoro RUNTIME DESTINATION .)
  install(FILES ${TALVORO_PACKAGING_DIR}/windows/sync.yaml DESTINATION .)
  install(FILES ${TALVORO_PACKAGING_DIR}/windows/register-task.ps1 DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_PACKAGE_FILE_NAME talvoro-${CPACK_PACKAGE_VERSION}-windows-x64)

  # The installer, built on demand (cmake --build . --target msi) with wixl
  # and msibuild from msitools (scripts/setup --windows installs them).
  set(msi ${CMAKE_BINARY_DIR}/talvoro-${CPACK_PACKAGE_VERSION}-x64.msi)
  file(GLOB msi_tables ${TALVORO_PACKAGING_DIR}/windows/*.idt)
  set(msi_sources ${TALVORO_PACKAGING_DIR}/windows/msi.cmake ${TALVORO_PACKAGING_DIR}/windows/talvoro.wxs
    ${msi_tables} ${TALVORO_PACKAGING_DIR}/windows/register-task.ps1
    ${TALVORO_PACKAGING_DIR}/windows/sync.yaml)
  add_custom_command(OUTPUT ${msi}
    COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:talvoro> -DVERSION=${CPACK_PACKAGE_VERSION}
            -DOUTPUT=${msi} -DSTRIP=${CMAKE_STRIP} -P ${TALVORO_PACKAGING_DIR}/windows/msi.cmake
    DEPENDS talvoro ${msi_sources}
    COMMENT "Building the installer talvoro-${CPACK_PACKAGE_VERSION}-x64.msi" VERBATIM)
  add_custom_target(msi DEPENDS ${msi})
else()
  # Paths below are relative to the package root. The documents dpkg keeps
  # compressed are gzipped at build time, without a name or a time stamp.
  set(CPACK_PACKAGING_INSTALL_PREFIX /)
  set(TALVORO_PACKAGE_BUILD_DIR ${CMAKE_BINARY_DIR}/packaging)
  set(changelog_gz ${TALVORO_PACKAGE_BUILD_DIR}/changelog.gz)
  add_custom_command(OUTPUT ${changelog_gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TALVORO_PACKAGE_BUILD_DIR}
    COMMAND sh -c "gzip -9nc \"$1\" >\"$2\"" gzip ${TALVORO_PACKAGING_DIR}/debian/changelog
            ${changelog_gz}
    DEPENDS ${TALVORO_PACKAGING_DIR}/debian/changelog
    COMMENT "Compressing the package's changelog" VERBATIM)
  set(manual_gz ${TALVORO_PACKAGE_BUILD_DIR}/talvoro.1.gz)
  add_custom_command(OUTPUT ${manual_gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TALVORO_PACKAGE_BUILD_DIR}
    COMMAND sh -c "gzip -9nc \"$1\" >\"$2\"" gzip ${PROJECT_SOURCE_DIR}/docs/talvoro.1 ${manual_gz}
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/talvoro.1
    COMMENT "Compressing the manual page" VERBATIM)
  # The README's parts for an operator: its title and the sections on what
  # talvoro does, sync.yaml, its output, unattended runs and the Debian
  # package, as they stand in the README.
  set(readme_gz ${TALVORO_PACKAGE_BUILD_DIR}/README.md.gz)
  set(readme_sections "What it does|sync\\.yaml|Output, log and exit status|Running it unattended|The Debian package")
  add_custom_command(OUTPUT ${readme_gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TALVORO_PACKAGE_BUILD_DIR}
    COMMAND sh -c "awk -v keep=\"^## ($3)$\" 'NR == 1 { print $0 ORS; next } /^## / { on = $0 ~ keep } on' \"$1\" | gzip -9n >\"$2\""
            readme ${PROJECT_SOURCE_DIR}/README.md ${readme_gz} ${readme_sections}
    DEPENDS ${PROJECT_SOURCE_DIR}/README.md
    COMMENT "Taking the operator's parts of the README" VERBATIM)
  add_custom_target(talvoro_package_documents ALL DEPENDS ${changelog_gz} ${manual_gz} ${readme_gz})

  set(data_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  install(TARGETS talvoro RUNTIME DESTINATION opt/talvoro)
  install(FILES ${TALVORO_PACKAGING_DIR}/sync.yaml DESTINATION etc/talvoro
    PERMISSIONS ${data_permissions})
  install(FILES ${TALVORO_PACKAGING_DIR}/debian/logrotate DESTINATION etc/logrotate.d
    RENAME talvoro PERMISSIONS ${data_permissions})
  install(FILES ${TALVORO_PACKAGING_DIR}/systemd/talvoro.service
                ${TALVORO_PACKAGING_DIR}/systemd/talvoro.timer
    DESTINATION lib/systemd/system PERMISSIONS ${data_permissions})
  install(FILES ${TALVORO_PACKAGING_DIR}/debian/copyright ${changelog_gz} ${readme_gz}
    DESTINATION usr/share/doc/talvoro PERMISSIONS ${data_permissions})
  install(FILES ${manual_gz} DESTINATION usr/share/man/man1 PERMISSIONS ${data_permissions})
  install(FILES ${TALVORO_PACKAGING_DIR}/debian/lintian-overrides
    DESTINATION usr/share/lintian/overrides RENAME talvoro PERMISSIONS ${data_permissions})
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION net)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "passwd")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "systemd, logrotate")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${TALVORO_PACKAGING_DIR}/debian/conffiles
    ${TALVORO_PACKAGING_DIR}/debian/preinst
    ${TALVORO_PACKAGING_DIR}/debian/postinst
    ${TALVORO_PACKAGING_DIR}/debian/prerm
    ${TALVORO_PACKAGING_DIR}/debian/postrm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

include(CPack)
