velora_test(NAME ask_notes
  SOURCES ask_notes_test.cpp ui/test_environment.cpp
  DEPS velora_ask_notes velora_test_server)
target_compile_definitions(ask_notes_test PRIVATE STUDY_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data/study"
  VELORA_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(ask_notes_test velora_assets)

# The road from the home view.
velora_test(NAME ask_notes_road
  SOURCES account_screens_fixture.h ask_notes_road_test.cpp ui/test_environment.cpp
  DEPS velora_shell velora_ask_notes velora_test_server)
target_compile_definitions(ask_notes_road_test PRIVATE STUDY_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data/study"
  VELORA_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(ask_notes_road_test velora_assets)
