# The importer (import/importer.h): the PDF and photo roads, the Word and
# PowerPoint road and the pipeline steps they share, and the device PDF
# service (the runner's "tessaro/ink" channel).
velora_module(NAME import
  SOURCES import/importer.cpp import/office_import.cpp import/pdf_import.cpp pdf_service.cpp
  DEPS velora_pdf_writer velora_app_channels velora_file_dialogs velora_files velora_office velora_slides velora_library
       velora_models velora_core Qt6::Concurrent QCoro6::Core)
