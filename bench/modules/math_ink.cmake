# Handwritten math read from strokes: a page of ten written lines.
velora_bench(NAME math_ink SOURCES math_ink_bench.cpp DEPS velora_math_ink)
velora_path_definitions(math_ink_bench PRIVATE MATH_INK_LINES="${PROJECT_SOURCE_DIR}/tests/data/math/ink_lines.json")
