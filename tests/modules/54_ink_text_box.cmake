velora_test(NAME ink_text_box
  SOURCES ink_text_box_test.cpp ui/test_environment.cpp
  DEPS velora_ink_text_box)
target_compile_definitions(ink_text_box_test PRIVATE VELORA_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(ink_text_box_test velora_assets)
