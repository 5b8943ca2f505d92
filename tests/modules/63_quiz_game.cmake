velora_test(NAME quiz_game
  SOURCES screens/study/quiz_game_test.cpp ui/test_environment.cpp
  DEPS velora_quiz_game)
