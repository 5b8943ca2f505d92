# Math page data: the transcript and explanation kept in a page's math map,
# and the study server calls that read and explain a page. The typed text
# of a pen page read here is put into math text by the reading the study
# server uses too (velora_math_notation), so both read a page alike.
velora_module(NAME math_data
  SOURCES math/math_data.cpp
  DEPS velora_study_client velora_note_render velora_office velora_study velora_library velora_models velora_math_ink velora_math_notation velora_core
       Qt6::Gui QCoro6::Core)
