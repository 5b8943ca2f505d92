velora_test(NAME office
  SOURCES import/office_package_test.cpp import/word_reader_test.cpp import/word_paginator_test.cpp
  DEPS velora_office velora_ui ZLIB::ZLIB)
