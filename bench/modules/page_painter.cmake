velora_bench(NAME page_painter SOURCES page_painter_bench.cpp DEPS velora_semester velora_pages)
