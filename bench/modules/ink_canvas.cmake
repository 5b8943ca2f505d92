velora_bench(NAME ink_canvas SOURCES ink_canvas_bench.cpp DEPS velora_semester velora_ink_canvas)
