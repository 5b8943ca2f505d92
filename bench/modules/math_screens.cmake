# The math study screen, a formula rating and the math page screen over many
# explained pages.
velora_bench(NAME math_screens SOURCES math_screens_bench.cpp
  DEPS velora_math_screens velora_library Qt6::Test)
velora_path_definitions(math_screens_bench PRIVATE VELORA_BENCH_ASSET_DIR="${VELORA_ASSET_DIR}")
