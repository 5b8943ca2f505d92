# The reading screen and its page study panel on a real store.
velora_test(NAME reading_screen
  SOURCES screens/editor/reading_screen_test.cpp ui/test_environment.cpp
  DEPS velora_editor velora_reading)
target_compile_definitions(reading_screen_test PRIVATE VELORA_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(reading_screen_test velora_assets)
