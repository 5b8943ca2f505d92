velora_test(NAME slides
  SOURCES import/pptx_colors_text_test.cpp import/pptx_reader_test.cpp import/slide_renderer_test.cpp
  DEPS velora_slides velora_ui ZLIB::ZLIB)
