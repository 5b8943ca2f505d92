# The reading screen and its page study panel on a real store.
velora_test(NAME reading_screen
  SOURCES screens/editor/reading_screen_test.cpp ui/test_environment.cpp
  DEPS velora_editor velora_reading)

# A person's road to the reading screen against the real velora-server, and
# the screen's screenshots.
velora_test(NAME reading_road TIMEOUT 600
  SOURCES account_screens_fixture.h reading_road_test.cpp ui/test_environment.cpp
  DEPS velora_shell velora_reading velora_test_server)
