velora_test(NAME trash
  SOURCES trash_test.cpp
  DEPS velora_trash)
