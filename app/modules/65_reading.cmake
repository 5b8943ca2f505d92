# The reading screen of the editor: pages turned one at a time with a tint,
# zoom and keys, beside the page study panel with the page's saved material.
velora_module(NAME reading
  SOURCES screens/editor/reading_screen.cpp
  DEPS velora_study_screen velora_study_client velora_tours velora_shell_parts velora_ui_extra velora_ui velora_pages
       velora_library velora_language velora_models velora_core Qt6::Widgets QCoro6::Core)
