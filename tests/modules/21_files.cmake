velora_test(NAME files
  SOURCES import/import_files_test.cpp package_files_test.cpp
  DEPS velora_files)
