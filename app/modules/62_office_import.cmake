# The Word and PowerPoint road of the import pipeline and the pipeline steps it shares.
velora_module(NAME office_import
  SOURCES import/import_pipeline.cpp import/office_import.cpp
  DEPS velora_library velora_files velora_office velora_slides velora_models velora_core QCoro6::Core)
