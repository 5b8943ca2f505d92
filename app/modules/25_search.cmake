velora_module(NAME search
  SOURCES search.cpp
  DEPS velora_text velora_models velora_core Qt6::Core Qt6::Concurrent)
