# Practice and the check of one's own work: a keystroke in the work field, the
# practice screen after a reply, and a 15-step verdict shown.
velora_bench(NAME math_practice SOURCES math_practice_bench.cpp
  DEPS velora_math_screens velora_library Qt6::Test)
velora_path_definitions(math_practice_bench PRIVATE VELORA_BENCH_ASSET_DIR="${VELORA_ASSET_DIR}")
