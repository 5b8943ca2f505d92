# Handwriting text boxes: the box view with its writing pad, conversion and
# menu, and the box settings sheet.
velora_module(NAME ink_text_box
  SOURCES screens/editor/ink_text_box.cpp
  DEPS velora_recognition velora_ink_canvas velora_ui_extra velora_ui velora_pages velora_language velora_models
       velora_core Qt6::Widgets QCoro6::Core)
