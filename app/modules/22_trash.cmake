velora_module(NAME trash
  SOURCES trash.cpp
  DEPS velora_library velora_files velora_audio velora_language velora_models velora_core)
