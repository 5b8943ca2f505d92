# Word import: reading and laying out a long document; hostile packages.
if(TARGET velora_semester)
  velora_bench(NAME word SOURCES word_bench.cpp DEPS velora_semester velora_office velora_files velora_ui ZLIB::ZLIB)
  target_include_directories(word_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endif()
