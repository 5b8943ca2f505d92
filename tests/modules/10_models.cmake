velora_test(NAME models
  SOURCES models_test.cpp page_layout_test.cpp
  DEPS velora_models)
