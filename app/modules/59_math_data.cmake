# Math page data: the transcript and explanation kept in a page's math map,
# and the study server calls that read and explain a page.
velora_module(NAME math_data
  SOURCES math/math_data.cpp
  DEPS velora_study_client velora_note_render velora_office velora_study velora_library velora_models velora_math_ink velora_core
       Qt6::Gui QCoro6::Core)
