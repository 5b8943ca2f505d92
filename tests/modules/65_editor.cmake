# The editor screen on a real store, with pages from the semester library for
# its screenshots.
velora_test(NAME editor
  SOURCES screens/editor/editor_screen_test.cpp ui/test_environment.cpp
          ${PROJECT_SOURCE_DIR}/bench/support/semester_library.cpp
  DEPS velora_editor)
target_include_directories(editor_test PRIVATE ${PROJECT_SOURCE_DIR}/bench)
target_compile_definitions(editor_test PRIVATE VELORA_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(editor_test velora_assets)
# The editor's page menu and its actions.
velora_test(NAME page_menu
  SOURCES screens/editor/page_menu_test.cpp ui/test_environment.cpp
  DEPS velora_editor)
target_compile_definitions(page_menu_test PRIVATE VELORA_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(page_menu_test velora_assets)
