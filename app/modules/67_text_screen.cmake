# The text screen: handwriting turned into text page by page, typing and
# dictation into the page text, copy and save as a plain-text file.
velora_module(NAME text_screen
  SOURCES screens/editor/text_screen.cpp
  DEPS velora_page_speech velora_recognition velora_file_dialogs velora_ui_extra velora_ui velora_library
       velora_language velora_models velora_core Qt6::Widgets QCoro6::Core)
