# The guided tours: the pending set, the runner, the overlay with its
# spotlight, arrow and step card, and the home view's tours.
velora_module(NAME tours
  SOURCES tour/tours.cpp tour/tour_overlay.cpp
  DEPS velora_shell_parts velora_ui velora_library velora_language velora_models velora_core Qt6::Widgets QCoro6::Core)
