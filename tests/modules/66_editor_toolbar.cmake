# The editor's tool bar, tool options and writing settings on a real store,
# with screenshots of the bar and its menus.
velora_test(NAME editor_toolbar
  SOURCES screens/editor/editor_toolbar_test.cpp ui/test_environment.cpp
  DEPS velora_editor)
