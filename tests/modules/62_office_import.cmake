velora_test(NAME office_import
  SOURCES import/office_import_test.cpp import/text_cleanup_test.cpp
  DEPS velora_import velora_ui ZLIB::ZLIB)
