velora_test(NAME language
  SOURCES app_language_test.cpp
  DEPS velora_language)
