# The offline study material's quality on the hand-marked notebooks of
# tests/data/study_quality, route by route.
if(TARGET velora_server_lib)
  velora_bench(NAME study_quality SOURCES study_quality_bench.cpp DEPS velora_server_lib)
  velora_path_definitions(study_quality_bench PRIVATE STUDY_QUALITY_DATA="${PROJECT_SOURCE_DIR}/tests/data/study_quality")
endif()
