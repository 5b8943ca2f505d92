velora_test(NAME ink_text_box
  SOURCES screens/editor/ink_text_box_test.cpp ui/test_environment.cpp
  DEPS velora_ink_text_box)
