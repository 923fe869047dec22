# Start-up tests: splash timing and link, the link opener, the command line.
tq_add_gtest(startup_tests test_splash.cpp test_options.cpp)
set_target_properties(startup_tests PROPERTIES AUTOMOC ON)
target_link_libraries(startup_tests PRIVATE tq417_startup tq417_version Qt6::Test)

add_test(NAME tq417.CommandLine COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/cli_test.sh $<TARGET_FILE:tq417>)
set_tests_properties(tq417.CommandLine PROPERTIES TIMEOUT 120)
if(CMAKE_CROSSCOMPILING_EMULATOR)
  set_tests_properties(tq417.CommandLine PROPERTIES
                       ENVIRONMENT "TQ417_RUN=${CMAKE_CROSSCOMPILING_EMULATOR}")
endif()
