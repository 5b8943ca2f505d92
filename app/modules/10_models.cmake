velora_module(NAME models
  SOURCES models.cpp page_layout.cpp import/text_cleanup.cpp
  DEPS velora_core Qt6::Core)
