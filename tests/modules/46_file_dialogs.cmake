velora_test(NAME file_dialogs
  SOURCES file_dialogs_test.cpp
  DEPS velora_file_dialogs)
