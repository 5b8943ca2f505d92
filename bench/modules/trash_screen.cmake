# The trash screen over a trash filled from the semester library (declared in
# 00_semester.cmake).
if(TARGET velora_semester)
  velora_bench(NAME trash_screen SOURCES trash_screen_bench.cpp DEPS velora_semester velora_trash_screen Qt6::Test)
  velora_path_definitions(trash_screen_bench PRIVATE VELORA_BENCH_ASSET_DIR="${VELORA_ASSET_DIR}")
endif()
