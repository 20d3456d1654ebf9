# The Debian package: `cpack -G DEB` in the build folder (scripts/check-package installs and
# removes it). It holds what `cmake --install` installs, under /usr.
set(CPACK_PACKAGE_NAME tessary)
set(CPACK_PACKAGE_VENDOR Brask)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tessary maintainers <maintainers@tessary.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Settings, boot screens and firmware updates for the Tessary marker")
set(CPACK_PACKAGE_DESCRIPTION
    "marker-tool connects to a Tessary paintball marker over its USB serial cable, edits and\n"
    "syncs its settings, downloads a boot screen and updates its firmware. screen-editor draws\n"
    "the marker's boot screen; marker-sim simulates a marker on a pseudo-terminal.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://support.tessary.example")
# The Qt libraries come from dpkg-shlibdeps; Qt's plug-ins are loaded at run time, so it cannot
# see them: the SQLite driver reads devices.db, the platform plug-ins show the windows.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, qt6-qpa-plugins")

include(CPack)
