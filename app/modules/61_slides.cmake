# Slide decks: the deck reader with its shapes, text bodies, colours and
# themes, and the slide renderer.
velora_module(NAME slides
  SOURCES import/pptx_reader.cpp import/pptx_shapes.cpp import/pptx_text.cpp import/pptx_colors.cpp
    import/slide_renderer.cpp
  DEPS velora_office)
