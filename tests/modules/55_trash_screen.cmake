velora_test(NAME trash_screen
  SOURCES screens/trash/trash_screen_test.cpp ui/test_environment.cpp
  DEPS velora_trash_screen)
