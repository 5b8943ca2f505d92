velora_test(NAME study_screen
  SOURCES screens/study/study_screen_test.cpp ui/test_environment.cpp
  DEPS velora_study_screen velora_test_server)

velora_test(NAME study_hub
  SOURCES screens/study/study_hub_test.cpp study_screenshots_test.cpp ui/test_environment.cpp
  DEPS velora_study_hub velora_test_server)

# A person's road from the home view against the real study server.
velora_test(NAME study_road
  SOURCES study_road_test.cpp ui/test_environment.cpp
  DEPS velora_shell velora_test_server
  TIMEOUT 600)
