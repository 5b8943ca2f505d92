# Study material from velora-server: the generator's quality and speed in
# process, page-image recognition, and many approved users over TLS.
if(TARGET velora_test_server)
  velora_bench(NAME server_study SOURCES server_study_bench.cpp DEPS velora_server_lib velora_account velora_test_server)
  velora_path_definitions(server_study_bench PRIVATE STUDY_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data/study")
  add_dependencies(server_study_bench velora-server)
endif()
