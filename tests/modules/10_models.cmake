velora_test(NAME models
  SOURCES models_test.cpp page_layout_test.cpp
  DEPS velora_models)
target_compile_definitions(models_test PRIVATE MODELS_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
