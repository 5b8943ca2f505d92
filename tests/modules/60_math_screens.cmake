# The math page screen and the math study screens on a real store, with
# their screenshots.
velora_test(NAME math_screens
  SOURCES math/math_page_screen_test.cpp math/math_study_test.cpp ui/test_environment.cpp
  DEPS velora_editor velora_math_screens velora_library)
