# The ink canvas: pointer input to strokes over a cached picture of the page,
# shape snapping and erasing; the pen input region around it.
velora_module(NAME ink_canvas
  SOURCES ink_canvas.cpp
  DEPS velora_pages velora_models velora_ui velora_language velora_core Qt6::Gui Qt6::Widgets)
