# Handwriting recognition through the runner's channel, and the picture PDF
# writer, on the semester library (declared in 00_semester.cmake).
if(TARGET velora_semester AND TARGET velora_runner)
  velora_bench(NAME recognition SOURCES recognition_bench.cpp
    DEPS velora_semester velora_recognition velora_runner)
  # The handwriting helper is shared with the tests.
  target_include_directories(recognition_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  velora_path_definitions(recognition_bench PRIVATE VELORA_BENCH_ASSET_DIR="${VELORA_ASSET_DIR}")
endif()
