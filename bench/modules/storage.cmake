velora_bench(NAME storage SOURCES storage_bench.cpp DEPS velora_library velora_semester)
