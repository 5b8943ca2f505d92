velora_test(NAME ask_notes
  SOURCES screens/study/ask_notes_test.cpp ui/test_environment.cpp
  DEPS velora_ask_notes velora_test_server)

# The road from the home view.
velora_test(NAME ask_notes_road
  SOURCES account_screens_fixture.h ask_notes_road_test.cpp ui/test_environment.cpp
  DEPS velora_shell velora_ask_notes velora_test_server)
