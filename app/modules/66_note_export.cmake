# Pages drawn as they look on screen, without widgets: the export draws them,
# and the services that send a page's picture.
velora_module(NAME note_render
  SOURCES note_render.cpp
  DEPS velora_pdf_writer velora_page_png velora_pages velora_models velora_core Qt6::Gui)
# Note export: the screen that saves a notebook or a page as a PDF or PNG
# file.
velora_module(NAME note_export
  SOURCES screens/editor/note_export.cpp
  DEPS velora_note_render velora_office velora_pdf_writer velora_page_png velora_file_dialogs velora_ui_extra velora_ui
       velora_language velora_models velora_core Qt6::Widgets QCoro6::Core)
