# The PDF and photo roads of the import pipeline and the device PDF service
# (the runner's "tessaro/ink" channel); the import entry point that also
# starts the Word and PowerPoint road.
velora_module(NAME import
  SOURCES pdf_service.cpp import/pdf_import.cpp
  DEPS velora_office_import velora_pdf_writer velora_app_channels velora_file_dialogs velora_files velora_library
       velora_models velora_core Qt6::Concurrent QCoro6::Core)
