velora_test(NAME quiz_game
  SOURCES study/quiz_game_test.cpp ui/test_environment.cpp
  DEPS velora_quiz_game)
add_dependencies(quiz_game_test velora_assets)
target_compile_definitions(quiz_game_test PRIVATE VELORA_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}")
