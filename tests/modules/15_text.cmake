# Text analysis of the layer below both programs.
velora_test(NAME text_analysis
  SOURCES common/text/text_analysis_test.cpp
  DEPS velora_text)
