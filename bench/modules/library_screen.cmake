# The library screen over the semester library (declared in 00_semester.cmake).
if(TARGET velora_semester)
  velora_bench(NAME library_screen SOURCES library_screen_bench.cpp
    DEPS velora_semester velora_library_screen Qt6::Test)
  velora_path_definitions(library_screen_bench PRIVATE VELORA_BENCH_ASSET_DIR="${VELORA_ASSET_DIR}")
endif()
