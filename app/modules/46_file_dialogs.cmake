# The platform's open and save dialogs behind one seam that tests answer.
velora_module(NAME file_dialogs
  SOURCES file_dialogs.cpp
  DEPS velora_language velora_core Qt6::Widgets QCoro6::Core)
