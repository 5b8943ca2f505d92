velora_test(NAME study_practice
  SOURCES study/flashcards_test.cpp study/written_answers_test.cpp ui/test_environment.cpp
  DEPS velora_study_practice velora_study_client velora_test_server)
target_compile_definitions(study_practice_test PRIVATE VELORA_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(study_practice_test velora_assets)
