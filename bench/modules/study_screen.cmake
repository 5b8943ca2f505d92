# The study screen and the study tab over the semester library (declared in 00_semester.cmake).
if(TARGET velora_semester)
  velora_bench(NAME study_screen SOURCES study_screen_bench.cpp
    DEPS velora_semester velora_study_hub Qt6::Test)
  velora_path_definitions(study_screen_bench PRIVATE VELORA_BENCH_ASSET_DIR="${VELORA_ASSET_DIR}")
endif()
