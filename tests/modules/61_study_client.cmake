velora_test(NAME study_client
  SOURCES
    study_repository_test.cpp
    study_tools_test.cpp
  DEPS velora_study_client velora_test_server)
