velora_test(NAME trash_screen
  SOURCES trash_screen_test.cpp ui/test_environment.cpp
  DEPS velora_trash_screen)
target_compile_definitions(trash_screen_test PRIVATE VELORA_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(trash_screen_test velora_assets)
