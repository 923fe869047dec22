# Start-up of the program: splash, entry routine, link opener, command line; and the executable.
# What start-up differs in between systems has one file per system.
if(WIN32)
  set(tq_startup_os platform_win32.cpp)
else()
  set(tq_startup_os platform_posix.cpp)
endif()
add_library(tq417_startup STATIC
  Module1.cpp Module1.h
  frmSplash.cpp frmSplash.h frmSplash.ui
  ModOpenFile.cpp ModOpenFile.h
  options.cpp options.h
  platform.h ${tq_startup_os})
set_target_properties(tq417_startup PROPERTIES AUTOMOC ON AUTOUIC ON)
target_include_directories(tq417_startup PUBLIC
  ${PROJECT_SOURCE_DIR}
  # frmSplash.h holds the generated form as a member, so its users need the generated header.
  ${CMAKE_CURRENT_BINARY_DIR}/tq417_startup_autogen/include)
target_link_libraries(tq417_startup PUBLIC tq417_serial tq417_core Qt6::Widgets Qt6::Gui PRIVATE tq417_version)
# core/signal.h has a member named emit.
target_compile_definitions(tq417_startup PUBLIC QT_NO_KEYWORDS)
qt_add_resources(tq417_startup tq417_splash PREFIX /tq417 BASE resources FILES resources/splash.jpg)

qt_add_executable(tq417 main.cpp)
target_link_libraries(tq417 PRIVATE tq417_startup tq417_ui)
# A window program: a double click opens no console window.
set_target_properties(tq417 PROPERTIES WIN32_EXECUTABLE ON)
install(TARGETS tq417 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The desktop entry and its icon, drawn by the same code as the window's icon at build time.
if(NOT CMAKE_CROSSCOMPILING)
  qt_add_executable(tq417-make-icon resources/make_icon.cpp AppIcon.cpp AppIcon.h)
  target_include_directories(tq417-make-icon PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(tq417-make-icon PRIVATE Qt6::Gui)
  set(tq417_icons ${CMAKE_CURRENT_BINARY_DIR}/icons)
  set(tq417_icon_files)
  foreach(size 16 32 48 64)
    list(APPEND tq417_icon_files ${tq417_icons}/${size}x${size}/apps/tq417.png)
  endforeach()
  # A sanitizer build runs the tool too; Qt's one-time allocations are not ours to report.
  add_custom_command(OUTPUT ${tq417_icon_files}
                     COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
                             $<TARGET_FILE:tq417-make-icon> ${tq417_icons}
                     DEPENDS tq417-make-icon
                     COMMENT "Drawing the program icon for the desktop entry")
  add_custom_target(tq417-icons ALL DEPENDS ${tq417_icon_files})
  install(DIRECTORY ${tq417_icons}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
  install(FILES tq417.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endif()

# Redraws resources/splash.jpg when run by hand; not part of the normal build.
qt_add_executable(tq417-make-splash resources/make_splash.cpp)
set_target_properties(tq417-make-splash PROPERTIES EXCLUDE_FROM_ALL ON)
target_link_libraries(tq417-make-splash PRIVATE Qt6::Gui)
