velora_bench(NAME library SOURCES library_bench.cpp DEPS velora_semester velora_models)
