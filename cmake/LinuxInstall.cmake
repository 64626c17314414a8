# Installing on Linux like other desktop software: the commands on the PATH as
# links into the program folder, a menu entry with an icon for the tray
# controller, and the Debian package that CPack makes of the same install
# (scripts/package.sh).

# The links are relative, so that an installed prefix can be moved as a whole.
# A program started through its link still finds its own folder: it looks at
# /proc/self/exe, which names the program file and not the link.
file(RELATIVE_PATH _toPrograms /prefix/bin /prefix/${VIREON_PROGRAM_DIR})
set(_links ${PROJECT_BINARY_DIR}/command-links)
file(MAKE_DIRECTORY ${_links})
foreach(_program vireon quarnel vireon_ctrl)
  if(TARGET ${_program})
    file(CREATE_LINK ${_toPrograms}/${_program} ${_links}/${_program} SYMBOLIC)
    install(FILES ${_links}/${_program} DESTINATION bin)
  endif()
endforeach()

if(TARGET vireon_ctrl)
  install(FILES ${PROJECT_SOURCE_DIR}/tray/vireon_ctrl.desktop DESTINATION share/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/tray/icons/vireon_ctrl.svg DESTINATION share/icons/hicolor/scalable/apps)
endif()

# The licence and the parts of others, in Debian's machine-readable form where
# the package's documentation goes.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION share/doc/vireon)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vireon)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Vireon developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "search and download this computer's files from a web browser")
set(CPACK_PACKAGE_DESCRIPTION "Vireon is a small HTTP server that searches this computer's files through\n\
the desktop search application Quarnel (included), sends the files it finds\n\
and serves a web page for both. A tray controller starts and stops the server.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # vireon_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_SECTION net)
# Dependencies are read from the shared libraries the programs link
# (dpkg-shlibdeps); what is loaded at run time is named here: Qt's platform
# plugins, and libcrypto (libssl3), which the server loads once a password
# is set.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libssl3")
include(CPack)
