velora_test(NAME import_options
  SOURCES import/import_options_test.cpp
  DEPS velora_import_options Qt6::Test)
