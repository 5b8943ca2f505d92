# The math page screen with its exercise view, and the math study screen
# with step by step and the formula review.
velora_module(NAME math_screens
  SOURCES math/math_page_screen.cpp math/math_study.cpp
  DEPS velora_math_data velora_math_text velora_shell_parts velora_ui_extra velora_ui velora_study velora_library
       velora_language velora_models velora_core Qt6::Widgets QCoro6::Core)
