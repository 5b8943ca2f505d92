velora_test(NAME office_import
  SOURCES import/office_import_test.cpp
  DEPS velora_office_import velora_ui ZLIB::ZLIB)
target_compile_definitions(office_import_test PRIVATE WORD_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data/word")
target_compile_definitions(office_import_test PRIVATE SLIDES_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data/slides")
