velora_test(NAME ink_canvas SOURCES ink_canvas_test.cpp DEPS velora_ink_canvas)
