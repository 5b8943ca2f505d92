velora_test(NAME office
  SOURCES import/office_package_test.cpp import/word_reader_test.cpp import/word_paginator_test.cpp
  DEPS velora_office velora_ui ZLIB::ZLIB)
target_compile_definitions(office_test PRIVATE WORD_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data/word")
