# PNG files of rendered pages, written fast: the import's page pictures, the
# note export's PNG pages and the PDF helper's page images.
velora_module(NAME page_png
  SOURCES import/page_png.cpp
  DEPS velora_fast_deflate Qt6::Gui)
