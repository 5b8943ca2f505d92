# The material viewer, a format switch and the concept network over the
# semester library (declared in 00_semester.cmake).
if(TARGET velora_semester)
  velora_bench(NAME study_material SOURCES study_material_bench.cpp
    DEPS velora_semester velora_study_material Qt6::Test)
  velora_path_definitions(study_material_bench PRIVATE VELORA_BENCH_ASSET_DIR="${VELORA_ASSET_DIR}")
endif()
