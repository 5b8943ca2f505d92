# Math text: a long explanation with its formulas laid out cold and from the
# formula cache, and a keystroke in the LaTeX editor to its preview's next frame.
velora_bench(NAME math_text SOURCES math_text_bench.cpp DEPS velora_math_text Qt6::Test)
velora_path_definitions(math_text_bench PRIVATE VELORA_BENCH_ASSET_DIR="${VELORA_ASSET_DIR}")
