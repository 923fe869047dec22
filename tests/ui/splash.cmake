# Start-up tests: splash timing and link, the link opener, the command line.
tq_add_gtest(startup_tests test_splash.cpp test_options.cpp)
set_target_properties(startup_tests PROPERTIES AUTOMOC ON)
target_link_libraries(startup_tests PRIVATE tq417_startup Qt6::Test)
