# The editor on notebooks of the semester library (declared in 00_semester.cmake).
if(TARGET velora_semester)
  velora_bench(NAME editor SOURCES editor_bench.cpp DEPS velora_semester velora_editor)
  velora_path_definitions(editor_bench PRIVATE VELORA_BENCH_ASSET_DIR="${VELORA_ASSET_DIR}")
endif()
