# The reading screen on notebooks of the semester library (declared in 00_semester.cmake).
if(TARGET velora_semester)
  velora_bench(NAME reading SOURCES reading_bench.cpp DEPS velora_semester velora_reading)
  velora_path_definitions(reading_bench PRIVATE VELORA_BENCH_ASSET_DIR="${VELORA_ASSET_DIR}")
endif()
