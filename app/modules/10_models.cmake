velora_module(NAME models
  SOURCES models.cpp models_write.cpp page_layout.cpp import/text_cleanup.cpp
  DEPS velora_core Qt6::Core)
