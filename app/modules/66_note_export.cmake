# Note export: pages rendered as they look on screen, and the screen that
# saves a notebook or a page as a PDF or PNG file.
velora_module(NAME note_export
  SOURCES note_export.cpp
  DEPS velora_office velora_pdf_writer velora_file_dialogs velora_pages velora_ui_extra velora_ui velora_language velora_models
       velora_core Qt6::Widgets QCoro6::Core)
