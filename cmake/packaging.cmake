# The Debian package: cpack -G DEB in a configured build folder (see docs/building.md). Each
# program's folder has its own install(TARGETS ...); this file says what the package is and adds
# what Debian asks of one: the copyright file, the changelog, man pages and the bash completion.
# scripts/check-package.sh runs lintian on the result.
set(TQ417_MAINTAINER "The tq417 developers <dev@tq417.example>")
set(tq417_doc ${CMAKE_INSTALL_DATADIR}/doc/tq417)
set(tq417_pkg ${CMAKE_BINARY_DIR}/package-files)

# The copyright file in Debian's machine-readable format, its licence text taken from LICENSE.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE tq417_license_lines)
list(FILTER tq417_license_lines EXCLUDE REGEX "^(MIT License|Copyright \\(c\\) .*)$")
set(TQ417_LICENSE_TEXT "")
foreach(line IN LISTS tq417_license_lines)
  if(TQ417_LICENSE_TEXT OR line)
    if(line STREQUAL "")
      set(line ".")
    endif()
    string(APPEND TQ417_LICENSE_TEXT "\n ${line}")
  endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/copyright.in ${tq417_pkg}/copyright @ONLY)
install(FILES ${tq417_pkg}/copyright DESTINATION ${tq417_doc})

# The changelog, from CHANGELOG.md; a native package's is changelog.gz. gzip -n keeps no time
# stamp, so the same tree packs to the same bytes.
add_custom_command(
  OUTPUT ${tq417_pkg}/changelog.gz
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/debian-changelog.sh ${PROJECT_SOURCE_DIR}/CHANGELOG.md
          ${TQ417_VERSION} "${TQ417_MAINTAINER}" "${TQ417_SOURCE_DATE_EPOCH}" changelog
  COMMAND gzip -9nf changelog
  WORKING_DIRECTORY ${tq417_pkg}
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/scripts/debian-changelog.sh
  COMMENT "Making the Debian changelog from CHANGELOG.md"
  VERBATIM)

# A man page per program, made by help2man from its --help and --version, so that it cannot say
# other than the program; packaging/man/help-for-man lays the --help out for help2man's rules,
# and the program's .h2m adds what --help leaves out. The window answers both before it needs a
# display.
find_program(TQ417_HELP2MAN help2man)
if(NOT TQ417_HELP2MAN)
  message(FATAL_ERROR "help2man makes the man pages: scripts/setup-deps.sh installs it")
endif()
set(tq417_man_files)
set(tq417_summary_tq417 "commissioning tool for TQ417 temperature transmitters (the window)")
set(tq417_summary_tq417-cli "commission TQ417 temperature transmitters from the command line")
set(tq417_summary_tq417-sim "virtual TQ417 temperature module on a pseudo-terminal")
foreach(program tq417 tq417-cli tq417-sim)
  set(summary ${tq417_summary_${program}})
  set(page ${tq417_pkg}/man/${program}.1)
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${tq417_pkg}/man
    COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
            SOURCE_DATE_EPOCH=${TQ417_SOURCE_DATE_EPOCH} ASAN_OPTIONS=detect_leaks=0
            TQ417_MAN_PROGRAM=$<TARGET_FILE:${program}> ${TQ417_HELP2MAN} --no-info --section=1
            "--name=${summary}" --manual=tq417
            --include=${PROJECT_SOURCE_DIR}/packaging/man/${program}.h2m --output=${page}
            ${PROJECT_SOURCE_DIR}/packaging/man/help-for-man
    COMMAND gzip -9nf ${page}
    DEPENDS ${program} ${PROJECT_SOURCE_DIR}/packaging/man/${program}.h2m
            ${PROJECT_SOURCE_DIR}/packaging/man/help-for-man
    COMMENT "Making the man page of ${program} from its --help"
    VERBATIM)
  list(APPEND tq417_man_files ${page}.gz)
endforeach()
add_custom_target(tq417-package-files ALL DEPENDS ${tq417_man_files} ${tq417_pkg}/changelog.gz)
install(FILES ${tq417_man_files} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${tq417_pkg}/changelog.gz DESTINATION ${tq417_doc})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/tq417-cli.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tq417-cli)

set(CPACK_PACKAGE_NAME tq417)
set(CPACK_PACKAGE_VENDOR "The tq417 developers")
set(CPACK_PACKAGE_CONTACT "${TQ417_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TQ417_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "commissioning tool for TQ417 temperature transmitters")
set(CPACK_PACKAGE_DESCRIPTION
    "Reads and sets the registers of TQ417 four-channel NTC temperature\n\
transmitters over Modbus RTU on a serial line: tq417 is the window,\n\
tq417-cli the command line for scripts and batch work. tq417-sim is a\n\
virtual module on a pseudo-terminal, for trying either without hardware.\n\
.\n\
tq417 is free software under the MIT licence.")
set(CPACK_PACKAGE_VERSION ${TQ417_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Debian's modes: directories 755 and the control files 644, whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The shared libraries come from dpkg-shlibdeps (libc, libstdc++, Qt 6 Core, Gui, Widgets);
# Debian's libqt6gui6 also carries the xcb platform plugin and the JPEG reader the splash needs.
# What no library names: the CJK font the form's 宋体 maps to, the catalogue that puts Qt's
# own texts (message box buttons, file dialogs) into Chinese, and libpq, which the programs load
# only when records go to a server.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk, qt6-translations-l10n, libpq5")
# tq417-cli's completion is read by the bash-completion package, which a minimal system lacks.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bash-completion")
include(CPack)
