velora_test(NAME study_tools
  SOURCES screens/study/glossary_test.cpp screens/study/career_concepts_test.cpp ui/test_environment.cpp
  DEPS velora_study_tools velora_test_server)

# The road from the home view.
velora_test(NAME study_tools_road
  SOURCES account_screens_fixture.h study_tools_road_test.cpp ui/test_environment.cpp
  DEPS velora_shell velora_study_tools velora_study_material velora_test_server)
