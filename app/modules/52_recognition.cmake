# Handwriting recognition (ink drawn into a picture PDF that the runner reads)
# and plain-text export.
velora_module(NAME recognition
  SOURCES windows/windows_ocr.cpp recognition_service.cpp
  DEPS velora_pages velora_pdf_writer velora_app_channels velora_file_dialogs velora_files velora_language
       velora_speech velora_models velora_core Qt6::Concurrent QCoro6::Core)
