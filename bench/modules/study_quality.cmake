# The offline study material's quality on the hand-marked notebooks of
# tests/data/study_quality, route by route: in process with the cost of a page
# with its notebook (study_quality_bench), and over HTTPS against a
# velora-server program given by its path (study_quality_harness, a program of
# its own: run it with --help).
if(TARGET velora_server_lib)
  add_library(velora_study_quality_set STATIC support/study_quality_set.cpp)
  target_include_directories(velora_study_quality_set PUBLIC ${PROJECT_SOURCE_DIR}/bench ${PROJECT_SOURCE_DIR}/app)
  target_link_libraries(velora_study_quality_set PUBLIC velora_study_validation velora_text velora_core Boost::headers)
  velora_bench(NAME study_quality SOURCES study_quality_bench.cpp DEPS velora_server_lib velora_study_quality_set)
  velora_path_definitions(study_quality_bench PRIVATE STUDY_QUALITY_DATA="${PROJECT_SOURCE_DIR}/tests/data/study_quality")
endif()
if(TARGET velora_server_lib AND TARGET velora_test_server AND TARGET velora_study_client)
  add_executable(study_quality_harness study_quality_harness.cpp)
  target_link_libraries(study_quality_harness PRIVATE velora_study_quality_set velora_study_client velora_library
    velora_account velora_test_server Qt6::Widgets)
  add_dependencies(study_quality_harness velora-server)
endif()
