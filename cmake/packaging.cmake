# The Debian package: cpack -G DEB in a configured build folder (see README). Each program's
# folder has its own install(TARGETS ...); this file only says what the package is.
set(CPACK_PACKAGE_NAME tq417)
set(CPACK_PACKAGE_VENDOR "tq417")
set(CPACK_PACKAGE_CONTACT "tq417 maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Commissioning tool for TQ417 NTC temperature transmitters")
set(CPACK_PACKAGE_DESCRIPTION
    "Reads and sets the registers of TQ417 four-channel NTC temperature transmitters over\n\
Modbus RTU on a serial line (tq417, the window; tq417-cli, the command line), with\n\
tq417-sim, a virtual module on a pseudo-terminal for trying it without hardware.")
set(CPACK_PACKAGE_VERSION ${TQ417_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "tq417 maintainers")
# The shared libraries come from dpkg-shlibdeps (libc, libstdc++, Qt 6 Core, Gui, Widgets,
# Charts); Debian's libqt6gui6 also carries the xcb platform plugin and the JPEG reader the splash
# needs. What no library names is the CJK font the form's 宋体 maps to.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk")
include(CPack)
