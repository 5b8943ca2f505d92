velora_test(NAME study_practice
  SOURCES screens/study/flashcards_test.cpp screens/study/written_answers_test.cpp ui/test_environment.cpp
  DEPS velora_study_practice velora_study_client velora_test_server)
