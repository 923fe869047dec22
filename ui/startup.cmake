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
target_link_libraries(tq417_startup PUBLIC tq417_core Qt6::Widgets Qt6::Gui)
# core/signal.h has a member named emit.
target_compile_definitions(tq417_startup PUBLIC QT_NO_KEYWORDS)
qt_add_resources(tq417_startup tq417_splash PREFIX /tq417 BASE resources FILES resources/splash.jpg)

qt_add_executable(tq417 main.cpp)
target_link_libraries(tq417 PRIVATE tq417_startup tq417_ui)
# A window program: a double click opens no console window.
set_target_properties(tq417 PROPERTIES WIN32_EXECUTABLE ON)

# Redraws resources/splash.jpg when run by hand; not part of the normal build.
qt_add_executable(tq417-make-splash resources/make_splash.cpp)
set_target_properties(tq417-make-splash PROPERTIES EXCLUDE_FROM_ALL ON)
target_link_libraries(tq417-make-splash PRIVATE Qt6::Gui)
