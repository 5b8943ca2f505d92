velora_test(NAME language
  SOURCES app_language_test.cpp
  DEPS velora_language)
velora_test(NAME study_texts
  SOURCES study_texts_test.cpp
  DEPS velora_language)
