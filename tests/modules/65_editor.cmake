# The editor screen on a real store, with pages from the semester library for
# its screenshots.
velora_test(NAME editor
  SOURCES screens/editor/editor_screen_test.cpp ui/test_environment.cpp
          ${PROJECT_SOURCE_DIR}/bench/support/semester_library.cpp
  DEPS velora_editor)
# The editor's page menu and its actions.
velora_test(NAME page_menu
  SOURCES screens/editor/page_menu_test.cpp ui/test_environment.cpp
  DEPS velora_editor)
