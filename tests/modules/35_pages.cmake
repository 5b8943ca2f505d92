velora_test(NAME pages
  SOURCES page_painter_test.cpp page_backdrop_test.cpp page_preview_test.cpp handwriting/ink_geometry_test.cpp
  DEPS velora_pages)
