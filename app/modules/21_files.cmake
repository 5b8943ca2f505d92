velora_module(NAME files
  SOURCES file_removal.cpp import/import_files.cpp package_files.cpp
  DEPS velora_file_dialogs velora_core Qt6::Core Qt6::Concurrent QCoro6::Core)
