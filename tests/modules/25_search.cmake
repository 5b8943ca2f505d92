velora_test(NAME search
  SOURCES search_test.cpp
  DEPS velora_search)
