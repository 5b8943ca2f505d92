# Slide import: a lecture deck read and drawn slide by slide; hostile decks.
if(TARGET velora_semester)
  velora_bench(NAME slides SOURCES slides_bench.cpp DEPS velora_semester velora_slides velora_files velora_ui ZLIB::ZLIB)
  target_include_directories(slides_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endif()
