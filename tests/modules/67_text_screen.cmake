# The text screen over a real store, with a recogniser of the test's own.
velora_test(NAME text_screen
  SOURCES screens/editor/text_screen_test.cpp ui/test_environment.cpp
  DEPS velora_text_screen)
