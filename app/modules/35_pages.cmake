# Pages and ink: the page renderer, material backdrops, page previews and
# thumbnails, and the ink geometry of handwriting.
velora_module(NAME pages
  SOURCES page_painter.cpp page_painter_raster.cpp page_backdrop.cpp page_preview.cpp handwriting/ink_geometry.cpp
  DEPS velora_files velora_models velora_language velora_core Qt6::Gui Qt6::Widgets)
