# The math page screen and the math study screens on a real store, with
# their screenshots; handwritten lines replayed with the mouse onto a math
# page and read from it (MATH_INK_REPLAY=FILE replays a lines file of one's own).
velora_test(NAME math_screens
  SOURCES math/math_page_screen_test.cpp math/math_study_test.cpp math/math_ink_replay_test.cpp ui/test_environment.cpp
  DEPS velora_editor velora_math_screens velora_library math_ink_tools)
